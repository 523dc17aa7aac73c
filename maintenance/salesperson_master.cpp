#include "maintenance/salesperson_master.h"

#include <cstdlib>
#include <cstring>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "frame/company_files.h"
#include "maintenance/budget_posting.h"
#include "maintenance/chain_page.h"
#include "maintenance/maintenance.h"
#include "maintenance/numbered_records.h"
#include "maintenance/record_chain.h"
#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/menus.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.00", "Salesperson Master", 4};

constexpr int16_t PLACE_SALESPERSON_MASTER = 126;

enum : int16_t {
    CUSTOMER_FILE = 1,
    SALESPERSON_FILE = 9,
    RATE_FILE = 10,
};

// Form groups of the program's screen format.
enum : int {
    NUMBER_GROUP = 2,       // variable 1: the salesperson number
    CAPACITY_GROUP = 3,     // variable 1: the highest number, followed by ")"
    SALESPERSON_GROUP = 4,  // its seventh entry field is the method, its eleventh field 103
    FIGURES_GROUP = 5,
    RATE_LINE_GROUP = 6,  // variables 106, 107, 78 of one rate, at lines 1 to 9
    COMMAND_GROUP = 7,    // variable 1: the two-character rate command
    RATE_GROUP = 8,       // variables 106, 107, 78 of the rate being entered
    CODE_GROUP = 12,      // variable 1: the code of a new rate
    LINE_GROUP = 13,      // variable 1: the two-character line number
    RATE_DELETE_GROUP = 14,  // background while rates are deleted
};
constexpr int16_t METHOD_ENTRY = 7;
constexpr int16_t SUPERVISOR_ENTRY = 11;
constexpr int RATE_LINES = 9;
constexpr char NO_RATE_TABLE = 'S';
constexpr int ACTION_ROW = 22;
constexpr int COMMAND_CHARS = 2;

constexpr int SHOWN_GROUPS[] = {SALESPERSON_GROUP, FIGURES_GROUP};
constexpr int BLANKED_GROUPS[] = {NUMBER_GROUP, SALESPERSON_GROUP, FIGURES_GROUP,
                                  COMMAND_GROUP, RATE_GROUP,        LINE_GROUP};
constexpr int RATE_ENTRY_GROUPS[] = {COMMAND_GROUP, RATE_GROUP, CODE_GROUP};

GroupCheck salesperson_check();

constexpr DataGroup SALESPERSON_GROUPS[] = {
    {SALESPERSON_GROUP, salesperson_check},
    {FIGURES_GROUP, nullptr},
};

// The menu action being run; it decides which rate commands are allowed.
enum class Action { add, change, remove, view };

// The values of one rate as the screen enters and shows them.
struct RateValues {
    double code = 0;
    double percent = 0;
    double threshold = 0;
};

// What the program keeps for the whole of its run.
struct SalespersonMaster {
    int16_t customer = -1;
    int16_t salesperson = -1;
    int16_t rates = -1;
    SureMode sure;
    NumberedRecords numbers;
    Action action = Action::add;
    RecordChain chain;
    ChainPage page;
    RateValues rate;
    char capacity_text[16] = {};
    char command[COMMAND_CHARS + 1] = {};
    char line[COMMAND_CHARS + 1] = {};
};

SalespersonMaster program;

constexpr NumberedFile SALESPERSONS{.number_group = NUMBER_GROUP,
                                    .data_file = &program.salesperson,
                                    .missing_message = MSG_NO_SALESPERSON,
                                    .taken_message = MSG_SALESPERSON_TAKEN,
                                    .shown_groups = SHOWN_GROUPS};

void take_rate_values();

void reset_program() {
    program = SalespersonMaster{};
    ChainPage& page = program.page;
    page.lines = RATE_LINES;
    page.line_group = RATE_LINE_GROUP;
    page.order_field = RATE_CODE;
    page.take_line = take_rate_values;
}

int32_t selected() { return program.numbers.record; }

bool has_rate_table() {
    char method[2];
    text_field(RECORD_DATA, SALESPERSON_METHOD, program.salesperson, method, sizeof method);
    return method[0] != NO_RATE_TABLE;
}

