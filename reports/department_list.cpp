#include "reports/department_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/value_text.h"
#include "frame/customer_file.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_output.h"
#include "reports/report_program.h"
#include "screen/field_display.h"
#include "screen/field_entry.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"
#include "system/messages.h"

namespace kv {

namespace {

enum : int16_t { CUSTOMER_FILE = 1, DEPARTMENT_FILE = 11 };
int16_t customer_handle = -1;
int16_t department_handle = -1;
OpenRequest department_files[] = {
    {CUSTOMER_FILE, 0, 0, &customer_handle},
    {DEPARTMENT_FILE, 0, 0, &department_handle},
    {0, 0, 0, nullptr},
};

// The nine amounts of a department in the order of the totals: sales, cost and returns of the
// period, of the year and of last year. Costs are rounded to decimal-places setting 1, the
// others to setting 2.
struct AmountField {
    uint16_t field;
    int setting;  // index into the decimal-places settings
};
constexpr AmountField AMOUNT_FIELDS[] = {
    {97, 1}, {96, 0}, {98, 1}, {94, 1}, {93, 0}, {95, 1}, {121, 1}, {122, 0}, {123, 1},
};
constexpr int AMOUNTS = static_cast<int>(std::size(AMOUNT_FIELDS));
constexpr int PAIRS = 3;
constexpr int PAIR_FIRSTS[PAIRS] = {0, 3, 6};
constexpr int PERCENT_DECIMALS = 4;
constexpr int DIFFERENCE_SETTING = 1;

constexpr int DETAIL_SECTION = 2;
constexpr int TOTAL_SECTION = 3;
constexpr int HEADINGS = 1;
// Section 2: 1 the number, 2 to 4 the differences, 5 to 7 the percentages. Section 3: 1 to 9 the
// amounts, 10 to 12 the differences, 13 to 15 the percentages, 16 what the line totals.
constexpr uint16_t DETAIL_NUMBER = 1, DETAIL_DIFFERENCES = 2, DETAIL_PERCENTAGES = 5;
constexpr uint16_t TOTAL_DIFFERENCES = 10, TOTAL_PERCENTAGES = 13, TOTAL_LABEL = 16;

constexpr int SUBTOTAL_GROUP = 5;  // one line per entry of the subtotal list
constexpr int SUBTOTAL_LINES = 14;
constexpr uint16_t LINE_VARIABLE = 1;
constexpr int LINE_CHARS = 5;
constexpr int16_t HIGHEST_DEPARTMENT = 32767;
constexpr int16_t PLACE_SUBTOTAL_LIST = 0;
constexpr int SUBTOTAL_LIST_AREA[] = {SUBTOTAL_GROUP};
// Format, selections, the subtotal list, device.
constexpr DialogueStep DEPARTMENT_LIST_STEPS[] = {DialogueStep::format, DialogueStep::selections,
                                                  DialogueStep::own, DialogueStep::device};

// The selections of form groups 4 and 5.
struct Selections {
    int16_t from_department = 1;
    int16_t to_department = HIGHEST_DEPARTMENT;
    int16_t subtotal_after[SUBTOTAL_LINES + 1] = {};  // lines 1 to 14; 0 = empty
};
Selections selections;
char line_text[LINE_CHARS + 1] = {};  // the subtotal line being entered
uint8_t decimal_settings[2] = {};

// What sections 2 and 3 print besides the department's fields.
double department_number = 0;
Margins department_margins;
double shown[AMOUNTS] = {};
Margins total_margins;
char total_label[16] = {};

double subtotal[AMOUNTS] = {};
double report_total[AMOUNTS] = {};
int32_t last_printed = 0;

void prepare() { read_control_decimals(customer_handle, decimal_settings); }

void clear_subtotal_list() {
    std::fill(std::begin(selections.subtotal_after), std::end(selections.subtotal_after), 0);
}

void init_selections() {
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 1, &selections.from_department);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 2, &selections.to_department);
    bind_variable(VARIABLE_SCREEN, SUBTOTAL_GROUP, LINE_VARIABLE, line_text);
    selections.from_department = 1;
    selections.to_department = HIGHEST_DEPARTMENT;
    clear_subtotal_list();
}

