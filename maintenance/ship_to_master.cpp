#include "maintenance/ship_to_master.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "maintenance/chain_master.h"
#include "maintenance/chain_page.h"
#include "maintenance/customer_master.h"
#include "maintenance/maintenance.h"
#include "maintenance/record_chain.h"
#include "records/field_access.h"
#include "records/record_chains.h"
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

constexpr ProgramIdentity IDENTITY{"KVAR", "02.01", "Ship-To Master", 2};

constexpr int16_t PLACE_SHIP_TO_MASTER = 122;

constexpr int16_t SHIP_TO_FILE = 15;

// Fields of the ship-to record (file 15, record type 2) besides the chain's links.
enum : uint16_t {
    SHIP_TO_NUMBER = 153,
    SHIP_TO_NAME = 19,
    SHIP_TO_FIRST_CODE = 154,  // fields 154 to 157
    SHIP_VIA = 44,             // the customer's field of the same number is its default
    FREIGHT_ZONE = 58,         // likewise
};
constexpr int SHIP_TO_CODES = 4;

// Form groups of the program's screen format besides those of every chain master.
enum : int {
    ADDRESS_GROUP = 8,
    NUMBER_GROUP = 12,
    CODES_GROUP = 13,
    SHIPPING_GROUP = 14,
};
constexpr int PAGE_LINES = 14;

constexpr int DETAIL_GROUPS[] = {ADDRESS_GROUP, CODES_GROUP, SHIPPING_GROUP};
constexpr int DETAIL_AND_LINE_GROUPS[] = {LINE_NUMBER_GROUP, ADDRESS_GROUP, CODES_GROUP,
                                          SHIPPING_GROUP};
// Blanked with the page when the customer is given up.
constexpr int PAGE_GROUPS[] = {LINE_GROUP, LINE_NUMBER_GROUP, ADDRESS_GROUP, CODES_GROUP,
                               SHIPPING_GROUP};

GroupCheck codes_check();
constexpr DataGroup SHIP_TO_GROUPS[] = {
    {ADDRESS_GROUP, nullptr}, {CODES_GROUP, codes_check}, {SHIPPING_GROUP, nullptr}};

// The ship-to values as the user enters them; the numbers are held as floating values for entry
// and stored as one byte, truncated.
struct ShipToValues {
    double number = 0;
    char name[31] = {};
    char address_1[26] = {};
    char address_2[26] = {};
    char city_state[26] = {};
    char zip_code[11] = {};
    double codes[SHIP_TO_CODES] = {};
    char ship_via[256] = {};  // field 44 in whatever working form the dictionary gives it
    double freight_zone = 0;
};

struct ShipToMaster {
    int16_t tax = -1;
    ShipToValues values;
    uint8_t old_number = 0;
};

ChainMaster master;  // the ship-to file is its members' file
ShipToMaster program;

struct TextValue {
    uint16_t field;
    char* text;
    size_t size;
};
struct NumberValue {
    uint16_t field;
    double* value;
};

const TextValue ADDRESS_VALUES[] = {
    {SHIP_TO_NAME, program.values.name, sizeof program.values.name},
    {20, program.values.address_1, sizeof program.values.address_1},
    {21, program.values.address_2, sizeof program.values.address_2},
    {22, program.values.city_state, sizeof program.values.city_state},
    {23, program.values.zip_code, sizeof program.values.zip_code},
};
const NumberValue NUMBER_VALUES[] = {
    {SHIP_TO_NUMBER, &program.values.number},
    {SHIP_TO_FIRST_CODE, &program.values.codes[0]},
    {SHIP_TO_FIRST_CODE + 1, &program.values.codes[1]},
    {SHIP_TO_FIRST_CODE + 2, &program.values.codes[2]},
    {SHIP_TO_FIRST_CODE + 3, &program.values.codes[3]},
    {FREIGHT_ZONE, &program.values.freight_zone},
};

uint8_t entered_number() { return static_cast<uint8_t>(program.values.number); }

// --- moving values between the buffers and the ship-to record ----------------------------------

void take_line() {
    ShipToValues& values = program.values;
    values.number = numeric_field(RECORD_DATA, SHIP_TO_NUMBER, master.members);
    text_field(RECORD_DATA, SHIP_TO_NAME, master.members, values.name, sizeof values.name);
}

void take_ship_to() {
    for (const TextValue& value : ADDRESS_VALUES)
        text_field(RECORD_DATA, value.field, master.members, value.text, value.size);
    for (const NumberValue& value : NUMBER_VALUES)
        *value.value = numeric_field(RECORD_DATA, value.field, master.members);
    get_field(RECORD_DATA, SHIP_VIA, program.values.ship_via, master.members);
}

