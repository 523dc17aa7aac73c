#include "maintenance/buyers_departments.h"

#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "maintenance/customer_master.h"
#include "maintenance/maintenance.h"
#include "maintenance/numbered_records.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.00", "Buyer's Dept. Master", 7};

enum : int16_t {
    CUSTOMER_FILE = 1,
    BY_NUMBER_FILE = 2,
    BY_NAME_FILE = 3,
    DEPARTMENT_FILE = 13,
};

constexpr const char* NO_CUSTOMER_TEXT = "** Customer Does Not Exist **";

// Form groups: 1 the background, its variable 1 the capacity and ")"; 2 the department number;
// 4 the customer number; 5 the customer and the department's fields.
constexpr int CAPACITY_GROUP = 1;
constexpr uint16_t CAPACITY_VARIABLE = 1;
constexpr int NUMBER_GROUP = 2;
constexpr int CUSTOMER_GROUP = 4;
constexpr int DEPARTMENT_GROUP = 5;
constexpr int BLANKED_GROUPS[] = {NUMBER_GROUP, CUSTOMER_GROUP, DEPARTMENT_GROUP};
constexpr int DISPLAY_GROUPS[] = {CUSTOMER_GROUP, DEPARTMENT_GROUP};

constexpr int NUMBER_CHARS = 6;

GroupCheck customer_check();

constexpr DataGroup DEPARTMENT_GROUPS[] = {
    {CUSTOMER_GROUP, customer_check},
    {DEPARTMENT_GROUP, nullptr},
};

struct BuyersDepartments {
    int16_t customers = -1;
    int16_t by_number = -1;
    int16_t by_name = -1;
    int16_t departments = -1;
    SureMode sure;
    NumberedRecords numbers;
    char capacity_text[16] = {};
    char customer_number[NUMBER_CHARS + 1] = {};  // bound to variable 1 of group 4
    // The message of a customer number that no customer has: 99 in Add, 33 in Change.
    int16_t missing_customer = MSG_NO_SUCH_CUSTOMER;
};

BuyersDepartments program;

constexpr NumberedFile DEPARTMENTS{.number_group = NUMBER_GROUP,
                                   .data_file = &program.departments,
                                   .missing_message = MSG_NOT_ON_FILE,
                                   .taken_message = MSG_ALREADY_IN_USE,
                                   .blanked_past_last = DISPLAY_GROUPS};

void start_program() {
    program = BuyersDepartments{};
    OpenRequest files[] = {
        {CUSTOMER_FILE, 0, 0, &program.customers},
        {BY_NUMBER_FILE, 0, 0, &program.by_number},
        {BY_NAME_FILE, 0, 0, &program.by_name},
        {DEPARTMENT_FILE, 0, 0, &program.departments},
        {0, 0, 0, nullptr},
    };
    start_form_program(IDENTITY, files);
    toggle_sure(program.sure);
    set_up_control_record(program.customers);
    apply_control_decimals(program.customers);

    start_numbered_records(program.numbers, DEPARTMENTS);
    show_capacity(program.numbers.capacity, CAPACITY_GROUP, CAPACITY_VARIABLE, program.capacity_text,
                  sizeof program.capacity_text);
    bind_variable(VARIABLE_SCREEN, CUSTOMER_GROUP, 1, program.customer_number);
}

void blank_screen() { blank_group_list(BLANKED_GROUPS); }

// Reads the customer of the number in group 4 and shows it in group 5; a customer that does not
// exist shows as such. The customer's record number, or the search's negative result.
int32_t show_customer() {
    const int32_t found = find_customer(program.customer_number, program.by_number);
    int32_t record = found;
    if (found <= 0 || record_op(RECORD_DATA, &record, program.customers, OP_GET) != RC_OK) {
        clear_record_buffer(RECORD_DATA, program.customers);
        put_field(RECORD_DATA, CUSTOMER_NAME, NO_CUSTOMER_TEXT, program.customers);
    }
    show_group(DEPARTMENT_GROUP, 0);
    return found;
}

// After group 4: the customer number must be given and name a customer.
GroupCheck customer_check() {
    if (is_blank(program.customer_number)) return {MSG_INVALID_ENTRY, 1};
    const int32_t found = show_customer();
    if (found > 0) return {};
    if (found == -RC_KEY_NOT_FOUND) return {program.missing_customer, 1};
    return {static_cast<int16_t>(-found), 1};
}

// The department just read: its customer number in group 4, its customer and fields in group 5.
void show_department() {
    text_field(RECORD_DATA, CUSTOMER_NUMBER, program.departments, program.customer_number,
               sizeof program.customer_number);
    show_group(CUSTOMER_GROUP, 0);
    show_customer();
}

// Enters the customer number and the department's fields of the locked department; with the
// question answered Y the department is written into its slot. The lock is released in any
// case; an N answer goes back to the customer number with the lock kept.
void edit_and_write() {
    if (enter_data_groups(DEPARTMENT_GROUPS, program.sure) == 0) {
        put_field(RECORD_DATA, CUSTOMER_NUMBER, program.customer_number, program.departments);
        write_numbered_record(program.numbers.record, program.departments);
    }
    release_numbered_record(program.numbers);
    blank_screen();
}

void add_departments() {
    program.missing_customer = MSG_NO_SUCH_CUSTOMER;
    for (;;) {
        std::memset(program.customer_number, 0, sizeof program.customer_number);
        if (select_numbered_record(program.numbers, NumberUse::add) != 0) break;
        edit_and_write();
    }
    blank_screen();
}

void change_departments() {
    program.missing_customer = MSG_KEY_NOT_MATCHED;
    while (select_numbered_record(program.numbers, NumberUse::change) == 0) {
        show_department();
        edit_and_write();
    }
    blank_screen();
}

void view_departments() {
    while (select_numbered_record(program.numbers, NumberUse::view) == 0) show_department();
    blank_screen();
}

void delete_departments() {
    while (select_numbered_record(program.numbers, NumberUse::remove) == 0) {
        show_department();
        delete_numbered_record_when_sure(program.numbers, program.sure);
        blank_screen();
    }
    blank_screen();
}

constexpr MaintenanceActions ACTIONS{add_departments, change_departments, delete_departments,
                                     view_departments, true};

}  // namespace

int16_t KVAR07() {
    start_program();
    run_action_loop(ACTIONS, program.sure);
}

}  // namespace kv
