#include "reports/customer_list.h"

#include <algorithm>
#include <iterator>

#include "base/format.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_format.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

// Files: the customer file and its four indexes, one for each order of the list.
constexpr int16_t CUSTOMER_FILE = 1;
constexpr int ORDERS = 4;
int16_t customer_handle = -1;
int16_t order_handles[ORDERS] = {-1, -1, -1, -1};
OpenRequest customer_files[] = {
    {CUSTOMER_FILE, OPEN_HEADER_ONLY, 0, &customer_handle},
    {2, OPEN_HEADER_ONLY, 0, &order_handles[0]},
    {3, OPEN_HEADER_ONLY, 0, &order_handles[1]},
    {4, OPEN_HEADER_ONLY, 0, &order_handles[2]},
    {5, OPEN_HEADER_ONLY, 0, &order_handles[3]},
    {0, 0, 0, nullptr},
};

// Customer fields of the ranges, with the widths of their from/to texts.
enum : uint16_t { NUMBER_FIELD = 18, NAME_FIELD = 19, TELEPHONE_FIELD = 25, TERRITORY_FIELD = 26 };
constexpr int NUMBER_WIDTH = 6;
constexpr int NAME_WIDTH = 30;
constexpr int TELEPHONE_WIDTH = 16;
constexpr int TERRITORY_WIDTH = 8;
// Room for the working form of the name as the dictionary gives it, and its NUL.
constexpr int NAME_BYTES = 264;

// The selections of form groups 4 and 5.
struct Selections {
    int16_t order = 1;
    char from_number[NUMBER_WIDTH + 1] = {};
    char to_number[NUMBER_WIDTH + 1] = {};
    char from_name[NAME_WIDTH + 1] = {};
    char to_name[NAME_WIDTH + 1] = {};
    char from_telephone[TELEPHONE_WIDTH + 1] = {};
    char to_telephone[TELEPHONE_WIDTH + 1] = {};
    char from_territory[TERRITORY_WIDTH + 1] = {};
    char to_territory[TERRITORY_WIDTH + 1] = {};
    char first_name_first[2] = {};
    int16_t labels_per_customer = 1;
};
Selections selections;

const RangeField RANGES[] = {
    {NUMBER_FIELD, selections.from_number, selections.to_number},
    {NAME_FIELD, selections.from_name, selections.to_name},
    {TELEPHONE_FIELD, selections.from_telephone, selections.to_telephone},
    {TERRITORY_FIELD, selections.from_territory, selections.to_territory},
};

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

void read_customer(int32_t record) { record_op(RECORD_DATA, &record, customer_handle, OP_GET); }

// With "Y" for first name first, the name in the record buffer (not in the file) turned so.
void apply_name_order() {
    if (selections.first_name_first[0] != 'Y') return;
    char name[NAME_BYTES] = {};
    if (get_field(RECORD_DATA, NAME_FIELD, name, customer_handle) != 0) return;
    name_order(name, NAME_WIDTH);
    put_field(RECORD_DATA, NAME_FIELD, name, customer_handle);
}

char prepare_label(int32_t record) {
    read_customer(record);
    apply_name_order();
    return ITEM_NORMAL;
}

constexpr LabelRoutines LABELS = {prepare_label, read_customer};

void prepare() { read_decimal_settings(customer_handle, decimal_settings); }

void init_selections() {
    const struct {
        int group;
        uint16_t variable;
        void* buffer;
    } bindings[] = {
        {REPORT_SELECTION_GROUP, 1, &selections.order},
        {REPORT_SELECTION_GROUP, 2, selections.from_number},
        {REPORT_SELECTION_GROUP, 3, selections.to_number},
        {REPORT_SELECTION_GROUP, 4, selections.from_name},
        {REPORT_SELECTION_GROUP, 5, selections.to_name},
        {REPORT_SELECTION_GROUP, 6, selections.from_telephone},
        {REPORT_SELECTION_GROUP, 7, selections.to_telephone},
        {REPORT_SELECTION_GROUP, 8, selections.from_territory},
        {REPORT_SELECTION_GROUP, 9, selections.to_territory},
        {REPORT_SELECTION_GROUP, 10, selections.first_name_first},
        {LABEL_COUNT_GROUP, 1, &selections.labels_per_customer},
    };
    for (const auto& binding : bindings)
        bind_variable(VARIABLE_SCREEN, binding.group, binding.variable, binding.buffer);

    selections.order = 1;
    const struct {
        char* from;
        char* to;
        int width;
    } ranges[] = {
        {selections.from_number, selections.to_number, NUMBER_WIDTH},
        {selections.from_name, selections.to_name, NAME_WIDTH},
        {selections.from_telephone, selections.to_telephone, TELEPHONE_WIDTH},
        {selections.from_territory, selections.to_territory, TERRITORY_WIDTH},
    };
    for (const auto& range : ranges) {
        format_to_buffer(range.from, static_cast<size_t>(range.width) + 1, "%*r", range.width, ' ');
        format_to_buffer(range.to, static_cast<size_t>(range.width) + 1, "%*r", range.width, 'z');
    }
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
        get_field(RECORD_DATA, TOTAL_FIELDS[i].field, &amount, customer_handle);
        add_total(&totals[i + 1], amount, decimal_settings[TOTAL_FIELDS[i].setting]);
    }
}

void print_customer(int32_t record) {
    read_customer(record);
    if (!in_selection(RANGES, customer_handle)) return;
    totals[0] += 1;
    if (printing_labels()) {
        for (int copy = 0; copy < selections.labels_per_customer; ++copy) add_label(record, LABELS);
        return;
    }
    add_to_totals();
    apply_name_order();
    print_with_heading(DETAIL_SECTION, HEADINGS);
}

void print_report() {
    start_printing();
    const int order = std::clamp<int>(selections.order, 1, ORDERS);
    IndexRange range;
    if (build_range_keys(&range, customer_handle, order_handles[order - 1], RANGES) == 0) {
        for (int32_t record; (record = next_in_range(&range)) > 0;) print_customer(record);
    }
    if (printing_labels()) {
        print_labels(LABELS);
    } else if (report_run().page_number > 0) {
        print_with_heading(TOTALS_SECTION, HEADINGS);
    }
    std::fill(std::begin(totals), std::end(totals), 0.0);
}

const ReportProgram CUSTOMER_LIST = {
    9,
    "02.01",
    "Customer Master",
    customer_files,
    prepare,
    init_selections,
    print_report,
    {LIST_OR_LABEL_STEPS, FORMAT_LIST_LINES, LABEL_COUNT_GROUP, LABEL_GROUPS, FORM_START},
};

}  // namespace

int16_t KVAR09() { run_report_program(CUSTOMER_LIST); }

}  // namespace kv