GroupCheck salesperson_check() {
    const int16_t file = program.salesperson;
    if (!has_rate_table() && numeric_field(RECORD_DATA, SALESPERSON_FIRST_RATE, file) != 0)
        return {MSG_METHOD_WITH_RATES, METHOD_ENTRY};
    const double supervisor = numeric_field(RECORD_DATA, SALESPERSON_SUPERVISOR, file);
    if (supervisor == selected()) return {MSG_OWN_SUPERVISOR, SUPERVISOR_ENTRY};
    // Overrides are paid up to the salesperson above, who must therefore be on file.
    const bool on_file = supervisor >= 1 && supervisor <= program.numbers.capacity &&
                         record_on_file(static_cast<int32_t>(supervisor), file);
    if (supervisor != 0 && !on_file) return {MSG_INVALID_ENTRY, SUPERVISOR_ENTRY};
    return {};
}

void announce(const char* action) {
    clear_line(ACTION_ROW);
    print_at(ACTION_ROW, 0, ATTR_PROMPT, "%s Selected.", action);
}

const char* action_name(Action action) {
    switch (action) {
    case Action::add:
        return "Add";
    case Action::change:
        return "Change";
    case Action::remove:
        return "Delete";
    case Action::view:
        return "View";
    }
    return "";
}

// --- the rate page -------------------------------------------------------------------------------

// The rate read into the rate buffers that groups 6 and 8 show.
void take_rate_values() {
    const int16_t rates = program.rates;
    program.rate.code = numeric_field(RECORD_DATA, RATE_CODE, rates);
    program.rate.percent = numeric_field(RECORD_DATA, RATE_PERCENT, rates);
    program.rate.threshold = numeric_field(RECORD_DATA, RATE_THRESHOLD, rates);
}

// The selected salesperson's rates from line 1.
void show_rates_of_selected() {
    take_chain_ends(program.chain, RATE_CHAIN, program.salesperson);
    show_chain_page(program.page, program.chain, 1, false);
}

// The rate chain's ends into the salesperson, rewritten.
int16_t store_rate_ends() {
    return store_chain_ends(program.chain, RATE_CHAIN, program.salesperson, selected());
}

void blank_salesperson_screen() {
    blank_group_list(BLANKED_GROUPS);
    clear_chain_page(program.page);
    program.chain = chain_on(program.rates, RATE_CHAIN);
}

bool page_empty() { return page_member(program.page, 1) == 0; }

// --- one rate ------------------------------------------------------------------------------------

// The rates of the chain nearest below and above `code` whose thresholds take part in the
// table; the walk ends at a read failure or after as many rates as the file holds.
struct ThresholdNeighbours {
    double below = 0;  // 0: none
    double above = 0;
};

ThresholdNeighbours threshold_neighbours(const RecordChain& chain, uint8_t code) {
    ThresholdNeighbours found;
    ChainWalk walk;
    start_chain_walk(&walk, chain.handle, chain.next_field, chain.first);
    while (next_chain_member(&walk) > 0) {
        const auto its_code =
            static_cast<uint8_t>(numeric_field(RECORD_DATA, RATE_CODE, chain.handle));
        const double threshold = numeric_field(RECORD_DATA, RATE_THRESHOLD, chain.handle);
        if (threshold != 0 && its_code < code) found.below = threshold;
        if (threshold != 0 && its_code > code && found.above == 0) found.above = threshold;
    }
    return found;
}

int line_number() { return std::atoi(program.line); }

bool command_has(char letter) {
    return program.command[0] == letter || program.command[1] == letter;
}

// Enters a group of the rate mode from `position`; 0 or 45.
int16_t enter_rate_group(int group, int16_t position = FORM_START) {
    return enter_form(group, 0, &position) == 0 ? 0 : RC_BACKED_OUT;
}

// Group 8 until its threshold keeps the table in order and, with sure mode on, the user says
// Y; 45 when the user backed out of it.
int16_t enter_rate_values() {
    int16_t position = FORM_START;
    for (;;) {
        if (enter_form(RATE_GROUP, 0, &position) != 0) return RC_BACKED_OUT;
        const auto code = static_cast<uint8_t>(program.rate.code);
        if (program.rate.threshold != 0 &&
            rate_threshold_conflict(program.chain, code, program.rate.threshold)) {
            show_message(PLACE_SALESPERSON_MASTER, MSG_INVALID_ENTRY, "");
            position = FORM_START;
            continue;
        }
        if (write_confirmed(program.sure)) return 0;
        position = FORM_FROM_LAST;
    }
}

