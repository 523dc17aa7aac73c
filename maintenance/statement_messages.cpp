#include "maintenance/statement_messages.h"

#include "maintenance/maintenance.h"
#include "maintenance/numbered_records.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/menus.h"
#include "screen/screen_format.h"

namespace kv {

namespace {

constexpr ProgramIdentity IDENTITY{"KVAR", "02.00", "Statement Master", 8};

constexpr int16_t MESSAGE_FILE = 18;

// Form groups: 2 the message number (variable 1) and the aging periods (variables 2 to 9);
// 3 the message's lines.
constexpr int NUMBER_GROUP = 2;
constexpr int MESSAGE_GROUP = 3;
constexpr uint16_t FIRST_PERIOD_VARIABLE = 2;
constexpr int MESSAGE_GROUPS[] = {MESSAGE_GROUP};
constexpr DataGroup MESSAGE_ENTRY[] = {{MESSAGE_GROUP, nullptr}};
constexpr int BLANKED_GROUPS[] = {NUMBER_GROUP, MESSAGE_GROUP};

const char* const MENU[] = {nullptr, "Change"};
constexpr int MENU_ITEMS = 1;
constexpr int16_t CHOSE_CHANGE = 1;

struct StatementMaster {
    int16_t open_items = -1;
    int16_t messages = -1;
    NumberedRecords numbers;
    double periods[AGING_PERIOD_VALUES] = {};
    // The question is asked before every write, whatever the user's habit.
    SureMode always_sure{'Y'};
};

StatementMaster program;

constexpr NumberedFile MESSAGES{.number_group = NUMBER_GROUP,
                                .data_file = &program.messages,
                                .shown_groups = MESSAGE_GROUPS};

void start_program() {
    program = StatementMaster{};
    OpenRequest files[] = {
        {OPEN_ITEM_FILE, 0, 0, &program.open_items},
        {MESSAGE_FILE, 0, 0, &program.messages},
        {0, 0, 0, nullptr},
    };
    start_form_program(IDENTITY, files);
    start_numbered_records(program.numbers, MESSAGES);

    AgingLimits limits;
    read_aging_limits(program.open_items, &limits);
    aging_period_values(limits, program.periods);
    for (int i = 0; i < AGING_PERIOD_VALUES; ++i)
        bind_variable(VARIABLE_SCREEN, NUMBER_GROUP, static_cast<uint16_t>(FIRST_PERIOD_VARIABLE + i),
                      &program.periods[i]);
}

// One message after another: its number, then its lines. The record stays locked from its
// number to its write or until the user backs out of its lines; an N to the question keeps it
// locked and goes back to the first line.
void change_messages() {
    show_group(NUMBER_GROUP, 0);
    while (select_numbered_record(program.numbers, NumberUse::open) == 0) {
        if (enter_data_groups(MESSAGE_ENTRY, program.always_sure) == 0)
            write_numbered_record(program.numbers.record, program.messages);
        release_numbered_record(program.numbers);
        blank_group(MESSAGE_GROUP, 0);
        program.numbers.number = 0;
        show_group(NUMBER_GROUP, 0);
    }
    blank_group_list(BLANKED_GROUPS);
}

}  // namespace

int16_t KVAR08() {
    start_program();
    for (;;) {
        if (select_action(MENU, MENU_ITEMS, MENU_MODULE) == CHOSE_CHANGE) change_messages();
    }
}

void aging_period_values(const AgingLimits& limits, double (&values)[AGING_PERIOD_VALUES]) {
    const int16_t* days = limits.days;
    values[0] = days[0];
    for (int range = 0; range < AGING_LIMITS - 1; ++range) {
        values[1 + 2 * range] = days[range];
        values[2 + 2 * range] = days[range + 1] - 1;
    }
    values[AGING_PERIOD_VALUES - 1] = days[AGING_LIMITS - 1];
}

}  // namespace kv
