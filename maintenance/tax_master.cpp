#include "maintenance/tax_master.h"

#include "base/format.h"
#include "base/message_numbers.h"
#include "maintenance/maintenance.h"
#include "maintenance/numbered_records.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.01", "Tax Master", 6};


enum : int16_t {
    CUSTOMER_FILE = 1,
    DEPARTMENT_FILE = 11,
    TAX_FILE = 12,
};

// Form groups of the program's screen format.
enum : int {
    NUMBER_GROUP = 2,
    FIELDS_GROUP = 3,
    LIMIT_GROUP = 4,  // variable 1: the value in form "L"
    BASE_GROUP = 5,   // variable 1: the value in form "B"
    LAST_GROUP = 6,
    CAPACITY_GROUP = 7,
    DEPARTMENT_GROUP = 8,
};
constexpr uint16_t VALUE_VARIABLE = 1;
constexpr uint16_t CAPACITY_VARIABLE = 1;

constexpr char LIMIT = 'L';
constexpr char BASE = 'B';

constexpr int SHOWN_GROUPS[] = {FIELDS_GROUP, LAST_GROUP, DEPARTMENT_GROUP};
constexpr int VALUE_GROUPS[] = {LIMIT_GROUP, BASE_GROUP};
constexpr int BLANKED_GROUPS[] = {NUMBER_GROUP, FIELDS_GROUP,  LIMIT_GROUP,
                                  BASE_GROUP,   LAST_GROUP, DEPARTMENT_GROUP};

// What the program keeps for the whole of its run.
struct TaxMaster {
    int16_t customer = -1;
    int16_t department = -1;
    int16_t tax = -1;
    SureMode sure;
    NumberedRecords numbers;
    NumberUse use = NumberUse::view;  // of the action running
    double limit = 0;                 // the value in form "L"
    double base = 0;                  // the value in form "B"
    char capacity_text[16] = {};
    char department_range[16] = {};
};

TaxMaster program;

constexpr NumberedFile TAX_CODES{.number_group = NUMBER_GROUP,
                                 .data_file = &program.tax,
                                 .missing_message = MSG_NOT_ON_FILE,
                                 .taken_message = MSG_TAX_EXISTS,
                                 .shown_groups = SHOWN_GROUPS};

char value_form() {
    char form[2] = {};
    text_field(RECORD_DATA, TAX_VALUE_FORM, program.tax, form, sizeof form);
    return form[0];
}

void store_value(double value, char form) {
    const char text[2] = {form, '\0'};
    put_numeric_field(RECORD_DATA, TAX_VALUE, value, program.tax);
    put_field(RECORD_DATA, TAX_VALUE_FORM, text, program.tax);
}

// The value of the record read into the buffer of its form, the other buffer 0; both shown.
void show_values() {
    const double value = numeric_field(RECORD_DATA, TAX_VALUE, program.tax);
    const bool base = value_form() == BASE;
    program.limit = base ? 0 : value;
    program.base = base ? value : 0;
    show_groups(VALUE_GROUPS);
}

// --- the groups ------------------------------------------------------------------------------------

// A stored base needs no limit: Change passes over the limit of a record whose form is "B".
bool limit_skipped() { return program.use == NumberUse::change && value_form() == BASE; }

// A limit that was given needs no base.
bool base_skipped() { return program.limit != 0; }

GroupCheck take_limit() {
    if (program.limit != 0) {
        store_value(program.limit, LIMIT);
        program.base = 0;
        show_group(BASE_GROUP, 0);
    }
    return {};
}

// A base given replaces the limit; neither given leaves the value 0.
GroupCheck take_base() {
    if (program.base != 0) {
        store_value(program.base, BASE);
        program.limit = 0;
        show_group(LIMIT_GROUP, 0);
    } else if (program.limit == 0) {
        store_value(0, BASE);
    }
    return {};
}

// The department must be an active record of the department file.
GroupCheck check_department() {
    const double number = numeric_field(RECORD_DATA, TAX_DEPARTMENT, program.tax);
    const bool active = number >= 1 && number <= INT32_MAX &&
                        record_on_file(static_cast<int32_t>(number), program.department);
    return active ? GroupCheck{} : GroupCheck{MSG_INVALID_ENTRY, 1};
}

constexpr DataGroup TAX_GROUPS[] = {
    {FIELDS_GROUP, nullptr},
    {LIMIT_GROUP, take_limit, 0, nullptr, limit_skipped},
    {BASE_GROUP, take_base, 0, nullptr, base_skipped},
    {DEPARTMENT_GROUP, check_department},
    {LAST_GROUP, nullptr},
};

// --- the actions ---------------------------------------------------------------------------------

// Enters the tax code's groups and writes it into its slot, unless the user backed out.
void enter_and_write() {
    if (enter_data_groups(TAX_GROUPS, program.sure) == 0) {
        if (numeric_field(RECORD_DATA, TAX_VALUE, program.tax) == 0) store_value(0, BASE);
        write_numbered_record(program.numbers.record, program.tax);
    }
    release_numbered_record(program.numbers);
}

// One action, one tax code after the other, until the user backs out of the number.
void tax_action(NumberUse use) {
    program.use = use;
    while (select_numbered_record(program.numbers, use) == 0) {
        show_values();
        if (use == NumberUse::view) continue;
        if (use == NumberUse::remove) delete_numbered_record_when_sure(program.numbers, program.sure);
        else enter_and_write();
        blank_group_list(BLANKED_GROUPS);
    }
    blank_group_list(BLANKED_GROUPS);
}

void add_tax() { tax_action(NumberUse::add); }
void change_tax() { tax_action(NumberUse::change); }
void delete_tax() { tax_action(NumberUse::remove); }
void view_tax() { tax_action(NumberUse::view); }

constexpr MaintenanceActions ACTIONS{add_tax, change_tax, delete_tax, view_tax, true};

// --- start-up ------------------------------------------------------------------------------------

void open_program_files() {
    OpenRequest files[] = {
        {CUSTOMER_FILE, 0, 0, &program.customer},
        {DEPARTMENT_FILE, 0, 0, &program.department},
        {TAX_FILE, 0, 0, &program.tax},
        {0, 0, 0, nullptr},
    };
    start_form_program(IDENTITY, files);
}

// The tax capacity after "(1-"; the department capacity as the top of the department's range.
void show_capacities() {
    start_numbered_records(program.numbers, TAX_CODES);
    show_capacity(program.numbers.capacity, CAPACITY_GROUP, CAPACITY_VARIABLE,
                  program.capacity_text, sizeof program.capacity_text);
    int32_t departments = 0;
    file_capacity(program.department, &departments);
    format_to_buffer(program.department_range, "%ld", static_cast<long>(departments));
    set_check_texts(DEPARTMENT_GROUP, TAX_DEPARTMENT, "1", program.department_range);
}

}  // namespace

int16_t KVAR06() {
    program = TaxMaster{};
    open_program_files();
    set_up_control_record(program.customer);
    apply_control_decimals(program.customer);
    show_capacities();
    bind_variable(VARIABLE_SCREEN, LIMIT_GROUP, VALUE_VARIABLE, &program.limit);
    bind_variable(VARIABLE_SCREEN, BASE_GROUP, VALUE_VARIABLE, &program.base);
    toggle_sure(program.sure);
    run_action_loop(ACTIONS, program.sure);
}

}  // namespace kv