void put_rate_values() {
    const int16_t rates = program.rates;
    put_numeric_field(RECORD_DATA, RATE_CODE, program.rate.code, rates);
    put_numeric_field(RECORD_DATA, RATE_PERCENT, program.rate.percent, rates);
    put_numeric_field(RECORD_DATA, RATE_THRESHOLD, program.rate.threshold, rates);
}

// No rate can be added when the rate file's slots are all in use: message 31 names the file.
bool rate_file_has_room() {
    if (free_records(program.rates) > 0) return true;
    show_message(PLACE_SALESPERSON_MASTER, RC_FILE_FULL, file_name_text(program.rates));
    return false;
}

// A new rate linked in at the place of its code, and the salesperson's ends rewritten.
void write_new_rate() {
    const int16_t rates = program.rates;
    clear_record_buffer(RECORD_DATA, rates);
    put_numeric_field(RECORD_DATA, RATE_OWNER, selected(), rates);
    put_rate_values();
    put_numeric_field(RECORD_DATA, RATE_NEXT, 0, rates);
    put_numeric_field(RECORD_DATA, RATE_PREVIOUS, 0, rates);
    if (link_chain_record(program.chain, true) == RC_OK) store_rate_ends();
    show_chain_page(program.page, program.chain, 1, true);
}

void add_rate() {
    announce("Add");
    for (;;) {
        program.rate = RateValues{};
        clear_record_buffer(RECORD_DATA, program.rates);
        if (enter_rate_group(CODE_GROUP) != 0) break;
        const auto code = static_cast<uint8_t>(program.rate.code);
        if (find_rate_place(program.chain, code)) {
            show_message(PLACE_SALESPERSON_MASTER, MSG_ALREADY_IN_USE, "");
            continue;
        }
        if (enter_rate_values() != 0) {
            blank_group(RATE_GROUP, 0);
            blank_group(CODE_GROUP, 0);
            return;
        }
        // The entry walked the chain: the place is found again for the write.
        find_rate_place(program.chain, code);
        if (rate_file_has_room()) write_new_rate();
        return;
    }
    blank_group_list(RATE_ENTRY_GROUPS);
}

// Asks for the line number of a rate on the page until the user backs out; the rate read, or
// 0 when the user backed out.
int32_t enter_rate_line() {
    for (;;) {
        std::memset(program.line, 0, sizeof program.line);
        if (enter_rate_group(-LINE_GROUP) != 0) return 0;
        const int32_t member = page_member(program.page, line_number());
        int32_t record = member;
        if (member != 0 && record_op(RECORD_DATA, &record, program.rates, OP_GET) == RC_OK) {
            take_rate_values();
            show_group(RATE_GROUP, 0);
            return member;
        }
        if (member == 0) show_message(PLACE_SALESPERSON_MASTER, MSG_INVALID_ENTRY, "");
    }
}

// The rate's values rewritten under its own lock; it keeps its place in the chain.
void rewrite_rate(int32_t member) {
    const int16_t rates = program.rates;
    if (lock_record_waiting(member, rates) != RC_OK) return;
    int32_t record = member;
    if (record_op(RECORD_DATA, &record, rates, OP_GET) == RC_OK) {
        put_rate_values();
        record_op(RECORD_DATA, &record, rates, OP_PUT);
    }
    unlock_record(member, rates);
    store_rate_ends();
}

void change_rates() {
    announce("Change");
    for (;;) {
        const int32_t member = enter_rate_line();
        if (member == 0) break;
        if (enter_rate_values() != 0) continue;
        rewrite_rate(member);
        show_chain_page(program.page, program.chain, line_number(), false);
    }
    blank_group(RATE_GROUP, 0);
}

void restore_after_rate_delete() {
    clear_line(ACTION_ROW);
    clear_group_area(RATE_DELETE_GROUP);
    draw_group(1);
    blank_group(RATE_GROUP, 0);
}

