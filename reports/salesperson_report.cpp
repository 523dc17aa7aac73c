#include "reports/salesperson_report.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/format.h"
#include "frame/customer_file.h"
#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_output.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

enum : int16_t { CUSTOMER_FILE = 1, SALESPERSON_FILE = 9, RATE_FILE = 10 };
int16_t customer_handle = -1;
int16_t salesperson_handle = -1;
int16_t rate_handle = -1;
OpenRequest salesperson_files[] = {
    {CUSTOMER_FILE, 0, 0, &customer_handle},
    {SALESPERSON_FILE, 0, 0, &salesperson_handle},
    {RATE_FILE, 0, 0, &rate_handle},
    {0, 0, 0, nullptr},
};

// Fields of the salesperson (file 9) and of its commission rates (file 10).
enum : uint16_t {
    KIND_FIELD = 91,
    BASIS_FIELD = 100,
    PERIOD_FIELD = 99,
    RATE_CODE_FIELD = 106,
};

constexpr int SALESPERSON_SECTION = 2;
constexpr int TOTALS_SECTION = 3;
constexpr int RATE_SECTION = 4;
constexpr int SECTIONS = 4;
constexpr int HEADINGS = 1;
// A rate printed after a page break repeats its salesperson under the page heading.
constexpr int RATE_HEADINGS = 2;
enum : uint16_t { NUMBER_VARIABLE = 1, KIND_VARIABLE = 2, BASIS_VARIABLE = 3, PERIOD_VARIABLE = 4 };

// The selections of form group 4.
struct Selections {
    int16_t from_number = 1;
    int16_t to_number = 32767;
    char regular[2] = "Y";     // include kind "R"
    char supervisor[2] = "Y";  // include kind "S"
    int16_t from_code = 1;
    int16_t to_code = 254;
};
Selections selections;

// The totals of the report: the amount fields in order, each rounded to its decimal-places
// setting (costs setting 1, the other amounts setting 2).
struct TotalField {
    uint16_t field;
    int setting;  // index into the decimal-places settings
};
constexpr TotalField TOTAL_FIELDS[] = {
    {28, 1}, {96, 0}, {97, 1}, {98, 1}, {33, 1}, {93, 0}, {94, 1}, {95, 1},
};
double totals[std::size(TOTAL_FIELDS)] = {};
uint8_t decimal_settings[2] = {};

// What section 2 prints besides the salesperson's fields.
constexpr const char* BASIS_TEXTS[] = {"Cash", "Sales", "Cost", "Profit"};
double salesperson_number = 0;
char kind_text[16] = {};
char basis_text[16] = {};
char period_text[16] = {};

// Room for the working form of any field: a text of 255 characters and its NUL.
struct FieldValue {
    alignas(8) uint8_t bytes[256] = {};
};

FieldValue field_value(uint16_t field, int16_t handle) {
    FieldValue value;
    get_field(RECORD_DATA, field, value.bytes, handle);
    return value;
}

double amount_field(uint16_t field, int16_t handle) {
    double amount = 0;
    std::memcpy(&amount, field_value(field, handle).bytes, sizeof amount);
    return amount;
}

uint8_t byte_field(uint16_t field, int16_t handle) { return field_value(field, handle).bytes[0]; }

int32_t link_field(uint16_t field, int16_t handle) {
    int32_t link = 0;
    std::memcpy(&link, field_value(field, handle).bytes, sizeof link);
    return link;
}

void prepare() { read_control_decimals(customer_handle, decimal_settings); }

void init_selections() {
    const struct {
        uint16_t variable;
        void* buffer;
    } bindings[] = {
        {1, &selections.from_number}, {2, &selections.to_number}, {3, selections.regular},
        {4, selections.supervisor},   {5, &selections.from_code}, {6, &selections.to_code},
    };
    for (const auto& binding : bindings)
        bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, binding.variable, binding.buffer);
    selections = Selections{};
}

