#include "maintenance/customer_master.h"

#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "maintenance/maintenance.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.02", "Customer Master", 1};

constexpr int16_t PLACE_CUSTOMER_MASTER = 121;

constexpr int16_t SALESPERSON_FILE = 9;

// Form groups of the program's screen format.
enum : int {
    NUMBER_GROUP = 2,  // variable 1: the key text of access key 1, and the number of a new customer
    NAME_GROUP = 3,    // variable 1: the key text of access key 2
    TELEPHONE_GROUP = 4,  // variable 1: the key text of access key 3
    CAPACITY_GROUP = 7,
    CODES_GROUP = 10,  // its first four entry fields are the codes, fields 40 to 43
};
constexpr int CAPACITY_VARIABLE = 1;

constexpr int KEY_GROUPS[ACCESS_KEYS] = {NUMBER_GROUP, NAME_GROUP, TELEPHONE_GROUP};
constexpr int NUMBER_CHARS = 6;
constexpr int NUMBER_BUFFER_BYTES = 12;

constexpr int SHOWN_GROUPS[] = {8, 9, 10, 11, 12};
constexpr int BLANKED_GROUPS[] = {NUMBER_GROUP, 8, 9, 10, 11, 12};

GroupCheck codes_check();

// Groups 8 to 12 in the order they are entered; the codes of group 10 are checked after it.
constexpr DataGroup CUSTOMER_GROUPS[] = {
    {8, nullptr}, {12, nullptr}, {9, nullptr}, {CODES_GROUP, codes_check}, {11, nullptr},
};

// A customer field whose non-zero value refuses or warns about a deletion.
struct DeleteRule {
    uint16_t field;
    int16_t message;
};
constexpr DeleteRule DELETE_REFUSALS[] = {
    {CUSTOMER_FIRST_OPEN_ITEM, 156},
    {CUSTOMER_FIRST_BUDGET, 157},
    {CUSTOMER_FIRST_SHIP_TO, 158},
};
// Only the first warning that applies is shown.
constexpr DeleteRule DELETE_WARNINGS[] = {
    {CUSTOMER_UNAPPLIED_CREDIT, 159},
    {CUSTOMER_FINANCE_CHARGES, 160},
};

// What the program keeps for the whole of its run.
struct CustomerMaster {
    CustomerFiles files;
    int16_t salesperson = -1;
    int16_t tax = -1;
    SureMode sure;
    KeySelection selection;
    char number[NUMBER_BUFFER_BYTES] = {};  // the customer number being added
    char capacity_text[16] = {};            // the salesperson capacity and ")"
};

CustomerMaster program;

void reset_program() {
    program = CustomerMaster{};
    KeySelection& selection = program.selection;
    select_customers_by_keys(selection, program.files, KEY_GROUPS);
    selection.read_op = OP_GET_NOWAIT;
    selection.shown_groups = SHOWN_GROUPS;
}

GroupCheck codes_check() {
    const int16_t position = codes_unique(program.files.customer);
    return position == 0 ? GroupCheck{} : GroupCheck{MSG_CODES_REPEATED, position};
}

// --- start-up ---------------------------------------------------------------------------------

void open_program_files() {
    OpenRequest files[CUSTOMER_FILE_REQUESTS + 2] = {};
    request_customer_files(program.files, files);
    files[CUSTOMER_FILE_REQUESTS] = {SALESPERSON_FILE, 0, 0, &program.salesperson};
    start_form_program(IDENTITY, files);
    open_tax_file(&program.tax);
}

// The highest salesperson number, followed by ")", in group 7.
void show_salesperson_capacity() {
    int32_t capacity = 0;
    file_capacity(program.salesperson, &capacity);
    show_capacity(capacity, CAPACITY_GROUP, CAPACITY_VARIABLE, program.capacity_text,
                  sizeof program.capacity_text);
}

// --- Add ---------------------------------------------------------------------------------------

// Looks the number up in the index of access key 1: 0 when no customer has it, else the message
// to show (100 when the number is taken, the search's error otherwise).
int16_t number_in_use(const char* number) {
    const int32_t found = find_customer(number, program.files.by_number);
    if (found == -RC_KEY_NOT_FOUND) return 0;
    return found > 0 ? int16_t{MSG_CUSTOMER_TAKEN} : static_cast<int16_t>(-found);
}

// The number of a new customer, stored in field 18 of the cleared record buffer; 0, 45 when
// the user backed out of it, or the message shown for a number that cannot be added.
int16_t enter_new_number() {
    AccessKey& by_number = program.selection.keys[0];
    std::memset(by_number.saved, 0, sizeof by_number.saved);
    bind_variable(VARIABLE_SCREEN, NUMBER_GROUP, 1, by_number.saved);
    int16_t position = FORM_START;
    const int16_t entered = enter_form(NUMBER_GROUP, 0, &position);
    if (entered != 0) return entered;
    clear_record_buffer(RECORD_DATA, program.files.customer);
    const char* typed = reinterpret_cast<const char*>(by_number.saved);
    if (is_blank(typed)) return show_message(PLACE_CUSTOMER_MASTER, MSG_INVALID_ENTRY, "");
    format_to_buffer(program.number, "%s", typed);
    put_field(RECORD_DATA, CUSTOMER_NUMBER, program.number, program.files.customer);
    return show_message(PLACE_CUSTOMER_MASTER, number_in_use(program.number), "");
}