void delete_all_rates() {
    delete_chain(program.chain);
    store_rate_ends();
    clear_chain_page(program.page);
    show_chain_page(program.page, program.chain, 1, false);
}

// Deletes the rate on the page's line; the lines below move up.
void delete_rate_on_line(int32_t member, int line) {
    program.chain.current = member;
    if (unlink_chain_record(program.chain) != RC_OK) return;
    store_rate_ends();
    ChainPage& page = program.page;
    close_page_gap(page, program.chain, line);
    // A page whose only rate went shows from where the next page starts.
    if (page_member(page, 1) == 0) page.table[1] = page.table[RATE_LINES + 1];
    show_chain_page(page, program.chain, line, false);
}

void delete_rates() {
    const int16_t refused = authorize_company(ctx.app_code, ctx.company_code, AUTH_DELETE);
    if (refused != 0) {
        show_message(PLACE_SALESPERSON_MASTER, RC_AUTHORIZATION_REFUSED, "");
        return;
    }
    announce("Delete");
    draw_group(RATE_DELETE_GROUP);
    while (!page_empty()) {
        std::memset(program.line, 0, sizeof program.line);
        if (enter_rate_group(-LINE_GROUP) != 0) break;
        if (program.line[0] == 'A' || program.line[1] == 'A') {
            if (!write_confirmed(program.sure)) continue;
            delete_all_rates();
            break;
        }
        const int line = line_number();
        const int32_t member = page_member(program.page, line);
        int32_t record = member;
        if (member == 0 || record_op(RECORD_DATA, &record, program.rates, OP_GET) != RC_OK) {
            if (member == 0) show_message(PLACE_SALESPERSON_MASTER, MSG_INVALID_ENTRY, "");
            continue;
        }
        take_rate_values();
        show_group(RATE_GROUP, 0);
        if (write_confirmed(program.sure)) delete_rate_on_line(member, line);
        blank_group(RATE_GROUP, 0);
    }
    restore_after_rate_delete();
}

// --- the rate commands ---------------------------------------------------------------------------

// What a rate command does under the current action: runs it, or the message refusing it.
int16_t rate_command_refusal(char letter) {
    const bool maintaining = program.action == Action::add || program.action == Action::change;
    switch (letter) {
    case 'A':
        return maintaining ? 0 : MSG_NO_RATE_ADD;
    case 'C':
        if (maintaining && page_empty()) return MSG_NOTHING_TO_WORK_ON;
        return program.action == Action::change ? 0 : MSG_NO_RATE_CHANGE;
    case 'D':
        if (maintaining && page_empty()) return MSG_NOTHING_TO_WORK_ON;
        if (program.action == Action::change) return 0;
        // In View the refusal of the Delete authorization shows instead of the action's own.
        if (program.action == Action::view) {
            const int16_t rc = authorize_company(ctx.app_code, ctx.company_code, AUTH_DELETE);
            if (rc != 0) return rc;
        }
        return MSG_NO_RATE_DELETE;
    default:
        return MSG_INVALID_ENTRY;
    }
}

void run_rate_command() {
    if (command_has('R')) {
        if (program.action != Action::view) announce("Roll");
        show_chain_page(program.page, program.chain, 0, false);
        return;
    }
    const char letter = program.command[0];
    const int16_t refusal = rate_command_refusal(letter);
    if (refusal != 0) {
        show_message(PLACE_SALESPERSON_MASTER, refusal, "");
        return;
    }
    if (letter == 'A') add_rate();
    else if (letter == 'C') change_rates();
    else delete_rates();
}

// The rate commands of the selected salesperson until the user backs out of the command.
void rate_commands() {
    for (;;) {
        std::memset(program.command, 0, sizeof program.command);
        if (enter_rate_group(COMMAND_GROUP) != 0) break;
        run_rate_command();
    }
    blank_group(COMMAND_GROUP, 0);
    if (program.action != Action::view) announce(action_name(program.action));
}

// --- the actions ---------------------------------------------------------------------------------

