/*
 * Prints the departments whose record number and customer number lie in the chosen ranges. The
 * program table hands init_selections and print_report to run_report_program; the first binds the
 * form to the selections, the second reads them back while walking the department file. For each
 * department kept, the customer's name is fetched through the number index. The detail section
 * picks up department_number and customer_name through bound addresses, so both must be set before
 * a line is printed.
 */
#include "reports/buyers_department_list.h"

#include <cstring>

#include "base/format.h"
#include "frame/customer_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_output.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

enum : int16_t { CUSTOMER_FILE = 1, BY_NUMBER_FILE = 2, DEPARTMENT_FILE = 13 };
int16_t customer_handle = -1;
int16_t by_number_handle = -1;
int16_t department_handle = -1;
// Each entry carries the address of the handle that the routines below use; the zero entry closes
// the list.
OpenRequest department_files[] = {
    {CUSTOMER_FILE, 0, 0, &customer_handle},
    {BY_NUMBER_FILE, 0, 0, &by_number_handle},
    {DEPARTMENT_FILE, 0, 0, &department_handle},
    {0, 0, 0, nullptr},
};

constexpr int NUMBER_WIDTH = 6;
constexpr int NAME_WIDTH = 30;
constexpr int NUMBER_KEY_BYTES = 10;
// Room for the working form of the name as the dictionary gives it, and its NUL.
constexpr int NAME_BYTES = 264;
constexpr const char* NOT_FOUND_NAME = "Customer Not Found";

constexpr int DETAIL_SECTION = 2;
constexpr int HEADINGS = 1;
enum : uint16_t { DEPARTMENT_VARIABLE = 1, NAME_VARIABLE = 2 };

// The selections of form group 4.
struct Selections {
    int16_t from_department = 1;
    // The largest int16_t, so the untouched default sets no upper limit within the field's type.
    int16_t to_department = 32767;
    char from_number[NUMBER_WIDTH + 1] = {};
    char to_number[NUMBER_WIDTH + 1] = {};
};
Selections selections;

// Set up once from the selection buffers themselves; init_selections and the form then change
// those buffers in place, so the table needs no rebuilding.
const RangeField CUSTOMER_RANGE[] = {
    {CUSTOMER_NUMBER, selections.from_number, selections.to_number},
};

// What section 2 prints besides the department's fields.
double department_number = 0;
char customer_name[NAME_BYTES] = {};

void init_selections() {
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 1, &selections.from_department);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 2, &selections.to_department);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 3, selections.from_number);
    bind_variable(VARIABLE_SCREEN, REPORT_SELECTION_GROUP, 4, selections.to_number);
    selections.from_department = 1;
    selections.to_department = 32767;
    // Six blanks up to six 'z' enclose any number made of blanks, digits and unaccented letters,
    // so the default range leaves no such customer out.
    format_to_buffer(selections.from_number, "%*r", NUMBER_WIDTH, ' ');
    format_to_buffer(selections.to_number, "%*r", NUMBER_WIDTH, 'z');
}

// The name of the department's customer, found by its number right-aligned in six characters;
// "Customer Not Found" when no customer has it.
void look_up_customer_name() {
    char number[NAME_BYTES] = {};
    get_field(RECORD_DATA, CUSTOMER_NUMBER, number, department_handle);
    number[NUMBER_WIDTH] = '\0';
    uint8_t key[INDEX_KEY_MAX] = {};
    // Right-aligns the number to match the index key: "42" becomes four blanks and "42".
    format_to_buffer(reinterpret_cast<char*>(key), NUMBER_KEY_BYTES, "%6s", number);
    int32_t customer = find_key(key, NUMBER_WIDTH, KEY_PREFIX, by_number_handle);
    // The steps depend on each other from left to right: the index gives the record, and the name
    // is taken only once that record has been read. A failure at any of them falls through to the
    // substitute text, which also overwrites the previous department's name.
    if (customer > 0 && record_op(RECORD_DATA, &customer, customer_handle, OP_GET) == 0 &&
        get_field(RECORD_DATA, CUSTOMER_NAME, customer_name, customer_handle) == 0) {
        customer_name[NAME_WIDTH] = '\0';
        return;
    }
    format_to_buffer(customer_name, "%s", NOT_FOUND_NAME);
}

void print_report() {
    begin_output();
    bind_page_heading(DATE_FIRST_HEADING);
    bind_report_variable(DETAIL_SECTION, DEPARTMENT_VARIABLE, &department_number);
    bind_report_variable(DETAIL_SECTION, NAME_VARIABLE, customer_name);
    start_pages(DETAIL_SECTION);
    RecordWalk walk;
    // A walk that cannot start leaves the report without detail lines.
    if (start_record_walk(&walk, department_handle, selections.from_department,
                          selections.to_department) != 0)
        return;
    for (int32_t record; (record = next_record_in_use(&walk)) > 0;) {
        // record_op takes the number by address, so it gets a copy and `record` stays intact for
        // the printed department number.
        int32_t number = record;
        // A failed read ends the whole list, while a department outside the customer range is
        // merely skipped. The read has to come first because the range test looks at the record's
        // fields.
        if (record_op(RECORD_DATA, &number, department_handle, OP_GET) != 0) return;
        if (!in_selection(CUSTOMER_RANGE, department_handle)) continue;
        // The record number is the department number; a double holds every int32_t value exactly.
        department_number = record;
        look_up_customer_name();
        print_with_heading(DETAIL_SECTION, HEADINGS);
    }
}

const ReportProgram BUYERS_DEPARTMENT_LIST = {
    15,
    "02.01",
    "Buyer's Departments",
    department_files,
    nullptr,
    init_selections,
    print_report,
    // Backing out of the format leaves the dialogue with the selections still shown.
    {LIST_STEPS, -1, 0, {}, FORM_START},
};

}  // namespace

int16_t KVAR15() { run_report_program(BUYERS_DEPARTMENT_LIST); }

}  // namespace kv
