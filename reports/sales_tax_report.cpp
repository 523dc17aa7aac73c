/*
 * Prints one detail line per tax record whose number and group lie in the selected ranges, and
 * adds up six amounts from each for group subtotals and a closing total. The shared report program
 * calls prepare once the files are open, init_selections at the start of each dialogue and
 * print_report for the printout. Sections print through bound variables, so the code fills
 * file-level buffers first and then asks for the section. Subtotals and the report total share
 * section 3 and its buffers.
 */
#include "reports/sales_tax_report.h"

#include <algorithm>
#include <iterator>

#include "base/format.h"
#include "frame/customer_file.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_output.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

enum : int16_t { CUSTOMER_FILE = 1, TAX_FILE = 12 };
int16_t customer_handle = -1;
int16_t tax_handle = -1;
OpenRequest tax_files[] = {
    {CUSTOMER_FILE, 0, 0, &customer_handle},
    {TAX_FILE, 0, 0, &tax_handle},
    {0, 0, 0, nullptr},
};

// Fields of a tax record.
enum : uint16_t { FORM_FIELD_NUMBER = 132, GROUP_FIELD = 136, BASIS_FIELD = 225 };
// The position here fixes the variable of section 3: field 28 is variable 1 and field 123 variable
// 6. Label and group text hold variables 7 and 8, so a seventh amount would collide with the
// label.
constexpr uint16_t AMOUNT_FIELDS[] = {28, 29, 33, 34, 121, 123};
constexpr int AMOUNTS = static_cast<int>(std::size(AMOUNT_FIELDS));
constexpr uint16_t HEADER_CAPACITY_FIELD = 3;

// The basis texts by the code of field 225; other codes print nothing.
constexpr const char* BASIS_TEXTS[] = {"Invoice.", "Line Item.", "Unit."};

constexpr int DETAIL_SECTION = 2;
constexpr int TOTAL_SECTION = 3;
constexpr int HEADINGS = 1;
enum : uint16_t { CODE_VARIABLE = 1, FORM_VARIABLE = 2, BASIS_VARIABLE = 3 };
enum : uint16_t { LABEL_VARIABLE = 7, GROUP_VARIABLE = 8 };
constexpr int AMOUNT_SETTING = 1;  // the decimal-places setting of every total

// The selections of form group 4.
struct Selections {
    int16_t from_code = 1;
    int16_t to_code = 0;  // the capacity
    int16_t from_group = 0;
    int16_t to_group = 255;
    char subtotals[2] = {};  // "Y": a subtotal for each group
};
Selections selections;
int32_t capacity = 0;
char capacity_text[16] = {};
uint8_t decimal_settings[2] = {};

// What sections 2 and 3 print besides the record's fields.
double code_number = 0;
char form_text[8] = {};
char basis_text[16] = {};
double shown[AMOUNTS] = {};
char label_text[16] = {};
char group_text[16] = {};

double subtotal[AMOUNTS] = {};
double report_total[AMOUNTS] = {};
int current_group = -1;  // -1 until the first code is printed

void prepare() {
    read_control_decimals(customer_handle, decimal_settings);
    int32_t header = 0;
    // If the header cannot be read, capacity stays 0, and so does the default to-code.
    if (record_op(RECORD_HEADER, &header, tax_handle, OP_GET) == 0)
        get_field(RECORD_HEADER, HEADER_CAPACITY_FIELD, &capacity, tax_handle);
    format_to_buffer(capacity_text, "%ld", static_cast<long>(capacity));
    set_check_texts(REPORT_SELECTION_GROUP, 1, "1", capacity_text);
    set_check_texts(REPORT_SELECTION_GROUP, 2, "1", capacity_text);
}

void init_selections() {
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 1, &selections.from_code);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 2, &selections.to_code);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 3, &selections.from_group);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 4, &selections.to_group);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 5, selections.subtotals);
    // The defaults are assigned in place, so the addresses bound above stay valid.
    selections = Selections{};
    // The form variable has 16 bits, so a capacity of 40000 is offered as 32767.
    selections.to_code = static_cast<int16_t>(std::clamp<int32_t>(capacity, 0, INT16_MAX));
    format_to_buffer(selections.subtotals, "N");
}

void bind_sections() {
    bind_page_heading();
    bind_report_variable(DETAIL_SECTION, CODE_VARIABLE, &code_number);
    bind_report_variable(DETAIL_SECTION, FORM_VARIABLE, form_text);
    bind_report_variable(DETAIL_SECTION, BASIS_VARIABLE, basis_text);
    for (int i = 0; i < AMOUNTS; ++i)
        bind_report_variable(TOTAL_SECTION, static_cast<uint16_t>(i + 1), &shown[i]);
    bind_report_variable(TOTAL_SECTION, LABEL_VARIABLE, label_text);
    bind_report_variable(TOTAL_SECTION, GROUP_VARIABLE, group_text);
}