// Writes the salesperson entered into its slot; then, unless its method is "S", its rate table
// is maintained.
void write_salesperson() {
    if (program.action == Action::add) {
        put_numeric_field(RECORD_DATA, SALESPERSON_FIRST_RATE, 0, program.salesperson);
        put_numeric_field(RECORD_DATA, SALESPERSON_LAST_RATE, 0, program.salesperson);
    }
    if (write_numbered_record(selected(), program.salesperson) != RC_OK || !has_rate_table())
        return;
    take_chain_ends(program.chain, RATE_CHAIN, program.salesperson);
    rate_commands();
}

void maintain_salespersons(Action action, NumberUse use) {
    program.action = action;
    while (select_numbered_record(program.numbers, use) == 0) {
        if (action == Action::change) show_rates_of_selected();
        if (enter_data_groups(SALESPERSON_GROUPS, program.sure) == 0) write_salesperson();
        release_numbered_record(program.numbers);
        blank_salesperson_screen();
    }
    blank_salesperson_screen();
}

void add_salespersons() { maintain_salespersons(Action::add, NumberUse::add); }
void change_salespersons() { maintain_salespersons(Action::change, NumberUse::change); }

void view_salespersons() {
    program.action = Action::view;
    while (select_numbered_record(program.numbers, NumberUse::view) == 0) {
        show_rates_of_selected();
        rate_commands();
        blank_salesperson_screen();
    }
    blank_salesperson_screen();
}

// The question is asked whatever sure mode says: the rates go with the salesperson. A rate
// chain that cannot be deleted whole keeps the salesperson, with the rates not reached.
void delete_selected() {
    if (ask_sure() != 1) {
        release_numbered_record(program.numbers);
        return;
    }
    if (delete_chain(program.chain) != RC_OK) {
        store_rate_ends();
        release_numbered_record(program.numbers);
        return;
    }
    delete_numbered_record(program.numbers);
}

void delete_salespersons() {
    program.action = Action::remove;
    while (select_numbered_record(program.numbers, NumberUse::remove) == 0) {
        show_rates_of_selected();
        delete_selected();
        blank_salesperson_screen();
    }
    blank_salesperson_screen();
}

constexpr MaintenanceActions ACTIONS{add_salespersons, change_salespersons, delete_salespersons,
                                     view_salespersons, true};

// --- start-up ---------------------------------------------------------------------------------

void bind_rate_buffers() {
    for (int group : {RATE_LINE_GROUP, RATE_GROUP}) {
        bind_variable(VARIABLE_SCREEN, group, RATE_CODE, &program.rate.code);
        bind_variable(VARIABLE_SCREEN, group, RATE_PERCENT, &program.rate.percent);
        bind_variable(VARIABLE_SCREEN, group, RATE_THRESHOLD, &program.rate.threshold);
    }
    bind_variable(VARIABLE_SCREEN, CODE_GROUP, 1, &program.rate.code);
    bind_variable(VARIABLE_SCREEN, COMMAND_GROUP, 1, program.command);
    bind_variable(VARIABLE_SCREEN, LINE_GROUP, 1, program.line);
}

void open_program_files() {
    OpenRequest files[] = {
        {CUSTOMER_FILE, 0, 0, &program.customer},
        {SALESPERSON_FILE, 0, 0, &program.salesperson},
        {RATE_FILE, 0, 0, &program.rates},
        {0, 0, 0, nullptr},
    };
    start_form_program(IDENTITY, files);
}

}  // namespace

int16_t KVAR04() {
    reset_program();
    open_program_files();
    toggle_sure(program.sure);
    apply_control_decimals(program.customer);
    start_numbered_records(program.numbers, SALESPERSONS);
    show_capacity(program.numbers.capacity, CAPACITY_GROUP, 1, program.capacity_text,
                  sizeof program.capacity_text);
    bind_rate_buffers();
    program.chain = chain_on(program.rates, RATE_CHAIN);
    run_action_loop(ACTIONS, program.sure);
}

bool find_rate_place(RecordChain& chain, uint8_t code) {
    return find_chain_place(chain, RATE_CODE, code);
}

bool rate_threshold_conflict(const RecordChain& chain, uint8_t code, double threshold) {
    const ThresholdNeighbours neighbours = threshold_neighbours(chain, code);
    return (neighbours.below != 0 && neighbours.below >= threshold) ||
           (neighbours.above != 0 && neighbours.above <= threshold);
}

}  // namespace kv
