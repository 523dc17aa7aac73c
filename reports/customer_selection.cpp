/*
 * Holds what the customer-based reports share: the open requests for the customer file and its
 * indexes, the from/to selections bound to the form, and the index range built from them. A report
 * requests its files first, starts the selection when its dialogue begins, and builds the range
 * when printing. The form variables and the ranges refer to the caller's CustomerSelection, which
 * must therefore outlive their use.
 */
#include "reports/customer_selection.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "frame/customer_file.h"
#include "screen/screen_format.h"

namespace kv {

// Entry i asks for file i + 1: entry 0 is the customer file, entries 1 to 4 its indexes. Entries
// beyond these are left alone, so a caller can append its own files.
void request_customer_report_files(CustomerReportFiles& files, std::span<OpenRequest> list) {
    int16_t* const handles[CUSTOMER_REPORT_FILE_REQUESTS] = {
        &files.customer, &files.orders[0], &files.orders[1], &files.orders[2], &files.orders[3]};
    for (size_t i = 0; i < CUSTOMER_REPORT_FILE_REQUESTS && i < list.size(); ++i)
        list[i] = {static_cast<int16_t>(i + 1), OPEN_HEADER_ONLY, 0, handles[i]};
}

namespace {

// The from/to texts of the selection with the variable of each from-text (the to-text's is the
// next).
struct TextRange {
    // The to-text is bound at from_variable + 1, so the from-variables must stay two apart.
    uint16_t from_variable;
    char* from;
    char* to;
    int width;
};

std::array<TextRange, 4> text_ranges(CustomerSelection& selection) {
    return {{
        {2, selection.from_number, selection.to_number, sizeof selection.from_number - 1},
        {4, selection.from_name, selection.to_name, sizeof selection.from_name - 1},
        {6, selection.from_telephone, selection.to_telephone, sizeof selection.from_telephone - 1},
        {8, selection.from_territory, selection.to_territory, sizeof selection.from_territory - 1},
    }};
}

}  // namespace

void select_every_customer(CustomerSelection& selection) {
    selection.order = 1;
    for (const TextRange& range : text_ranges(selection)) {
        // The width excludes the NUL, so the buffer size is one more.
        const auto size = static_cast<size_t>(range.width) + 1;
        format_to_buffer(range.from, size, "%*r", range.width, ' ');
        format_to_buffer(range.to, size, "%*r", range.width, 'z');
    }
}

void start_customer_selection(CustomerSelection& selection) {
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 1, &selection.order);
    for (const TextRange& range : text_ranges(selection)) {
        bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, range.from_variable, range.from);
        bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP,
                      static_cast<uint16_t>(range.from_variable + 1), range.to);
    }
    select_every_customer(selection);
}

// The sequence matters to callers: the budget list tests only the first three ranges, which leaves
// out the territory.
CustomerRanges customer_ranges(const CustomerSelection& selection) {
    return {{{CUSTOMER_NUMBER, selection.from_number, selection.to_number},
             {CUSTOMER_NAME, selection.from_name, selection.to_name},
             {CUSTOMER_TELEPHONE, selection.from_telephone, selection.to_telephone},
             {CUSTOMER_TERRITORY, selection.from_territory, selection.to_territory}}};
}

int16_t build_customer_range(IndexRange* range, const CustomerSelection& selection,
                             const CustomerReportFiles& files) {
    // Keeps the index within the array whatever was entered: 0 becomes order 1 and uses orders[0].
    const int order = std::clamp<int>(selection.order, 1, CUSTOMER_ORDERS);
    return build_range_keys(range, files.customer, files.orders[order - 1],
                            customer_ranges(selection).fields);
}

}  // namespace kv