// The entered values and the owner into the ship-to record buffer; the links stay as they are.
void put_ship_to() {
    for (const TextValue& value : ADDRESS_VALUES)
        put_field(RECORD_DATA, value.field, value.text, master.members);
    for (const NumberValue& value : NUMBER_VALUES)
        put_numeric_field(RECORD_DATA, value.field, *value.value, master.members);
    put_field(RECORD_DATA, SHIP_VIA, program.values.ship_via, master.members);
    put_numeric_field(RECORD_DATA, SHIP_TO_CHAIN.owner_field, master.selection.record,
                      master.members);
}

// A new ship-to's values: blank address lines, and the customer's codes and shipping.
void take_customer_defaults() {
    ShipToValues& values = program.values;
    for (const TextValue& value : ADDRESS_VALUES) value.text[0] = '\0';
    for (int i = 0; i < SHIP_TO_CODES; ++i)
        values.codes[i] = numeric_field(
            RECORD_DATA, static_cast<uint16_t>(CUSTOMER_FIRST_CODE + i), master.files.customer);
    get_field(RECORD_DATA, SHIP_VIA, values.ship_via, master.files.customer);
    values.number = 0;
}

GroupCheck codes_check() {
    const int16_t position = ship_to_codes_unique(program.values.codes);
    return position == 0 ? GroupCheck{} : GroupCheck{MSG_CODES_REPEATED, position};
}

// --- the customer and its page -------------------------------------------------------------------

void store_ends() { store_customer_chain_ends(master); }

int show_page(int start) { return show_master_page(master, start); }

int16_t read_ship_to(int32_t record) {
    return record_op(RECORD_DATA, &record, master.members, OP_GET);
}

// Reads the ship-to of the line into the buffers and shows it; 0 or the read's failure.
int16_t show_ship_to_of_line(int line) {
    const int16_t rc = read_ship_to(page_member(master.page, line));
    if (rc != RC_OK) return rc;
    take_ship_to();
    show_groups(DETAIL_GROUPS);
    return RC_OK;
}

// --- Add -----------------------------------------------------------------------------------------

// The number of a new ship-to, not yet used by the customer; false when the user backed out.
bool enter_new_number() {
    int16_t position = FORM_START;
    for (;;) {
        if (enter_form(NUMBER_GROUP, 0, &position) != 0) return false;
        if (!find_chain_place(master.chain, SHIP_TO_NUMBER, entered_number())) return true;
        show_message(PLACE_SHIP_TO_MASTER, MSG_ALREADY_IN_USE, "");
        position = FORM_START;
    }
}

void write_new_ship_to() {
    clear_record_buffer(RECORD_DATA, master.members);
    put_ship_to();
    put_numeric_field(RECORD_DATA, SHIP_TO_CHAIN.next_field, 0, master.members);
    put_numeric_field(RECORD_DATA, SHIP_TO_CHAIN.previous_field, 0, master.members);
    if (link_chain_record(master.chain, true) == RC_OK) store_ends();
    show_page(1);
    blank_group_list(DETAIL_GROUPS);
}

// Ship-tos of the selected customer, one after the other, until the user backs out of the number.
void add_to_customer() {
    for (;;) {
        take_customer_defaults();
        show_group(CODES_GROUP, 0);
        if (!enter_new_number()) return;
        if (enter_data_groups(SHIP_TO_GROUPS, master.sure) != 0) continue;
        write_new_ship_to();
    }
}

// The customer's freight zone shown, then its ship-tos added.
void add_to_customer_shipping() {
    program.values.freight_zone = numeric_field(RECORD_DATA, FREIGHT_ZONE, master.files.customer);
    show_group(SHIPPING_GROUP, 0);
    add_to_customer();
}

// --- Change --------------------------------------------------------------------------------------

// The ship-to's number, changed or not, not used by another of the customer's ship-tos; false
// when the user backed out.
bool enter_changed_number() {
    int16_t position = FORM_START;
    for (;;) {
        if (enter_form(NUMBER_GROUP, 0, &position) != 0) return false;
        const uint8_t number = entered_number();
        if (number == program.old_number ||
            !find_chain_place(master.chain, SHIP_TO_NUMBER, number))
            return true;
        program.values.number = program.old_number;
        show_message(PLACE_SHIP_TO_MASTER, MSG_ALREADY_IN_USE, "");
        position = FORM_START;
    }
}

// Rewrites the ship-to of the line under its own lock; a new number moves it to its place in the
// chain, and the page then starts at it.
void write_changed_ship_to(int line) {
    RecordChain& chain = master.chain;
    chain.current = page_member(master.page, line);
    const int16_t locked = lock_record_waiting(chain.current, master.members);
    if (locked != RC_OK) {
        show_message(PLACE_SHIP_TO_MASTER, locked, file_name_text(master.members));
        return;
    }
    const bool read = read_ship_to(chain.current) == RC_OK;
    const bool moved = read && entered_number() != program.old_number;
    if (read) {
        put_ship_to();
        if (!moved) record_op(RECORD_DATA, &chain.current, master.members, OP_PUT);
        else if (move_chain_record(chain, SHIP_TO_NUMBER) == RC_OK) store_ends();
    }
    unlock_record(chain.current, master.members);
    if (moved) show_chain_page_at(master.page, chain, chain.current);
    else show_page(line);
}

