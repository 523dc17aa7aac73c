#include "maintenance/budget_master.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "maintenance/budget_posting.h"
#include "maintenance/chain_master.h"
#include "maintenance/chain_page.h"
#include "maintenance/customer_master.h"
#include "maintenance/maintenance.h"
#include "maintenance/record_chain.h"
#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/menus.h"
#include "screen/screen_format.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.01", "Budget Master", 3};

constexpr int16_t PLACE_BUDGET_MASTER = 123;

enum : int16_t {
    OPEN_ITEM_FILE = 6,
    DETAIL_FILE = 7,
    BUDGET_FILE = 8,
    SALESPERSON_FILE = 9,
    RATE_FILE = 10,
    DEPARTMENT_FILE = 11,
    COMMISSION_FILE = 21,
    COMMISSION_INDEX = 22,
};

// Fields of the budget record (file 8, record type 2) besides the chain's links.
enum : uint16_t {
    BUDGET_REFERENCE = 72,
    BUDGET_APPLIED = 76,
    BUDGET_AMOUNT = 79,
    BUDGET_DEPARTMENT = 81,
    BUDGET_SALESPERSON = 82,
    BUDGET_CODE = 83,
    BUDGET_SECOND_AMOUNT = 84,
    BUDGET_TYPE = 87,
    BUDGET_CHARACTER = 220,
};
constexpr uint8_t TAX_TYPE = 7;

constexpr uint16_t CUSTOMER_SALESPERSON = 39;
constexpr uint16_t TAX_DEPARTMENT = 133;
constexpr uint16_t SALESPERSON_DEFAULT_CODE = 105;

// Form groups of the program's screen format besides those of every chain master.
enum : int {
    BACKGROUND_GROUP = 1,  // variable 1: departments, variable 2: salespersons, each with ")"
    CODE_GROUP = 8,
    SECOND_AMOUNT_GROUP = 12,  // field 84 and the type
    CHARACTER_GROUP = 13,      // variable 1: the field-220 character
    PLANNED_GROUP = 14,
    SALES_GROUP = 15,          // department and salesperson of the types other than 7
    LIMIT_GROUP = 16,
    APPLIED_GROUP = 17,        // the application flag and the reference
    AMOUNT_GROUP = 18,
    TAX_GROUP = 19,            // the department of type 7
    COMMISSION_GROUP = 20,
};
constexpr int PAGE_LINES = 10;

constexpr int RECORD_GROUPS[] = {CODE_GROUP,       AMOUNT_GROUP,     PLANNED_GROUP,
                                 APPLIED_GROUP,    SECOND_AMOUNT_GROUP, CHARACTER_GROUP,
                                 SALES_GROUP,      TAX_GROUP,        COMMISSION_GROUP,
                                 LIMIT_GROUP};
constexpr int RECORD_AND_LINE_GROUPS[] = {LINE_NUMBER_GROUP, CODE_GROUP,       AMOUNT_GROUP,
                                          PLANNED_GROUP,     APPLIED_GROUP,    SECOND_AMOUNT_GROUP,
                                          CHARACTER_GROUP,   SALES_GROUP,      TAX_GROUP,
                                          COMMISSION_GROUP,  LIMIT_GROUP};

struct BudgetMaster {
    int16_t open_items = -1, details = -1, salespersons = -1, rates = -1, departments = -1,
            tax = -1, commissions = -1, commission_index = -1;
    char character[2] = {};  // the field-220 buffer of group 13
    double department_default = 0;  // from the customer's tax record
    uint8_t decimals = 2;            // decimal-places setting 2 of the control record
    char department_capacity[16] = {};
    char salesperson_capacity[16] = {};
    char department_range[12] = {};
    char salesperson_range[12] = {};
};

ChainMaster master;  // the budget file is its members' file
BudgetMaster program;