// --- the subtotal list -----------------------------------------------------------------------------

// Line k as it stands: its department number, or nothing.
void show_line(int k) {
    const int16_t entry = selections.subtotal_after[k];
    if (entry == 0) {
        blank_group(SUBTOTAL_GROUP, k);
        return;
    }
    format_to_buffer(line_text, "%5d", int{entry});
    show_group(SUBTOTAL_GROUP, k);
}

// The list ends before line k: the lines from k on are emptied.
void end_list_at(int k) {
    for (int line = k; line <= SUBTOTAL_LINES; ++line) {
        selections.subtotal_after[line] = 0;
        blank_group(SUBTOTAL_GROUP, line);
    }
}

// Where the list is entered: line 1, or, when the user backed out of the device, the last
// entry given (line 1 when there is none).
int first_line() {
    if (report_run().resume != FORM_FROM_LAST) return 1;
    int line = 1;
    while (line < SUBTOTAL_LINES && selections.subtotal_after[line + 1] != 0) ++line;
    return line;
}

// A department number of 1 to 32767, or 0 when the text is none.
int16_t typed_department(const char* text) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    while (*end == ' ') ++end;
    if (end == text || *end != '\0' || number < 1 || number > HIGHEST_DEPARTMENT) return 0;
    return static_cast<int16_t>(number);
}

// The dialogue's own step: the department numbers after which a subtotal is printed, one a
// line; "Q" ends the list. 0 to go on to the device, 45 after backing out of line 1.
int16_t enter_subtotal_list() {
    ReportRun& run = report_run();
    int k = first_line();
    while (k <= SUBTOTAL_LINES) {
        const int16_t entry = selections.subtotal_after[k];
        if (entry != 0) format_to_buffer(line_text, "%d", int{entry});
        else format_to_buffer(line_text, "Q");
        int16_t position = FORM_START;
        if (enter_form(SUBTOTAL_GROUP, k, &position) != 0) {
            show_line(k);
            if (k > 1) {
                --k;
                continue;
            }
            end_list_at(1);
            run.resume = FORM_FROM_LAST;
            return RC_BACKED_OUT;
        }
        const char* text = line_text + std::strspn(line_text, " ");
        if (text[0] == 'Q') {
            end_list_at(k);
            break;
        }
        const int16_t number = typed_department(text);
        if (number == 0) {
            show_message(PLACE_SUBTOTAL_LIST, MSG_INVALID_ENTRY, "");
            continue;
        }
        selections.subtotal_after[k] = number;
        show_line(k);
        ++k;
    }
    run.resume = FORM_START;
    return 0;
}

// --- printing --------------------------------------------------------------------------------------

void bind_sections() {
    bind_page_heading();
    bind_report_variable(DETAIL_SECTION, DETAIL_NUMBER, &department_number);
    for (int i = 0; i < PAIRS; ++i) {
        const auto pair = static_cast<uint16_t>(i);
        bind_report_variable(DETAIL_SECTION, DETAIL_DIFFERENCES + pair,
                             &department_margins.difference[i]);
        bind_report_variable(DETAIL_SECTION, DETAIL_PERCENTAGES + pair,
                             &department_margins.percentage[i]);
        bind_report_variable(TOTAL_SECTION, TOTAL_DIFFERENCES + pair, &total_margins.difference[i]);
        bind_report_variable(TOTAL_SECTION, TOTAL_PERCENTAGES + pair, &total_margins.percentage[i]);
    }
    for (int i = 0; i < AMOUNTS; ++i)
        bind_report_variable(TOTAL_SECTION, static_cast<uint16_t>(i + 1), &shown[i]);
    bind_report_variable(TOTAL_SECTION, TOTAL_LABEL, total_label);
}

int difference_decimals() { return decimal_settings[DIFFERENCE_SETTING]; }