// Section 3 with the amounts, its label and its group text.
void print_total(const double (&amounts)[AMOUNTS], const char* label, const char* group) {
    // Section 3 is bound to shown alone, so whichever totals are due are copied there before
    // printing.
    std::copy(std::begin(amounts), std::end(amounts), std::begin(shown));
    format_to_buffer(label_text, "%s", label);
    format_to_buffer(group_text, "%s", group);
    print_with_heading(TOTAL_SECTION, HEADINGS);
}

void print_group_subtotal() {
    char group[16];
    format_to_buffer(group, "%d Group", current_group);
    print_total(subtotal, "Subtotal", group);
    std::fill(std::begin(subtotal), std::end(subtotal), 0.0);
}

uint8_t byte_field(uint16_t field) {
    uint8_t value = 0;
    get_field(RECORD_DATA, field, &value, tax_handle);
    return value;
}

bool in_ranges(int32_t code, int group) {
    // The walk already keeps to the code range; the group can only be tested once the record is
    // read.
    return code >= selections.from_code && code <= selections.to_code &&
           group >= selections.from_group && group <= selections.to_group;
}

// The code read into the record buffer, after the subtotal of the group it ends.
void print_code(int group) {
    const bool by_group = selections.subtotals[0] == 'Y';
    if (current_group < 0) current_group = group;
    // Runs before the new amounts are added, or they would count towards the group just ended.
    // Records come in code order, not group order, so groups 5, 5, 7, 5 give subtotals for 5, 7
    // and 5 again.
    if (group != current_group && by_group) {
        print_group_subtotal();
        current_group = group;
    }
    char form[2] = {};
    get_field(RECORD_DATA, FORM_FIELD_NUMBER, form, tax_handle);
    format_to_buffer(form_text, "%s", form[0] == 'L' ? "Limit" : "Base");
    for (int i = 0; i < AMOUNTS; ++i) {
        double amount = 0;
        get_field(RECORD_DATA, AMOUNT_FIELDS[i], &amount, tax_handle);
        // Rounding follows every addition, so small parts do not build up: with 2 decimals, adding
        // 0.004 twice to 0 leaves 0.
        add_total(&subtotal[i], amount, decimal_settings[AMOUNT_SETTING]);
        add_total(&report_total[i], amount, decimal_settings[AMOUNT_SETTING]);
    }
    const uint8_t basis = byte_field(BASIS_FIELD);
    // Code 1 prints "Line Item."; code 3 or above clears the text, so the previous record's basis
    // is not repeated.
    format_to_buffer(basis_text, "%s", basis < std::size(BASIS_TEXTS) ? BASIS_TEXTS[basis] : "");
    print_with_heading(DETAIL_SECTION, HEADINGS);
}

void print_report() {
    begin_output();
    bind_sections();
    // Print can be chosen again in the same run, so totals and group must start afresh.
    std::fill(std::begin(subtotal), std::end(subtotal), 0.0);
    std::fill(std::begin(report_total), std::end(report_total), 0.0);
    current_group = -1;
    start_pages(TOTAL_SECTION);
    RecordWalk walk;
    if (start_record_walk(&walk, tax_handle, selections.from_code, selections.to_code) == 0) {
        // Ends on 0, when no record is left, and on a negative failure alike.
        for (int32_t code; (code = next_record_in_use(&walk)) > 0;) {
            code_number = code;
            int32_t record = code;
            if (record_op(RECORD_DATA, &record, tax_handle, OP_GET) != 0) break;
            const int group = byte_field(GROUP_FIELD);
            if (in_ranges(code, group)) print_code(group);
        }
    }
    // No page was begun, so no code was printed and no totals follow.
    if (report_run().page_number == 0) return;
    // No later code triggers the subtotal of the last group, so it is printed here.
    if (selections.subtotals[0] == 'Y') print_group_subtotal();
    print_total(report_total, "Report Total", "");
}

// The 0 and the empty list stand for the label groups, which a plain list does not have.
const ReportProgram SALES_TAX_REPORT = {
    14,
    "02.00",
    "Sales Tax",
    tax_files,
    prepare,
    init_selections,
    print_report,
    {LIST_STEPS, 20, 0, {}, FORM_START},
};

}  // namespace

// Needs no return value, because run_report_program never returns.
int16_t KVAR14() { run_report_program(SALES_TAX_REPORT); }

}  // namespace kv
