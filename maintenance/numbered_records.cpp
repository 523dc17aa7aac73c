#include "maintenance/numbered_records.h"

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "maintenance/maintenance.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr uint16_t NUMBER_VARIABLE = 1;

int16_t file_of(const NumberedRecords& records) { return *records.file.data_file; }

void show_number(NumberedRecords& records, int32_t number) {
    records.number = number;
    show_group(records.file.number_group, 0);
}

// The next active record after the last one shown; 0 past the capacity (message 5), after which
// stepping starts again from the first record. A slot another console holds locked is stepped
// onto too, so that taking it says who has it and the next empty entry goes on after it; any
// other slot that cannot be read ends the stepping.
int32_t step_to_next(NumberedRecords& records) {
    for (int32_t number = records.last_shown + 1; number <= records.capacity; ++number) {
        const int16_t state = record_in_use(number, file_of(records));
        if (state == SLOT_IN_USE || state == RC_LOCKED) {
            records.last_shown = number;
            return number;
        }
        if (state != 0) break;
    }
    records.last_shown = 0;
    blank_group_list(records.file.blanked_past_last);
    show_message(PLACE_NUMBERED_RECORDS, MSG_NO_MORE_RECORDS, file_name_text(file_of(records)));
    return 0;
}

// The message for a slot that does not suit the use: its read failure, or the program's
// message for a slot taken (Add) or missing (the others); 0 when it suits.
int16_t slot_refusal(const NumberedRecords& records, int32_t number, NumberUse use) {
    const int16_t state = record_in_use(number, file_of(records));
    if (state != 0 && state != SLOT_IN_USE) return state;
    if (use == NumberUse::add) return state == 0 ? 0 : records.file.taken_message;
    return state == SLOT_IN_USE ? 0 : records.file.missing_message;
}

// A slot opened for editing exists from then on: a free one is written as an empty record.
// 0, or the failure of testing or writing the slot.
int16_t fill_free_slot(const NumberedRecords& records, int32_t number) {
    const int16_t file = file_of(records);
    const int16_t state = record_in_use(number, file);
    if (state != 0) return state == SLOT_IN_USE ? 0 : state;
    clear_record_buffer(RECORD_DATA, file);
    return write_numbered_record(number, file);
}

// Locks (unless viewed), checks and reads (unless added) record `number`; 0, or the failure
// after its message with nothing left locked.
int16_t take_numbered(NumberedRecords& records, int32_t number, NumberUse use) {
    const int16_t file = file_of(records);
    const bool lock = use != NumberUse::view;
    show_number(records, number);
    if (lock) {
        const int16_t rc = lock_record(number, file);
        if (rc != RC_OK) return show_message(PLACE_NUMBERED_RECORDS, rc, file_name_text(file));
    }
    int16_t rc = use == NumberUse::open ? fill_free_slot(records, number)
                                        : slot_refusal(records, number, use);
    if (rc == RC_OK && use != NumberUse::add) {
        int32_t record = number;
        rc = record_op(RECORD_DATA, &record, file, OP_GET_NOWAIT);
    }
    if (rc != RC_OK) {
        if (lock) unlock_record(number, file);
        return show_message(PLACE_NUMBERED_RECORDS, rc, file_name_text(file));
    }
    records.record = number;
    if (use == NumberUse::add) {
        clear_record_buffer(RECORD_DATA, file);
        return RC_OK;
    }
    records.last_shown = number;
    show_groups(records.file.shown_groups);
    return RC_OK;
}

// Counts slot `record`, now written, in the header.
void count_filled_slot(FileHeader& header, int32_t record) {
    header.live_count += 1;
    if (record > header.highest_used) header.highest_used = record;
    if (record == header.next_free) header.next_free = record + 1;
}

}  // namespace

int16_t start_numbered_records(NumberedRecords& records, const NumberedFile& file) {
    records.file = file;
    bind_variable(VARIABLE_SCREEN, file.number_group, NUMBER_VARIABLE, &records.number);
    return file_capacity(file_of(records), &records.capacity);
}

int16_t select_numbered_record(NumberedRecords& records, NumberUse use) {
    for (;;) {
        // A record viewed keeps its number on the screen while the next number is asked for;
        // Enter alone still steps on, as the number is entered in key mode.
        if (use != NumberUse::view) records.number = 0;
        clear_record_buffer(RECORD_DATA, file_of(records));
        int16_t position = FORM_START;
        const int16_t entered = enter_form(-records.file.number_group, 0, &position);
        if (entered != 0) return entered;
        const double typed = records.number;
        if (typed < 0 || typed > records.capacity || (typed < 1 && use == NumberUse::add)) {
            show_message(PLACE_NUMBERED_RECORDS, MSG_INVALID_ENTRY, "");
            continue;
        }
        const int32_t number = typed >= 1 ? static_cast<int32_t>(typed) : step_to_next(records);
        if (number > 0 && take_numbered(records, number, use) == RC_OK) return 0;
    }
}

void release_numbered_record(const NumberedRecords& records) {
    unlock_record(records.record, file_of(records));
}

int16_t delete_numbered_record(const NumberedRecords& records) {
    int32_t record = records.record;
    const int16_t rc = record_op(RECORD_DATA, &record, file_of(records), OP_DELETE);
    if (rc != RC_OK) release_numbered_record(records);
    return rc;
}

void delete_numbered_record_when_sure(const NumberedRecords& records, const SureMode& sure) {
    if (write_confirmed(sure)) delete_numbered_record(records);
    else release_numbered_record(records);
}

int16_t write_numbered_record(int32_t record, int16_t handle) {
    int32_t number = record;
    const int16_t state = record_in_use(record, handle);
    if (state == SLOT_IN_USE) return record_op(RECORD_DATA, &number, handle, OP_PUT);
    if (state != 0) return show_message(PLACE_NUMBERED_RECORDS, state, file_name_text(handle));
    int16_t rc = lock_file_header(handle);
    if (rc != RC_OK) return show_message(PLACE_NUMBERED_RECORDS, rc, file_name_text(handle));
    FileHeader header;
    rc = read_file_header(&header, handle);
    if (rc == RC_OK) rc = record_op(RECORD_DATA, &number, handle, OP_PUT);
    if (rc != RC_OK) {
        unlock_record(0, handle);
        return rc;
    }
    count_filled_slot(header, record);
    return write_file_header(&header, handle);
}

}  // namespace kv