// Section 3 with the totals, their margins and their label.
void print_total(const double (&amounts)[AMOUNTS], const char* label) {
    std::copy(std::begin(amounts), std::end(amounts), std::begin(shown));
    format_to_buffer(total_label, "%s", label);
    total_margins = work_out_margins(shown, difference_decimals());
    print_with_heading(TOTAL_SECTION, HEADINGS);
}

void print_subtotal() {
    print_total(subtotal, "Subtotal");
    std::fill(std::begin(subtotal), std::end(subtotal), 0.0);
}

// The first entry of the list that falls after the last department printed and before
// `department`, cleared; false when there is none.
bool take_subtotal_due(int32_t department) {
    for (int k = 1; k <= SUBTOTAL_LINES; ++k) {
        int16_t& entry = selections.subtotal_after[k];
        if (entry != 0 && last_printed <= entry && entry < department) {
            entry = 0;
            return true;
        }
    }
    return false;
}

bool subtotal_pending() {
    return std::any_of(std::begin(selections.subtotal_after) + 1,
                       std::end(selections.subtotal_after), [](int16_t entry) { return entry != 0; });
}

// The department read into the record buffer, with its margins, added to the totals.
void print_department(int32_t department) {
    double amounts[AMOUNTS] = {};
    for (int i = 0; i < AMOUNTS; ++i)
        get_field(RECORD_DATA, AMOUNT_FIELDS[i].field, &amounts[i], department_handle);
    department_margins = work_out_margins(amounts, difference_decimals());
    print_with_heading(DETAIL_SECTION, HEADINGS);
    for (int i = 0; i < AMOUNTS; ++i) {
        const int decimals = decimal_settings[AMOUNT_FIELDS[i].setting];
        add_total(&subtotal[i], amounts[i], decimals);
        add_total(&report_total[i], amounts[i], decimals);
    }
    last_printed = department;
}

void print_report() {
    begin_output();
    bind_sections();
    std::fill(std::begin(subtotal), std::end(subtotal), 0.0);
    std::fill(std::begin(report_total), std::end(report_total), 0.0);
    last_printed = 0;
    start_pages(TOTAL_SECTION);
    // The walk goes on past the to number as far as the next department, so that a subtotal
    // due before it is still printed there.
    RecordWalk walk;
    if (start_record_walk(&walk, department_handle, selections.from_department, INT32_MAX) == 0) {
        for (int32_t department; (department = next_record_in_use(&walk)) > 0;) {
            department_number = department;
            if (report_run().page_number > 0 && take_subtotal_due(department)) print_subtotal();
            if (department > selections.to_department) break;
            int32_t record = department;
            if (record_op(RECORD_DATA, &record, department_handle, OP_GET) != 0) break;
            print_department(department);
        }
    }
    if (report_run().page_number == 0) return;
    if (subtotal_pending()) print_subtotal();
    print_total(report_total, "Report Total");
}

const ReportProgram DEPARTMENT_LIST = {
    13,
    "02.00",
    "Department Master",
    department_files,
    prepare,
    init_selections,
    print_report,
    {DEPARTMENT_LIST_STEPS, 20, 0, {}, FORM_START, enter_subtotal_list, SUBTOTAL_LIST_AREA},
};

}  // namespace

Margins work_out_margins(const double (&amounts)[9], int decimals) {
    Margins margins;
    for (int i = 0; i < PAIRS; ++i) {
        const double first = amounts[PAIR_FIRSTS[i]];
        double difference = first - amounts[PAIR_FIRSTS[i] + 1];
        round_amount(&difference, std::clamp(decimals, 0, 6), 'N');
        double percentage = first != 0 ? difference / first * 100 : 0;
        round_amount(&percentage, PERCENT_DECIMALS, 'N');
        margins.difference[i] = difference;
        margins.percentage[i] = percentage;
    }
    return margins;
}

int16_t KVAR13() { run_report_program(DEPARTMENT_LIST); }

}  // namespace kv
