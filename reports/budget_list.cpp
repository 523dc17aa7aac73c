#include "reports/budget_list.h"

#include <cstring>
#include <iterator>

#include "base/format.h"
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
int16_t budget_handle = -1;
OpenRequest open_list[CUSTOMER_REPORT_FILE_REQUESTS + 2] = {};

// Fields of the budget record.
enum : uint16_t {
    BUDGET_CODE = 89,
    BUDGET_KIND = 76,
    BUDGET_CLASS = 87,
    BUDGET_PLANNED = 78,
    BUDGET_AMOUNT = 79,
    BUDGET_PLANNED_AT_MOST = 85,
    BUDGET_SECOND_AMOUNT = 84,
};
constexpr int BUDGET_CODE_WIDTH = 6;

constexpr int CUSTOMER_SECTION = 2;
constexpr int BUDGET_SECTION = 3;
constexpr int CUSTOMER_TOTALS_SECTION = 4;
constexpr int REPORT_TOTALS_SECTION = 5;
constexpr int LIST_SECTIONS = 5;
constexpr int PAGE_HEADING = 1;
constexpr int CUSTOMER_HEADINGS = 2;  // a page break repeats the customer heading
constexpr int TOTALS = 3;

// The lines of the format list the dialogue blanks when it is left.
constexpr int FORMAT_LIST_LINES = 20;

constexpr const char* KIND_TEXTS[] = {"Inv",  "Bud",  "",     "TxNR", "NTNR", "TxRs",
                                      "NTRs", "TxFr", "NTFr", "Tx  ", "Disc"};

// The text of a budget line's kind (field 76, entries 0 and 1) or class (field 87, entry class
// + 2) in the one table of both; "" beyond the table.
const char* budget_kind_text(int entry) {
    return entry >= 0 && entry < static_cast<int>(std::size(KIND_TEXTS)) ? KIND_TEXTS[entry] : "";
}

struct Selections {
    CustomerSelection customers;
    char from_code[BUDGET_CODE_WIDTH + 1] = {};
    char to_code[BUDGET_CODE_WIDTH + 1] = {};
};
Selections selections;

struct Totals {
    double customer[TOTALS] = {};
    double report[TOTALS] = {};
};
Totals totals;
char kind_text[8] = {};
char class_text[8] = {};

void read_record(int16_t handle, int32_t record) {
    record_op(RECORD_DATA, &record, handle, OP_GET);
}

double budget_amount(uint16_t field) {
    double amount = 0;
    get_field(RECORD_DATA, field, &amount, budget_handle);
    return amount;
}

// The budget code selections take variables 8 and 9, which the customer list gives the
// territory: the territory range then takes in every customer, and order 4 its whole index.
void init_selections() {
    CustomerSelection& customers = selections.customers;
    start_customer_selection(customers);
    std::memset(customers.from_territory, 0, sizeof customers.from_territory);
    std::memset(customers.to_territory, 0xFF, sizeof customers.to_territory - 1);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 8, selections.from_code);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 9, selections.to_code);
    format_to_buffer(selections.from_code, "%*r", BUDGET_CODE_WIDTH, ' ');
    format_to_buffer(selections.to_code, "%*r", BUDGET_CODE_WIDTH, 'z');
}

void start_printing() {
    begin_output();
    bind_page_heading();
    for (int i = 0; i < TOTALS; ++i) {
        const auto variable = static_cast<uint16_t>(i + 1);
        bind_report_variable(CUSTOMER_TOTALS_SECTION, variable, &totals.customer[i]);
        bind_report_variable(REPORT_TOTALS_SECTION, variable, &totals.report[i]);
    }
    bind_report_variable(BUDGET_SECTION, 1, kind_text);
    bind_report_variable(BUDGET_SECTION, 2, class_text);
    totals = Totals{};
    start_pages(LIST_SECTIONS);
}

bool code_in_range() {
    char code[BUDGET_CODE_WIDTH + 1] = {};
    get_field(RECORD_DATA, BUDGET_CODE, code, budget_handle);
    return std::strncmp(code, selections.from_code, BUDGET_CODE_WIDTH) >= 0 &&
           std::strncmp(code, selections.to_code, BUDGET_CODE_WIDTH) <= 0;
}

// The amounts of the budget record in the buffer into both totals: the planned amount limited to
// the amount when the record says so (the line shows it as stored).
void add_to_totals() {
    double planned = budget_amount(BUDGET_PLANNED);
    const double amount = budget_amount(BUDGET_AMOUNT);
    char at_most[2] = {};
    get_field(RECORD_DATA, BUDGET_PLANNED_AT_MOST, at_most, budget_handle);
    if (at_most[0] == 'Y' && planned > amount) planned = amount;
    const double added[TOTALS] = {planned, amount, budget_amount(BUDGET_SECOND_AMOUNT)};
    for (int i = 0; i < TOTALS; ++i) {
        totals.customer[i] += added[i];
        totals.report[i] += added[i];
    }
}

void print_budget() {
    uint8_t kind = 0, budget_class = 0;
    get_field(RECORD_DATA, BUDGET_KIND, &kind, budget_handle);
    get_field(RECORD_DATA, BUDGET_CLASS, &budget_class, budget_handle);
    format_to_buffer(kind_text, "%s", budget_kind_text(kind));
    format_to_buffer(class_text, "%s", budget_kind_text(budget_class + 2));
    print_with_heading(BUDGET_SECTION, CUSTOMER_HEADINGS);
    add_to_totals();
}

// The customer's budget records in the code range, under its heading and with its totals; a
// customer without any prints nothing.
void print_customer(int32_t customer) {
    read_record(files.customer, customer);
    int32_t first = 0;
    get_field(RECORD_DATA, BUDGET_CHAIN.first_field, &first, files.customer);
    const CustomerRanges ranges = customer_ranges(selections.customers);
    if (first == 0 || !in_selection(std::span(ranges.fields, 3), files.customer)) return;
    std::fill(std::begin(totals.customer), std::end(totals.customer), 0.0);
    bool printed = false;
    ChainWalk walk;
    start_chain_walk(&walk, budget_handle, BUDGET_CHAIN.next_field, first);
    for (int32_t budget; (budget = next_chain_member(&walk)) > 0;) {
        if (!code_in_range()) continue;
        if (!printed) print_with_heading(CUSTOMER_SECTION, PAGE_HEADING);
        printed = true;
        print_budget();
    }
    if (printed) print_with_heading(CUSTOMER_TOTALS_SECTION, PAGE_HEADING);
}

// An index error ends the walk; the report total is still printed.
void print_report() {
    start_printing();
    IndexRange range;
    if (build_customer_range(&range, selections.customers, files) == 0) {
        for (int32_t customer; (customer = next_in_range(&range)) > 0;) print_customer(customer);
    }
    if (report_run().page_number > 0) print_with_heading(REPORT_TOTALS_SECTION, PAGE_HEADING);
}

const ReportProgram BUDGET_LIST = {
    11,
    "02.01",
    "Budget Master",
    open_list,
    nullptr,
    init_selections,
    print_report,
    {LIST_STEPS, FORMAT_LIST_LINES, 0, {}, FORM_START},
};

}  // namespace

int16_t KVAR11() {
    request_customer_report_files(files, open_list);
    open_list[CUSTOMER_REPORT_FILE_REQUESTS] = {BUDGET_CHAIN.member_file, OPEN_HEADER_ONLY, 0,
                                                &budget_handle};
    run_report_program(BUDGET_LIST);
}

}  // namespace kv