double budget_value(uint16_t field) { return numeric_field(RECORD_DATA, field, master.members); }
void put_budget_value(uint16_t field, double value) {
    put_numeric_field(RECORD_DATA, field, value, master.members);
}
bool applied() { return budget_value(BUDGET_APPLIED) != 0; }
uint8_t budget_type() { return static_cast<uint8_t>(budget_value(BUDGET_TYPE)); }

bool salesperson_active(int32_t number) {
    int32_t capacity = 0;
    return number >= 1 && file_capacity(program.salespersons, &capacity) == RC_OK &&
           number <= capacity && record_in_use(number, program.salespersons) == SLOT_IN_USE;
}

// The default commission code of an active salesperson, else 0.
double salesperson_code(int32_t number) {
    if (!salesperson_active(number)) return 0;
    int32_t record = number;
    if (record_op(RECORD_DATA, &record, program.salespersons, OP_GET) != RC_OK) return 0;
    return numeric_field(RECORD_DATA, SALESPERSON_DEFAULT_CODE, program.salespersons);
}

// The posting of the budget record in the buffer for the selected customer.
BudgetPosting posting_of_record() {
    BudgetPosting posting;
    posting.files = {&master.files.customer, &program.open_items, &program.details,
                     &program.salespersons,   &program.rates,      &program.commissions,
                     &program.commission_index};
    posting.customer = master.selection.record;
    text_field(RECORD_DATA, BUDGET_REFERENCE, master.members, posting.reference,
               sizeof posting.reference);
    posting.amount = budget_value(BUDGET_AMOUNT);
    posting.decimals = program.decimals;
    return posting;
}

// --- the customer and its page -------------------------------------------------------------------

// The department default of new tax-type records: field 133 of the customer's tax record.
void take_department_default() {
    program.department_default = 0;
    const auto tax_code = static_cast<int32_t>(
        numeric_field(RECORD_DATA, CUSTOMER_FIRST_CODE, master.files.customer));
    if (program.tax < 0 || tax_code < 1 || record_in_use(tax_code, program.tax) != SLOT_IN_USE)
        return;
    int32_t record = tax_code;
    if (record_op(RECORD_DATA, &record, program.tax, OP_GET) == RC_OK)
        program.department_default = numeric_field(RECORD_DATA, TAX_DEPARTMENT, program.tax);
    clear_record_buffer(RECORD_DATA, program.tax);
}

int16_t store_ends() { return store_customer_chain_ends(master); }

int show_page(int start) { return show_master_page(master, start); }

int16_t read_budget(int32_t record) {
    return record_op(RECORD_DATA, &record, master.members, OP_GET);
}

// The record of the line read into the buffer and shown; 0 or the read's failure.
int16_t show_budget_of_line(int line) {
    const int16_t rc = read_budget(page_member(master.page, line));
    if (rc != RC_OK) return rc;
    program.character[0] = static_cast<char>(budget_value(BUDGET_CHARACTER));
    program.character[1] = '\0';
    show_groups(RECORD_GROUPS);
    if (budget_type() == TAX_TYPE) blank_group(SALES_GROUP, 0);
    else blank_group(TAX_GROUP, 0);
    return RC_OK;
}

// --- the groups of a record ------------------------------------------------------------------------

bool skipped_when_applied() { return applied(); }
bool tax_group_skipped() { return applied() || budget_type() != TAX_TYPE; }
bool sales_groups_skipped() { return applied() || budget_type() == TAX_TYPE; }

// An applied record names an open item of the customer whose balance covers the amount, which
// must be above 0: a credit is not applied against an open item.
GroupCheck applied_check() {
    if (!applied()) return {};
    BudgetPosting posting = posting_of_record();
    if (is_blank(posting.reference)) return {MSG_INVALID_ENTRY, 2};
    if (posting.amount <= 0) return {MSG_INVALID_ENTRY, 1};
    if (post_budget(posting, PostingMode::find, false) != RC_OK) return {MSG_NO_OPEN_ITEM, 2};
    if (posting.amount > posting.open_balance) return {MSG_ABOVE_BALANCE, 1};
    return {};
}

