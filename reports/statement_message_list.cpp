/*
 * Prints one page section with a heading and a detail for each message record, numbered from 1 to
 * STATEMENT_MESSAGES. KVAR16 hands the program table to run_report_program, which is given
 * print_report as its printing routine. The aging limits are read before the loop because
 * period_label builds its texts from them.
 */
#include "reports/statement_message_list.h"

#include "base/format.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_output.h"
#include "reports/report_program.h"
#include "screen/form_entry.h"

namespace kv {

namespace {

constexpr int16_t MESSAGE_FILE = 18;
int16_t open_item_handle = -1;
int16_t message_handle = -1;
OpenRequest message_files[] = {
    {OPEN_ITEM_FILE, 0, 0, &open_item_handle},
    {MESSAGE_FILE, 0, 0, &message_handle},
    {0, 0, 0, nullptr},
};

constexpr int DETAIL_SECTION = 2;
constexpr int HEADINGS = 1;
constexpr uint16_t LABEL_VARIABLE = 1;
constexpr DialogueStep MESSAGE_LIST_STEPS[] = {DialogueStep::format, DialogueStep::device};

// Bound once by address as a report variable, so rewriting this buffer before a print is enough to
// change the label shown.
char label[PERIOD_LABEL_BYTES] = {};

// Every one of the six messages prints, a message never written with empty lines.
void print_report() {
    begin_output();
    bind_page_heading(DATE_FIRST_HEADING);
    bind_report_variable(DETAIL_SECTION, LABEL_VARIABLE, label);
    start_pages(DETAIL_SECTION);
    AgingLimits limits;
    read_aging_limits(open_item_handle, &limits);
    for (int32_t record = 1; record <= STATEMENT_MESSAGES; ++record) {
        // The read takes a pointer, so it gets a copy and the loop counter stays out of its reach.
        int32_t number = record;
        // The slot is tested first, and the read is skipped when it is not in use. Either failure
        // clears the buffer, or the previous message would print again under this label.
        if (slot_in_use_waiting(record, message_handle) != SLOT_IN_USE ||
            record_op(RECORD_DATA, &number, message_handle, OP_GET) != 0)
            clear_record_buffer(RECORD_DATA, message_handle);
        period_label(record, limits, label);
        print_with_heading(DETAIL_SECTION, HEADINGS);
    }
}

const ReportProgram STATEMENT_MESSAGE_LIST = {
    16,
    "02.00",
    "Statement Messages",
    message_files,
    nullptr,
    nullptr,
    print_report,
    // Backing out of the format leaves the dialogue with nothing to blank.
    {MESSAGE_LIST_STEPS, -1, 0, {}, FORM_START},
};

}  // namespace

int16_t KVAR16() { run_report_program(STATEMENT_MESSAGE_LIST); }

void period_label(int record, const AgingLimits& limits, char (&label)[PERIOD_LABEL_BYTES]) {
    const int16_t* days = limits.days;
    label[0] = '\0';
    switch (record) {
    case 1:
        format_to_buffer(label, "Before  %-4d     ", days[0]);
        break;
    case 2:
    case 3:
    case 4:
        // With limits 30, 60, 90 and 120, record 3 takes days[1] + 1 and days[2], giving 61 to 90.
        format_to_buffer(label, "%-4d to %-4d   ", days[record - 2] + 1, days[record - 1]);
        break;
    case 5:
        format_to_buffer(label, "Over    %-4d    ", days[AGING_LIMITS - 1]);
        break;
    case 6:
        format_to_buffer(label, "Over Credit Limit");
        break;
    default:
        break;
    }
}

}  // namespace kv
