#include "maintenance/department_master.h"

#include "base/format.h"
#include "base/message_numbers.h"
#include "maintenance/ledger_accounts.h"
#include "maintenance/maintenance.h"
#include "maintenance/numbered_records.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/message_window.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.00", "Department Master", 5};


enum : int16_t {
    CUSTOMER_FILE = 1,
    DEPARTMENT_FILE = 11,
};

// Form groups of the program's screen format.
enum : int {
    CAPACITY_GROUP = 1,  // variable 1: the capacity and ")"
    NUMBER_GROUP = 2,
    FIELDS_GROUP = 3,
    ACCOUNT_GROUP = 4,  // one account line, at lines 1 to 4
    CODE_GROUP = 5,     // one pair's code, at lines 1 and 2
    FIGURES_GROUP = 6,
    NOTE_GROUP = 7,     // the distribution note's window
    DISPLAY_GROUP = 8,
};
constexpr uint16_t CAPACITY_VARIABLE = 1;
constexpr uint16_t LINE_VARIABLE = 1;
enum : uint16_t { NOTE_SIDE = 1, NOTE_ACCOUNT = 2, NOTE_AMOUNT = 3 };

constexpr int SHOWN_GROUPS[] = {DISPLAY_GROUP};
constexpr int BLANKED_GROUPS[] = {NUMBER_GROUP, DISPLAY_GROUP};

// A distribution pair: its two accounts and its code.
struct Pair {
    uint16_t debit;
    uint16_t credit;
    uint16_t code;
};
constexpr Pair PAIRS[] = {
    {DEPARTMENT_DEBIT_1, DEPARTMENT_CREDIT_1, DEPARTMENT_CODE_1},
    {DEPARTMENT_DEBIT_2, DEPARTMENT_CREDIT_2, DEPARTMENT_CODE_2},
};
// The account fields in the order of their lines in group 4.
constexpr uint16_t ACCOUNT_LINES[] = {DEPARTMENT_DEBIT_1, DEPARTMENT_CREDIT_1, DEPARTMENT_DEBIT_2,
                                      DEPARTMENT_CREDIT_2};

// What the amount of a pair's code is called in the distribution note.
struct AmountKind {
    char code;
    const char* text;
};
constexpr AmountKind AMOUNT_KINDS[] = {
    {'C', "Cost Amount."},
    {'P', "Payment Amount."},
    {'S', "Sales Amount."},
};

// What the program keeps for the whole of its run.
struct DepartmentMaster {
    int16_t customer = -1;
    int16_t department = -1;
    int16_t ledger = -1;  // the ledger's account index, -1 without a ledger
    SureMode sure;
    NumberedRecords numbers;
    char capacity_text[16] = {};
    char line[ACCOUNT_BYTES] = {};  // the account being entered
    char code[2] = {};              // the pair code being entered
    // The distribution note's texts.
    char side[16] = {};
    char account[ACCOUNT_BYTES] = {};
    char amount[20] = {};
};

DepartmentMaster program;

constexpr NumberedFile DEPARTMENTS{.number_group = NUMBER_GROUP,
                                   .data_file = &program.department,
                                   .missing_message = MSG_NO_DEPARTMENT,
                                   .taken_message = MSG_ALREADY_IN_USE,
                                   .shown_groups = SHOWN_GROUPS};

void department_text(uint16_t field, char* text, size_t size) {
    text_field(RECORD_DATA, field, program.department, text, size);
}

char department_code(uint16_t field) {
    char code[2] = {};
    department_text(field, code, sizeof code);
    return code[0];
}

// --- the accounts and codes ----------------------------------------------------------------------

// Account line n (1 to 4) before it is entered: the account as the record holds it.
template <int line>
void prepare_account() {
    department_text(ACCOUNT_LINES[line - 1], program.line, sizeof program.line);
}

// The typed account settled (completed from the ledger or filled out) and stored; the line
// shows it as stored.
template <int line>
GroupCheck store_account() {
    const int16_t status = settle_account(program.line, program.ledger);
    if (status != 0) return {status, 1};
    put_field(RECORD_DATA, ACCOUNT_LINES[line - 1], program.line, program.department);
    show_group(ACCOUNT_GROUP, line);
    return {};
}

template <int pair>
void prepare_code() {
    department_text(PAIRS[pair - 1].code, program.code, sizeof program.code);
}

// The code must suit the pair's accounts; stored when it does.
template <int pair>
GroupCheck store_code() {
    const Pair& fields = PAIRS[pair - 1];
    char debit[ACCOUNT_BYTES] = {};
    char credit[ACCOUNT_BYTES] = {};
    department_text(fields.debit, debit, sizeof debit);
    department_text(fields.credit, credit, sizeof credit);
    if (!pair_code_valid(program.code[0], debit, credit)) return {MSG_INVALID_ENTRY, 1};
    put_field(RECORD_DATA, fields.code, program.code, program.department);
    return {};
}

// The department's fields, then each pair's two accounts and its code, then its figures;
// backing out of an account or a code goes to the entry before it.
constexpr DataGroup DEPARTMENT_GROUPS[] = {
    {FIELDS_GROUP, nullptr},
    {ACCOUNT_GROUP, store_account<1>, 1, prepare_account<1>},
    {ACCOUNT_GROUP, store_account<2>, 2, prepare_account<2>},
    {CODE_GROUP, store_code<1>, 1, prepare_code<1>},
    {ACCOUNT_GROUP, store_account<3>, 3, prepare_account<3>},
    {ACCOUNT_GROUP, store_account<4>, 4, prepare_account<4>},
    {CODE_GROUP, store_code<2>, 2, prepare_code<2>},
    {FIGURES_GROUP, nullptr},
};