// Changes ship-tos of the selected customer by line number until the user backs out of it.
void change_customer_ship_tos() {
    for (;;) {
        const int line = enter_master_line(master, false);
        if (line == PAGE_LINE_BACKED_OUT) return;
        if (show_ship_to_of_line(line) != RC_OK) continue;
        program.old_number = entered_number();
        for (;;) {
            if (!enter_changed_number()) {
                restart_master_page(master);
                break;
            }
            if (enter_data_groups(SHIP_TO_GROUPS, master.sure) != 0) continue;
            write_changed_ship_to(line);
            blank_group_list(DETAIL_AND_LINE_GROUPS);
            break;
        }
    }
}

// --- Delete --------------------------------------------------------------------------------------

// Deletes every ship-to of the customer after "ARE YOU SURE", whatever sure mode; true when done.
bool delete_all_ship_tos() {
    if (ask_sure() != 1) return false;
    delete_chain(master.chain);
    store_ends();
    return true;
}

// --- the action loop -----------------------------------------------------------------------------

constexpr MaintenanceActions ACTIONS =
    chain_actions<master, add_to_customer_shipping, change_customer_ship_tos>(false);

const ChainMasterParts PARTS{
    .links = SHIP_TO_CHAIN,
    .place = PLACE_SHIP_TO_MASTER,
    .page_lines = PAGE_LINES,
    .page_groups = PAGE_GROUPS,
    .member_and_line_groups = DETAIL_AND_LINE_GROUPS,
    .show_member_of_line = show_ship_to_of_line,
    .delete_all = delete_all_ship_tos,
};

// --- start-up ------------------------------------------------------------------------------------

void reset_program() {
    program = ShipToMaster{};
    reset_chain_master(master, PARTS);
    KeySelection& selection = master.selection;
    selection.read_op = OP_GET;
    selection.pick_names_key = false;
    selection.miss_clears_suffix = false;
    master.page.order_field = SHIP_TO_NUMBER;
    master.page.take_line = take_line;
}

void open_program_files() {
    OpenRequest files[CUSTOMER_FILE_REQUESTS + 2] = {};
    request_customer_files(master.files, files);
    files[CUSTOMER_FILE_REQUESTS] = {SHIP_TO_FILE, 0, 0, &master.members};
    start_form_program(IDENTITY, files);
    open_tax_file(&program.tax);
}

void bind_values() {
    ShipToValues& values = program.values;
    const struct {
        int group;
        uint16_t variable;
        void* buffer;
    } bindings[] = {
        {LINE_GROUP, SHIP_TO_NUMBER, &values.number},
        {LINE_GROUP, SHIP_TO_NAME, values.name},
        {ADDRESS_GROUP, SHIP_TO_NUMBER, &values.number},
        {ADDRESS_GROUP, SHIP_TO_NAME, values.name},
        {ADDRESS_GROUP, 20, values.address_1},
        {ADDRESS_GROUP, 21, values.address_2},
        {ADDRESS_GROUP, 22, values.city_state},
        {ADDRESS_GROUP, 23, values.zip_code},
        {CODES_GROUP, SHIP_TO_FIRST_CODE, &values.codes[0]},
        {CODES_GROUP, SHIP_TO_FIRST_CODE + 1, &values.codes[1]},
        {CODES_GROUP, SHIP_TO_FIRST_CODE + 2, &values.codes[2]},
        {CODES_GROUP, SHIP_TO_FIRST_CODE + 3, &values.codes[3]},
        {SHIPPING_GROUP, SHIP_VIA, values.ship_via},
        {SHIPPING_GROUP, FREIGHT_ZONE, &values.freight_zone},
        {NUMBER_GROUP, 1, &values.number},
    };
    for (const auto& binding : bindings)
        bind_variable(VARIABLE_SCREEN, binding.group, binding.variable, binding.buffer);
}

}  // namespace

int16_t KVAR02() {
    reset_program();
    open_program_files();
    start_chain_master(master);
    bind_values();
    run_action_loop(ACTIONS, master.sure);
}

int16_t ship_to_codes_unique(const double (&codes)[4]) {
    for (int i = 0; i < SHIP_TO_CODES; ++i)
        for (int j = i + 1; j < SHIP_TO_CODES; ++j)
            if (codes[i] != 0 && codes[j] != 0 && codes[i] == codes[j])
                return static_cast<int16_t>(j + 1);
    return 0;
}

}  // namespace kv
