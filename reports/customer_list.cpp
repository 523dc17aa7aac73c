#include "reports/customer_list.h"

#include <algorithm>
#include <iterator>

#include "base/format.h"
#include "frame/customer_file.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/customer_selection.h"
#include "reports/report_format.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

// Files: the customer file and its four indexes, one for each order of the list.
CustomerReportFiles files;
OpenRequest customer_files[CUSTOMER_REPORT_FILE_REQUESTS + 1] = {};

constexpr uint16_t NAME_FIELD = 19;
constexpr int NAME_WIDTH = 30;
// Room for the working form of the name as the dictionary gives it, and its NUL.
constexpr int NAME_BYTES = 264;

// The selections of form groups 4 and 5, and of the printout under way.
CustomerListChoices selections;

// Totals of the list: 0 the customers printed, then the amount fields in order, each rounded to
// its decimal-places setting (costs setting 1, the other amounts setting 2).
struct TotalField {
    uint16_t field;
    int setting;  // index into the decimal-places settings
};
constexpr TotalField TOTAL_FIELDS[] = {
    {169, 1}, {28, 0}, {29, 1}, {30, 1}, {31, 1}, {32, 1}, {170, 1}, {33, 0},
    {34, 1},  {35, 1}, {36, 1}, {37, 1}, {47, 1}, {64, 1}, {65, 1},
};
constexpr int TOTALS = 1 + static_cast<int>(std::size(TOTAL_FIELDS));
double totals[TOTALS] = {};
uint8_t decimal_settings[2] = {};

// Label formats only: the labels per customer.
constexpr int LABEL_COUNT_GROUP = 5;
constexpr int LABEL_GROUPS[] = {LABEL_COUNT_GROUP};
// The lines of the format list the dialogue blanks when it is left.
constexpr int FORMAT_LIST_LINES = 17;

constexpr int DETAIL_SECTION = 2;
constexpr int TOTALS_SECTION = 3;
constexpr int LIST_SECTIONS = 3;
constexpr int HEADINGS = 1;

bool printing_labels() { return report_run().repeats > 0; }

void read_customer(int32_t record) { record_op(RECORD_DATA, &record, files.customer, OP_GET); }

// With "Y" for first name first, the name in the record buffer (not in the file) turned so.
void apply_name_order() {
    if (selections.first_name_first[0] != 'Y') return;
    char name[NAME_BYTES] = {};
    if (get_field(RECORD_DATA, NAME_FIELD, name, files.customer) != 0) return;
    name_order(name, NAME_WIDTH);
    put_field(RECORD_DATA, NAME_FIELD, name, files.customer);
}

char prepare_label(int32_t record) {
    read_customer(record);
    apply_name_order();
    return ITEM_NORMAL;
}

constexpr LabelRoutines LABELS = {prepare_label, read_customer};

// The control record's decimal places round the totals and are the decimals of the format's
// amounts.
void use_control_decimals() {
    read_control_decimals(files.customer, decimal_settings);
    use_report_decimal_settings(decimal_settings);
}

void init_selections() {
    start_customer_selection(selections.customers);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 10, selections.first_name_first);
    bind_variable(VARIABLE_SCREEN, LABEL_COUNT_GROUP, 1, &selections.labels_per_customer);
    format_to_buffer(selections.first_name_first, "N");
    selections.labels_per_customer = 1;
}

void start_printing() {
    begin_output();
    if (!printing_labels()) {
        bind_page_heading();
        for (int i = 0; i < TOTALS; ++i)
            bind_report_variable(TOTALS_SECTION, static_cast<uint16_t>(i + 1), &totals[i]);
    }
    start_pages(printing_labels() ? 1 : LIST_SECTIONS);
    std::fill(std::begin(totals), std::end(totals), 0.0);
}

void add_to_totals() {
    for (size_t i = 0; i < std::size(TOTAL_FIELDS); ++i) {
        double amount = 0;
        get_field(RECORD_DATA, TOTAL_FIELDS[i].field, &amount, files.customer);
        add_total(&totals[i + 1], amount, decimal_settings[TOTAL_FIELDS[i].setting]);
    }
}

void print_customer(int32_t record) {
    read_customer(record);
    if (!in_selection(customer_ranges(selections.customers).fields, files.customer)) return;
    totals[0] += 1;
    if (printing_labels()) {
        add_labels(record, selections.labels_per_customer, LABELS);
        return;
    }
    add_to_totals();
    apply_name_order();
    print_with_heading(DETAIL_SECTION, HEADINGS);
}

void print_chosen_list() {
    use_control_decimals();
    start_printing();
    IndexRange range;
    if (build_customer_range(&range, selections.customers, files) == 0) {
        for (int32_t record; (record = next_in_range(&range)) > 0;) print_customer(record);
    }
    if (printing_labels()) {
        print_labels(LABELS);
    } else if (report_run().page_number > 0) {
        print_with_heading(TOTALS_SECTION, HEADINGS);
    }
    std::fill(std::begin(totals), std::end(totals), 0.0);
}

void print_report() { print_customer_list(files, selections); }

const ReportProgram CUSTOMER_LIST = {
    9,
    "02.01",
    "Customer Master",
    customer_files,
    use_control_decimals,
    init_selections,
    print_report,
    {LIST_OR_LABEL_STEPS, FORMAT_LIST_LINES, LABEL_COUNT_GROUP, LABEL_GROUPS, FORM_START},
};

}  // namespace

void print_customer_list(const CustomerReportFiles& list_files,
                         const CustomerListChoices& choices) {
    files = list_files;
    selections = choices;
    print_chosen_list();
}

int16_t KVAR09() {
    request_customer_report_files(files, customer_files);
    run_report_program(CUSTOMER_LIST);
}

}  // namespace kv
