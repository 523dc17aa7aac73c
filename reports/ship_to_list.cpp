#include "reports/ship_to_list.h"

#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/customer_selection.h"
#include "reports/report_format.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

CustomerReportFiles files;
int16_t ship_to_handle = -1;
OpenRequest open_list[CUSTOMER_REPORT_FILE_REQUESTS + 2] = {};

constexpr uint16_t SHIP_TO_NUMBER = 153;
// The customer's own address: its fields 19 to 23 are the ship-to's fields of the same numbers.
constexpr uint16_t ADDRESS_FIELDS[] = {19, 20, 21, 22, 23};
// Room for the working form of any text field and its NUL.
constexpr int FIELD_TEXT_BYTES = 264;

// Form groups: the labels per address, and what is drawn with it for labels.
constexpr int LABEL_COUNT_GROUP = 5;
constexpr int LABEL_GROUPS[] = {6, LABEL_COUNT_GROUP};
// The lines of the format list the dialogue blanks when it is left.
constexpr int FORMAT_LIST_LINES = 17;

constexpr int CUSTOMER_SECTION = 2;
constexpr int SHIP_TO_SECTION = 3;
constexpr int LIST_SECTIONS = 3;
constexpr int HEADINGS = 1;

struct Selections {
    CustomerSelection customers;
    double from_ship_to = 0;
    double to_ship_to = 255;
    int16_t labels_per_address = 1;
};
Selections selections;

bool printing_labels() { return report_run().repeats > 0; }

void read_record(int16_t handle, int32_t record) {
    record_op(RECORD_DATA, &record, handle, OP_GET);
}

// A label entry: a ship-to's record number, or a customer's negated (its own address).
char prepare_label(int32_t entry) {
    if (entry > 0) {
        read_record(ship_to_handle, entry);
        return ITEM_NORMAL;
    }
    read_record(files.customer, -entry);
    clear_record_buffer(RECORD_DATA, ship_to_handle);
    for (uint16_t field : ADDRESS_FIELDS) {
        char text[FIELD_TEXT_BYTES] = {};
        if (get_field(RECORD_DATA, field, text, files.customer) == 0)
            put_field(RECORD_DATA, field, text, ship_to_handle);
    }
    return ITEM_NORMAL;
}

void reread_label(int32_t entry) {
    if (entry > 0) read_record(ship_to_handle, entry);
}

constexpr LabelRoutines LABELS = {prepare_label, reread_label};

void init_selections() {
    start_customer_selection(selections.customers);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 10, &selections.from_ship_to);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 11, &selections.to_ship_to);
    bind_variable(VARIABLE_SCREEN, LABEL_COUNT_GROUP, 1, &selections.labels_per_address);
    selections.from_ship_to = 0;
    selections.to_ship_to = 255;
    selections.labels_per_address = 1;
}

void start_printing() {
    begin_output();
    if (!printing_labels()) bind_page_heading();
    start_pages(printing_labels() ? 1 : LIST_SECTIONS);
}

bool number_in_range(double number) {
    return number >= selections.from_ship_to && number <= selections.to_ship_to;
}

// One customer's entry: labels of it, or its line under the customer's heading (printed before
// its first line).
void print_entry(int32_t entry, bool* heading_due) {
    if (printing_labels()) {
        add_labels(entry, selections.labels_per_address, LABELS);
        return;
    }
    if (*heading_due) print_with_heading(CUSTOMER_SECTION, HEADINGS);
    *heading_due = false;
    print_with_heading(SHIP_TO_SECTION, HEADINGS);
}

// The customer's ship-tos in the range, along its chain, after its own address for labels from
// ship-to number 0.
void print_customer(int32_t customer) {
    read_record(files.customer, customer);
    if (!in_selection(customer_ranges(selections.customers).fields, files.customer)) return;
    int32_t first = 0;
    get_field(RECORD_DATA, SHIP_TO_CHAIN.first_field, &first, files.customer);
    bool heading_due = true;
    if (printing_labels() && selections.from_ship_to == 0) print_entry(-customer, &heading_due);
    ChainWalk walk;
    start_chain_walk(&walk, ship_to_handle, SHIP_TO_CHAIN.next_field, first);
    for (int32_t ship_to; (ship_to = next_chain_member(&walk)) > 0;) {
        uint8_t number = 0;
        get_field(RECORD_DATA, SHIP_TO_NUMBER, &number, ship_to_handle);
        if (number_in_range(number)) print_entry(ship_to, &heading_due);
    }
}

// An index error ends the printout at once, with no labels of the row left pending printed.
void print_report() {
    start_printing();
    IndexRange range;
    if (build_customer_range(&range, selections.customers, files) == 0) {
        int32_t customer;
        while ((customer = next_in_range(&range)) > 0) print_customer(customer);
        if (customer < 0) return;
    }
    if (printing_labels()) print_labels(LABELS);
}

const ReportProgram SHIP_TO_LIST = {
    10,
    "02.00",
    "Ship To Master",
    open_list,
    nullptr,
    init_selections,
    print_report,
    {LIST_OR_LABEL_STEPS, FORMAT_LIST_LINES, LABEL_COUNT_GROUP, LABEL_GROUPS, FORM_FROM_LAST},
};

}  // namespace

int16_t KVAR10() {
    request_customer_report_files(files, open_list);
    open_list[CUSTOMER_REPORT_FILE_REQUESTS] = {SHIP_TO_CHAIN.member_file, OPEN_HEADER_ONLY, 0,
                                                &ship_to_handle};
    run_report_program(SHIP_TO_LIST);
}

}  // namespace kv