// Adds the customer in the record buffer unless its number was taken meanwhile. Adds are
// serialised by record 0 of the salesperson file, then record 0 of the customer file.
void write_new_customer() {
    text_field(RECORD_DATA, CUSTOMER_NUMBER, program.files.customer, program.number,
               sizeof program.number);
    int16_t rc = lock_file_header(program.salesperson);
    if (rc != RC_OK) {
        show_message(PLACE_CUSTOMER_MASTER, rc, file_name_text(program.salesperson));
        return;
    }
    rc = lock_file_header(program.files.customer);
    if (rc != RC_OK) {
        unlock_record(0, program.salesperson);
        show_message(PLACE_CUSTOMER_MASTER, rc, file_name_text(program.files.customer));
        return;
    }
    const int16_t in_use = number_in_use(program.number);
    if (in_use != 0) {
        unlock_record(0, program.files.customer);
        unlock_record(0, program.salesperson);
        show_message(PLACE_CUSTOMER_MASTER, in_use, "");
        return;
    }
    int32_t record = 0;
    // The add releases record 0 of the customer file, whatever its outcome.
    if (record_op(RECORD_DATA, &record, program.files.customer, OP_ADD) == RC_OK)
        program.selection.record = record;
    unlock_record(0, program.salesperson);
}

void add_customers() {
    for (;;) {
        const int16_t rc = enter_new_number();
        if (rc == RC_BACKED_OUT) break;
        if (rc != 0) continue;
        if (enter_data_groups(CUSTOMER_GROUPS, program.sure) != 0) continue;
        write_new_customer();
        blank_groups();
    }
    blank_groups();
}

// --- Change, View, Delete ------------------------------------------------------------------------

void release_selected() { unlock_record(program.selection.record, program.files.customer); }

void change_customers() {
    clear_key_entry(program.selection);
    for (;;) {
        clear_record_buffer(RECORD_DATA, program.files.customer);
        if (select_record(program.selection, true) != 0) break;
        if (enter_data_groups(CUSTOMER_GROUPS, program.sure) != 0) {
            release_selected();
            continue;
        }
        record_op(RECORD_DATA, &program.selection.record, program.files.customer, OP_PUT);
        release_selected();
        blank_groups();
    }
    blank_groups();
}

void view_customers() {
    clear_key_entry(program.selection);
    while (select_record(program.selection, false) == 0) {
    }
    blank_groups();
}

bool field_set(const DeleteRule& rule) {
    return numeric_field(RECORD_DATA, rule.field, program.files.customer) != 0;
}

// The message refusing the deletion of the selected customer, or 0.
int16_t deletion_refusal() {
    for (const DeleteRule& rule : DELETE_REFUSALS)
        if (field_set(rule)) return rule.message;
    return 0;
}

void warn_before_deletion() {
    for (const DeleteRule& rule : DELETE_WARNINGS) {
        if (field_set(rule)) {
            show_message(PLACE_CUSTOMER_MASTER, rule.message, "");
            return;
        }
    }
}

void delete_customers() {
    clear_key_entry(program.selection);
    for (;;) {
        if (select_record(program.selection, true) != 0) break;
        const int16_t refusal = deletion_refusal();
        if (refusal != 0) {
            show_message(PLACE_CUSTOMER_MASTER, refusal, "");
            release_selected();
            continue;
        }
        warn_before_deletion();
        if (!write_confirmed(program.sure)) {
            release_selected();
            continue;
        }
        // The deletion releases the record; only a failed one may leave it locked.
        if (record_op(RECORD_DATA, &program.selection.record, program.files.customer, OP_DELETE) != 0)
            release_selected();
        blank_groups();
    }
    blank_groups();
}

constexpr MaintenanceActions ACTIONS{add_customers, change_customers, delete_customers,
                                     view_customers, true};

}  // namespace

int16_t KVAR01() {
    reset_program();
    open_program_files();
    toggle_sure(program.sure);
    set_up_control_record(program.files.customer);
    show_salesperson_capacity();
    apply_control_decimals(program.files.customer);
    clear_saved_keys(program.selection);
    run_action_loop(ACTIONS, program.sure);
}

int32_t find_customer(const char* number, int16_t by_number) {
    uint8_t key[INDEX_KEY_MAX] = {};
    format_to_buffer(reinterpret_cast<char*>(key), sizeof key, "%-*.*s", NUMBER_CHARS,
                     NUMBER_CHARS, number);
    return find_key(key, NUMBER_CHARS, KEY_PREFIX, by_number);
}

int16_t codes_unique(int16_t customer_file) {
    double codes[CUSTOMER_CODES + 1] = {};  // positions 1 to 4
    for (int i = 1; i <= CUSTOMER_CODES; ++i)
        codes[i] = numeric_field(RECORD_DATA, static_cast<uint16_t>(CUSTOMER_FIRST_CODE + i - 1),
                                 customer_file);
    for (int j = CUSTOMER_CODES; j >= 2; --j)
        for (int i = j - 1; i >= 1; --i)
            if (codes[j] == codes[i] && codes[j] != 0) return static_cast<int16_t>(j);
    return 0;
}

void blank_groups() { blank_group_list(BLANKED_GROUPS); }

}  // namespace kv