// --- the distribution note -----------------------------------------------------------------------

bool filled(const char* account) { return !is_blank(account); }

// The note of one pair whose accounts are not both filled nor both blank.
void show_pair_note(const Pair& pair) {
    char debit[ACCOUNT_BYTES] = {};
    char credit[ACCOUNT_BYTES] = {};
    department_text(pair.debit, debit, sizeof debit);
    department_text(pair.credit, credit, sizeof credit);
    if (filled(debit) == filled(credit)) return;
    format_to_buffer(program.side, "%s", filled(debit) ? "Debit To" : "Credit To");
    format_to_buffer(program.account, "%s", filled(debit) ? debit : credit);
    const char code = department_code(pair.code);
    for (const AmountKind& kind : AMOUNT_KINDS)
        if (kind.code == code) format_to_buffer(program.amount, "%s", kind.text);

    // The group's area is the window's frame on the screen.
    const uint8_t* area = find_form_record(NOTE_GROUP, FORM_HEADER);
    if (area == nullptr) return;
    const int top = area[FORM_ROW];
    const int left = area[FORM_COL];
    if (open_window(top, left, area[FORM_AREA_LAST_ROW] - top, area[FORM_AREA_LAST_COL] - left,
                    ATTR_WINDOW) != 0)
        return;
    draw_group(NOTE_GROUP);
    show_group(NOTE_GROUP, 0);
    wait_for_return();
    close_window();
}

// --- the actions ---------------------------------------------------------------------------------

NumberUse number_use(int type) {
    switch (type) {
    case DEPARTMENT_ADD:
        return NumberUse::add;
    case DEPARTMENT_CHANGE:
        return NumberUse::change;
    case DEPARTMENT_DELETE:
        return NumberUse::remove;
    default:
        return NumberUse::view;
    }
}

// Enters the department's groups and writes it into its slot, unless the user backed out.
void enter_and_write(int type) {
    if (enter_data_groups(DEPARTMENT_GROUPS, program.sure) != 0) {
        release_numbered_record(program.numbers);
        return;
    }
    if (program.ledger >= 0) show_distribution_note(type);
    write_numbered_record(program.numbers.record, program.department);
    release_numbered_record(program.numbers);
}

void add_department() { department_action(DEPARTMENT_ADD); }
void change_department() { department_action(DEPARTMENT_CHANGE); }
void delete_department() { department_action(DEPARTMENT_DELETE); }
void view_department() { department_action(DEPARTMENT_VIEW); }

constexpr MaintenanceActions ACTIONS{add_department, change_department, delete_department,
                                     view_department, true};

// --- start-up ------------------------------------------------------------------------------------

void open_program_files() {
    OpenRequest files[] = {
        {CUSTOMER_FILE, 0, 0, &program.customer},
        {DEPARTMENT_FILE, 0, 0, &program.department},
        {0, 0, 0, nullptr},
    };
    start_form_program(IDENTITY, files);
}

// The capacity after "(1-": the number entry holds the numbers typed to it.
void show_department_capacity() {
    start_numbered_records(program.numbers, DEPARTMENTS);
    show_capacity(program.numbers.capacity, CAPACITY_GROUP, CAPACITY_VARIABLE,
                  program.capacity_text, sizeof program.capacity_text);
}

void bind_entry_buffers() {
    bind_variable(VARIABLE_SCREEN, ACCOUNT_GROUP, LINE_VARIABLE, program.line);
    bind_variable(VARIABLE_SCREEN, CODE_GROUP, LINE_VARIABLE, program.code);
    bind_variable(VARIABLE_SCREEN, NOTE_GROUP, NOTE_SIDE, program.side);
    bind_variable(VARIABLE_SCREEN, NOTE_GROUP, NOTE_ACCOUNT, program.account);
    bind_variable(VARIABLE_SCREEN, NOTE_GROUP, NOTE_AMOUNT, program.amount);
}

}  // namespace

int16_t KVAR05() {
    program = DepartmentMaster{};
    open_program_files();
    show_department_capacity();
    set_up_control_record(program.customer);
    apply_control_decimals(program.customer);
    open_ledger_accounts(program.customer, &program.ledger);
    bind_entry_buffers();
    toggle_sure(program.sure);
    run_action_loop(ACTIONS, program.sure);
}

void department_action(int type) {
    const NumberUse use = number_use(type);
    while (select_numbered_record(program.numbers, use) == 0) {
        if (type == DEPARTMENT_VIEW) continue;
        if (type == DEPARTMENT_DELETE) delete_numbered_record_when_sure(program.numbers, program.sure);
        else enter_and_write(type);
        blank_group_list(BLANKED_GROUPS);
    }
    blank_group_list(BLANKED_GROUPS);
}

void show_distribution_note(int type) {
    if (type != DEPARTMENT_ADD && type != DEPARTMENT_CHANGE) return;
    for (const Pair& pair : PAIRS) show_pair_note(pair);
}

}  // namespace kv