GroupCheck character_check() {
    const auto c = static_cast<unsigned char>(program.character[0]);
    if (c == '\0' || c == ' ' || std::isalnum(c)) return {};
    return {MSG_INVALID_ENTRY, 1};
}

// A new record of the tax type takes the customer's tax code and its department.
void prepare_tax_group() {
    if (master.action != ChainAction::add) return;
    put_budget_value(BUDGET_CODE,
                     numeric_field(RECORD_DATA, CUSTOMER_FIRST_CODE, master.files.customer));
    if (budget_value(BUDGET_DEPARTMENT) == 0)
        put_budget_value(BUDGET_DEPARTMENT, program.department_default);
    show_group(TAX_GROUP, 0);
}

// A new record of a salesperson type takes the customer's salesperson.
void prepare_sales_group() {
    const uint8_t type = budget_type();
    if (master.action != ChainAction::add || type < 1 || type > 4 ||
        budget_value(BUDGET_SALESPERSON) != 0)
        return;
    const auto salesperson = static_cast<int32_t>(
        numeric_field(RECORD_DATA, CUSTOMER_SALESPERSON, master.files.customer));
    if (salesperson_active(salesperson)) put_budget_value(BUDGET_SALESPERSON, salesperson);
    show_group(SALES_GROUP, 0);
}

// The commission code starts as the salesperson's default code (0 without a salesperson).
void prepare_commission_group() {
    put_budget_value(BUDGET_CODE,
                     salesperson_code(static_cast<int32_t>(budget_value(BUDGET_SALESPERSON))));
    show_group(COMMISSION_GROUP, 0);
}

constexpr DataGroup ADD_GROUPS[] = {
    {CODE_GROUP, nullptr},
    {AMOUNT_GROUP, nullptr},
    {PLANNED_GROUP, nullptr},
    {APPLIED_GROUP, applied_check},
    {SECOND_AMOUNT_GROUP, nullptr, 0, nullptr, skipped_when_applied},
    {CHARACTER_GROUP, character_check, 0, nullptr, skipped_when_applied},
    {TAX_GROUP, nullptr, 0, prepare_tax_group, tax_group_skipped},
    {SALES_GROUP, nullptr, 0, prepare_sales_group, sales_groups_skipped},
    {COMMISSION_GROUP, nullptr, 0, prepare_commission_group, sales_groups_skipped},
    {LIMIT_GROUP, nullptr},
};

// A record's application flag, reference and (once applied) amount stay as they were added.
constexpr DataGroup CHANGE_GROUPS[] = {
    {CODE_GROUP, nullptr},
    {AMOUNT_GROUP, nullptr, 0, nullptr, skipped_when_applied},
    {PLANNED_GROUP, nullptr},
    {SECOND_AMOUNT_GROUP, nullptr, 0, nullptr, skipped_when_applied},
    {CHARACTER_GROUP, character_check, 0, nullptr, skipped_when_applied},
    {TAX_GROUP, nullptr, 0, nullptr, tax_group_skipped},
    {SALES_GROUP, nullptr, 0, nullptr, sales_groups_skipped},
    {COMMISSION_GROUP, nullptr, 0, prepare_commission_group, sales_groups_skipped},
    {LIMIT_GROUP, nullptr},
};

// The values an applied record does not carry cleared, and the character stored.
void settle_record() {
    if (applied()) {
        for (uint16_t field : {BUDGET_SECOND_AMOUNT, BUDGET_TYPE, BUDGET_DEPARTMENT,
                               BUDGET_SALESPERSON, BUDGET_CODE})
            put_budget_value(field, 0);
        program.character[0] = '\0';
    }
    put_field(RECORD_DATA, BUDGET_CHARACTER, program.character, master.members);
}

// --- Add -----------------------------------------------------------------------------------------