// Whether the salesperson's kind is asked for: with both kinds left out, none is.
bool kind_included(char kind) {
    const bool regular = selections.regular[0] == 'Y';
    const bool supervisor = selections.supervisor[0] == 'Y';
    if (!regular && !supervisor) return false;
    if (kind == 'R') return regular;
    if (kind == 'S') return supervisor;
    return true;
}

// The kind, basis and period of the salesperson in the record buffer in words; a basis code
// without a word leaves the last one printed.
void set_texts(char kind) {
    format_to_buffer(kind_text, "%s", kind == 'S' ? "Supervisor" : "Regular");
    const uint8_t basis = byte_field(BASIS_FIELD, salesperson_handle);
    if (basis < std::size(BASIS_TEXTS)) format_to_buffer(basis_text, "%s", BASIS_TEXTS[basis]);
    const bool current = byte_field(PERIOD_FIELD, salesperson_handle) == 0;
    format_to_buffer(period_text, "%s", current ? "Current" : "Accmltd");
}

void add_to_totals() {
    for (size_t i = 0; i < std::size(TOTAL_FIELDS); ++i)
        add_total(&totals[i], amount_field(TOTAL_FIELDS[i].field, salesperson_handle),
                  decimal_settings[TOTAL_FIELDS[i].setting]);
}

// The rates of the chain from `first` whose codes lie in the range.
void print_rates(int32_t first) {
    ChainWalk walk;
    start_chain_walk(&walk, rate_handle, RATE_CHAIN.next_field, first);
    while (next_chain_member(&walk) > 0) {
        const int code = byte_field(RATE_CODE_FIELD, rate_handle);
        if (code >= selections.from_code && code <= selections.to_code)
            print_with_heading(RATE_SECTION, RATE_HEADINGS);
    }
}

void print_salesperson(int32_t record) {
    int32_t number = record;
    if (record_op(RECORD_DATA, &number, salesperson_handle, OP_GET) != 0) return;
    const char kind = static_cast<char>(field_value(KIND_FIELD, salesperson_handle).bytes[0]);
    if (!kind_included(kind)) return;
    salesperson_number = record;
    set_texts(kind);
    print_with_heading(SALESPERSON_SECTION, HEADINGS);
    add_to_totals();
    print_rates(link_field(RATE_CHAIN.first_field, salesperson_handle));
}

void start_printing() {
    begin_output();
    bind_page_heading();
    bind_report_variable(SALESPERSON_SECTION, NUMBER_VARIABLE, &salesperson_number);
    bind_report_variable(SALESPERSON_SECTION, KIND_VARIABLE, kind_text);
    bind_report_variable(SALESPERSON_SECTION, BASIS_VARIABLE, basis_text);
    bind_report_variable(SALESPERSON_SECTION, PERIOD_VARIABLE, period_text);
    for (size_t i = 0; i < std::size(totals); ++i)
        bind_report_variable(TOTALS_SECTION, static_cast<uint16_t>(i + 1), &totals[i]);
    std::fill(std::begin(totals), std::end(totals), 0.0);
    start_pages(SECTIONS);
}

void print_report() {
    start_printing();
    RecordWalk walk;
    if (start_record_walk(&walk, salesperson_handle, selections.from_number,
                          selections.to_number) == 0) {
        for (int32_t record; (record = next_record_in_use(&walk)) > 0;) print_salesperson(record);
    }
    if (report_run().page_number > 0) print_with_heading(TOTALS_SECTION, HEADINGS);
}

// The format list's lines that leaving the dialogue blanks.
constexpr int FORMAT_LIST_LINES = 20;

const ReportProgram SALESPERSON_REPORT = {
    12,
    "02.01",
    "Salesperson Report",
    salesperson_files,
    prepare,
    init_selections,
    print_report,
    {LIST_STEPS, FORMAT_LIST_LINES, 0, {}, FORM_START},
};

}  // namespace

int16_t KVAR12() { run_report_program(SALESPERSON_REPORT); }

}  // namespace kv
