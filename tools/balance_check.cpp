/*
 * Adds up the balance field of the live open item records and holds the sum against the control
 * total in the same file's header. The walk loads one record after another into the file's record
 * buffer, where amount_of picks the field out through the dictionary; the header is fetched once
 * the walk is done. A difference becomes one finding with both amounts.
 */
#include "tools/balance_check.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr uint16_t OPEN_ITEM_BALANCE = 79;
constexpr uint16_t CONTROL_TOTAL = 64;

// A number field of the record in the buffer of `record_type`, 0 when the dictionary lacks it
// as an amount.
double amount_of(int16_t handle, int16_t record_type, uint16_t field) {
    const FieldDescriptor* descriptor = find_field(record_type, field, handle);
    if (descriptor == nullptr || descriptor->type_letter != 'D') return 0;
    double value = 0;
    get_field(record_type, field, &value, handle);
    return value;
}

// Sums of doubles carry tiny errors, so an exact comparison would report false differences: 0.1 +
// 0.2 is not equal to 0.3, yet both give 30 cents here.
bool same_cents(double a, double b) { return std::llround(a * 100) == std::llround(b * 100); }

void add_line(Findings& findings, int16_t handle, const std::string& text) {
    findings.push_back(std::string(file_name_text(handle)) + ": " + text);
}

std::string amount_text(double amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}

}  // namespace

int check_balances(const Company& company, Findings& findings) {
    OpenDataFile items;
    std::string error;
    if (open_data_file(company, OPEN_ITEM_CHAIN.member_file, OPEN_SHARED, &items, &error) != 0)
        return 0;
    const size_t before = findings.size();
    double balances = 0;
    // Free and unreadable slots add nothing to the sum.
    for (int32_t item = 1, last = slots_to_walk(items.data); item <= last; ++item)
        if (read_checked_record(items.data, item) == 1)
            balances += amount_of(items.data, RECORD_DATA, OPEN_ITEM_BALANCE);
    int32_t header = 0;
    // When the header cannot be fetched there is no total to compare, and no line is added.
    if (record_op(RECORD_HEADER, &header, items.data, OP_GET) == 0) {
        const double control = amount_of(items.data, RECORD_HEADER, CONTROL_TOTAL);
        if (!same_cents(control, balances))
            add_line(findings, items.data,
                     "the control total is " + amount_text(control) +
                         ", the open items' balances add up to " + amount_text(balances));
    }
    return static_cast<int>(findings.size() - before);
}

}  // namespace kv