// The budget file and the detail file each have a free record; else message 115 naming the file.
bool room_for_budget() {
    for (const auto& [handle, number] : {std::pair{master.members, BUDGET_FILE},
                                         std::pair{program.details, DETAIL_FILE}}) {
        if (free_records(handle) >= 1) continue;
        show_no_room(number);
        return false;
    }
    return true;
}

// Posts an applied record; false when nothing was posted (a failed check). A post pass that
// failed half way has placed part of the amount: the record keeps that part, so that deleting
// it reverses exactly what was applied.
bool posted_on_add() {
    if (!applied()) return true;
    BudgetPosting posting = posting_of_record();
    if (post_budget(posting, PostingMode::apply, true) == RC_OK) return true;
    if (posting.placed == 0) return false;
    put_budget_value(BUDGET_AMOUNT, posting.placed);
    return true;
}

void write_new_budget() {
    settle_record();
    put_numeric_field(RECORD_DATA, BUDGET_CHAIN.owner_field, master.selection.record,
                      master.members);
    put_budget_value(BUDGET_CHAIN.next_field, 0);
    put_budget_value(BUDGET_CHAIN.previous_field, 0);
    master.chain.insertion = master.chain.last;
    if (link_chain_record(master.chain, true) == RC_OK) store_ends();
    show_page(1);
    blank_group_list(RECORD_GROUPS);
}

// Budget records of the selected customer, one after the other, until the user backs out of the
// first group or a file has no room.
void add_to_customer() {
    while (room_for_budget()) {
        clear_record_buffer(RECORD_DATA, master.members);
        std::strcpy(program.character, " ");
        if (enter_data_groups(ADD_GROUPS, master.sure) != 0) return;
        if (posted_on_add()) write_new_budget();
    }
}

// --- Change --------------------------------------------------------------------------------------

// Changes the record of the line under its own lock; nothing is posted or reversed.
void change_line(int line) {
    const int32_t record = page_member(master.page, line);
    const int16_t locked = lock_record(record, master.members);
    if (locked != RC_OK) {
        show_message(PLACE_BUDGET_MASTER, locked, file_name_text(master.members));
        return;
    }
    if (show_budget_of_line(line) == RC_OK &&
        enter_data_groups(CHANGE_GROUPS, master.sure) == 0) {
        settle_record();
        int32_t rewritten = record;
        record_op(RECORD_DATA, &rewritten, master.members, OP_PUT);
    }
    unlock_record(record, master.members);
    show_page(line);
    blank_group_list(RECORD_AND_LINE_GROUPS);
}

// Changes records of the selected customer by line number until the user backs out of it.
void change_customer_budgets() {
    for (int line; (line = enter_master_line(master, false)) != PAGE_LINE_BACKED_OUT;)
        change_line(line);
}

// --- Delete --------------------------------------------------------------------------------------

// The reversal of the record in the buffer, when it is applied: its check pass alone, or both
// passes. 0 when the record may go. A post pass that failed half way keeps the record with the
// part still applied, and returns the failure.
int16_t reverse_record(bool post) {
    if (!applied()) return RC_OK;
    BudgetPosting posting = posting_of_record();
    const int16_t rc = post_budget(posting, PostingMode::reverse, post);
    if (rc == RC_OK || !post || posting.placed == 0) return rc;
    int32_t record = master.chain.current;
    put_budget_value(BUDGET_AMOUNT, posting.amount - posting.placed);
    record_op(RECORD_DATA, &record, master.members, OP_PUT);
    return rc;
}

int16_t reverse_before_delete(int32_t member) {
    master.chain.current = member;
    return reverse_record(true);
}

// Checks the reversal of every record of the customer, then reverses and deletes them all
// after "ARE YOU SURE", whatever sure mode; true when done.
bool delete_all_budgets() {
    if (ask_sure() != 1) return false;
    ChainWalk walk;
    start_chain_walk(&walk, master.members, BUDGET_CHAIN.next_field, master.chain.first);
    for (int32_t member; (member = next_chain_member(&walk)) != 0;) {
        if (member < 0 || reverse_record(false) != RC_OK) {
            show_page(1);
            return false;
        }
    }
    delete_chain(master.chain, reverse_before_delete);
    store_ends();
    return master.chain.first == 0;
}

// --- the action loop -----------------------------------------------------------------------------

constexpr MaintenanceActions ACTIONS =
    chain_actions<master, add_to_customer, change_customer_budgets>(true);

const ChainMasterParts PARTS{
    .links = BUDGET_CHAIN,
    .place = PLACE_BUDGET_MASTER,
    .page_lines = PAGE_LINES,
    .page_groups = RECORD_AND_LINE_GROUPS,
    .member_and_line_groups = RECORD_AND_LINE_GROUPS,
    .customer_taken = take_department_default,
    .show_member_of_line = show_budget_of_line,
    .delete_all = delete_all_budgets,
    .before_delete = reverse_before_delete,
};

// --- start-up ------------------------------------------------------------------------------------

void reset_program() {
    program = BudgetMaster{};
    reset_chain_master(master, PARTS);
    master.selection.read_op = OP_GET_NOWAIT;
    master.page.appended = true;
}

void open_program_files() {
    OpenRequest files[CUSTOMER_FILE_REQUESTS + 7] = {};
    request_customer_files(master.files, files);
    const OpenRequest more[] = {
        {OPEN_ITEM_FILE, 0, 0, &program.open_items},  {DETAIL_FILE, 0, 0, &program.details},
        {BUDGET_FILE, 0, 0, &master.members},         {SALESPERSON_FILE, 0, 0, &program.salespersons},
        {RATE_FILE, 0, 0, &program.rates},            {DEPARTMENT_FILE, 0, 0, &program.departments},
    };
    std::copy(std::begin(more), std::end(more), files + CUSTOMER_FILE_REQUESTS);
    start_form_program(IDENTITY, files);
    open_tax_file(&program.tax);
    OpenRequest commission_files[] = {{COMMISSION_FILE, 0, 0, &program.commissions},
                                      {COMMISSION_INDEX, 0, 0, &program.commission_index},
                                      {0, 0, 0, nullptr}};
    open_files("KVAR", ctx.company_code, commission_files);
}

// The highest department and salesperson numbers: the tops of their fields' ranges, and shown
// in the background.
void set_up_ranges() {
    int32_t departments = 0, salespersons = 0;
    file_capacity(program.salespersons, &salespersons);
    file_capacity(program.departments, &departments);
    format_to_buffer(program.salesperson_range, "%ld", static_cast<long>(salespersons));
    format_to_buffer(program.department_range, "%ld", static_cast<long>(departments));
    set_check_texts(SALES_GROUP, BUDGET_SALESPERSON, "1", program.salesperson_range);
    set_check_texts(SALES_GROUP, BUDGET_DEPARTMENT, "1", program.department_range);
    set_check_texts(TAX_GROUP, BUDGET_DEPARTMENT, "1", program.department_range);
    show_capacity(departments, BACKGROUND_GROUP, 1, program.department_capacity,
                  sizeof program.department_capacity);
    show_capacity(salespersons, BACKGROUND_GROUP, 2, program.salesperson_capacity,
                  sizeof program.salesperson_capacity);
}

void take_amount_decimals() {
    int32_t header = 0;
    if (record_op(RECORD_HEADER, &header, master.files.customer, OP_GET) == RC_OK)
        program.decimals = static_cast<uint8_t>(
            numeric_field(RECORD_HEADER, CONTROL_AMOUNT_DECIMALS, master.files.customer));
}

}  // namespace

int16_t KVAR03() {
    reset_program();
    open_program_files();
    start_chain_master(master);
    take_amount_decimals();
    set_up_ranges();
    bind_variable(VARIABLE_SCREEN, CHARACTER_GROUP, 1, program.character);
    run_action_loop(ACTIONS, master.sure);
}

}  // namespace kv
