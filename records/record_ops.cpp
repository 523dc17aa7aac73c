// The record operations by letter, the free-slot search and the file header under the lock of
// record 0. The key work of each operation is in record_keys.cpp.
#include "records/record_ops.h"

#include <cstring>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "records/record_file.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/messages.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr uint8_t FREE_MARK = 0xFF;

int16_t record_length_of(int16_t handle) {
    return static_cast<int16_t>(file_control(handle).record_length);
}

// The in-use test of a slot while record 0 is held: a slot another console holds is either in
// use or being added by it, and the lock of the slot that follows a free mark refuses it.
int16_t free_slot_mark(int32_t record, int16_t handle) {
    return slot_in_use(record, record_length_of(handle), handle, false);
}

// The record buffer of a record type: the location of its first field, or none.
uint8_t* record_buffer(int16_t record_type, int16_t handle) {
    const FieldDescriptor* first = find_field(record_type, 0, handle);
    return first != nullptr ? first->location : nullptr;
}

// Writes a freed slot over record `record`: the record buffer with the free mark in its first
// six bytes. The buffer itself is given back unchanged, since the keys of a deleted record are
// built from it afterwards.
int16_t write_freed_slot(uint8_t* buffer, int32_t record, int16_t handle) {
    uint8_t kept[FREE_MARK_BYTES];
    std::memcpy(kept, buffer, FREE_MARK_BYTES);
    std::memset(buffer, FREE_MARK, FREE_MARK_BYTES);
    const int16_t rc = svc_write(buffer, record, record_length_of(handle), handle);
    std::memcpy(buffer, kept, FREE_MARK_BYTES);
    return rc;
}

void release_record_and_header(int32_t record, int16_t handle) {
    unlock_record(record, handle);
    unlock_record(0, handle);
}

// Record 0 locked and the file header read; on failure nothing stays locked.
int16_t lock_and_read_file_header(FileHeader* header, int16_t handle) {
    int16_t rc = lock_file_header(handle);
    if (rc != RC_OK) return report_record_error(rc, handle);
    rc = read_file_header(header, handle, true);
    if (rc != RC_OK) unlock_record(0, handle);
    return rc;
}

int16_t read_record(int16_t record_type, int32_t record, int16_t handle, bool wait) {
    uint8_t* buffer = record_buffer(record_type, handle);
    if (buffer == nullptr) return report_record_error(RC_NO_LAYOUT, handle);
    int16_t rc;
    while ((rc = svc_read(buffer, record, record_length_of(handle), handle)) == RC_LOCKED) {
        if (!wait) return RC_LOCKED;
        pause_before_retry();
    }
    if (rc != RC_OK) return report_record_error(rc, handle);
    refresh_saved_keys(record_type, handle);
    return RC_OK;
}

// The new keys go in before the record is written and the old ones come out after it, so that a
// console stopped at any point leaves at most an entry its record does not hold (passed over by
// the look-ups, dropped by a rebuild) and never a record that an index of any kind has lost. A
// record that cannot be written takes its new keys back out.
int16_t rewrite_record(int16_t record_type, int32_t record, int16_t handle, bool all_keys) {
    uint8_t* buffer = record_buffer(record_type, handle);
    if (buffer == nullptr) return report_record_error(RC_NO_LAYOUT, handle);
    const bool keyed = record_type == RECORD_DATA;
    const int16_t insert_rc = keyed ? rewrite_keys(record, handle, all_keys, KEYS_INSERT) : RC_OK;
    const int16_t rc = svc_write(buffer, record, record_length_of(handle), handle);
    if (rc != RC_OK) {
        report_record_error(rc, handle);
        if (keyed) rewrite_keys(record, handle, all_keys, KEYS_DELETE);
        return rc;
    }
    if (!keyed) return RC_OK;
    const int16_t delete_rc = all_keys ? RC_OK : rewrite_keys(-record, handle, false, KEYS_DELETE);
    // The saved copies follow the record even when an index failed, so that the next rewrite
    // deletes the key the intact indexes hold.
    refresh_saved_keys(record_type, handle);
    return insert_rc != RC_OK ? insert_rc : delete_rc;
}

// A failed add is taken back: the keys that went in are deleted again and the slot is freed, so
// that the data file and the intact indexes stay as they were and the index that failed is left
// marked damaged. The failure has been reported; the pending message hides any further one.
void take_back_add(uint8_t* buffer, int32_t slot, int16_t handle) {
    update_keys(slot, handle, ALL_INDEXES, KEYS_DELETE);
    write_freed_slot(buffer, slot, handle);
}

int16_t add_record(int16_t record_type, int32_t* record, int16_t handle) {
    FileHeader header;
    int16_t rc = lock_and_read_file_header(&header, handle);
    if (rc != RC_OK) return rc;
    if (header.live_count >= header.capacity) {
        unlock_record(0, handle);
        return report_record_error(RC_FILE_FULL, handle);
    }
    const int32_t slot = find_free_slot(&header, handle);
    *record = slot;
    if (slot < 0) {
        unlock_record(0, handle);
        return static_cast<int16_t>(-slot);
    }
    uint8_t* buffer = record_buffer(record_type, handle);
    if (buffer == nullptr) {
        release_record_and_header(slot, handle);
        return report_record_error(RC_NO_FIELD, handle);
    }
    rc = svc_write(buffer, slot, record_length_of(handle), handle);
    if (rc != RC_OK) {
        report_record_error(rc, handle);
        release_record_and_header(slot, handle);
        return rc;
    }
    if (slot > header.highest_used) header.highest_used = slot;
    header.live_count += 1;
    header.next_free = slot + 1;
    rc = update_keys(slot, handle, ALL_INDEXES, KEYS_INSERT);
    if (rc != RC_OK) {
        take_back_add(buffer, slot, handle);
        release_record_and_header(slot, handle);
        return rc;
    }
    rc = write_file_header(&header, handle);
    unlock_record(slot, handle);
    refresh_saved_keys(record_type, handle);
    return rc;
}

void lower_highest_used(FileHeader* header, int16_t handle) {
    header->highest_used -= 1;
    while (header->highest_used > 0 && free_slot_mark(header->highest_used, handle) == 0)
        header->highest_used -= 1;
}

int16_t delete_record(int16_t record_type, int32_t* record_number, int16_t handle) {
    const int32_t record = *record_number;
    if (record_in_use(record, handle) == 0) return RC_OK;
    FileHeader header;
    int16_t rc = lock_and_read_file_header(&header, handle);
    if (rc != RC_OK) return rc;
    uint8_t* buffer = record_buffer(record_type, handle);
    if (buffer == nullptr) {
        unlock_record(0, handle);
        return report_record_error(RC_NO_FIELD, handle);
    }
    rc = svc_read(buffer, record, record_length_of(handle), handle);
    if (rc != RC_OK) {
        release_record_and_header(record, handle);
        return report_record_error(rc, handle);
    }
    // Another console may have deleted it between the test above and the lock of record 0.
    if (slot_marked_free(buffer)) {
        release_record_and_header(record, handle);
        return RC_OK;
    }
    // The keys go before the slot is freed: a console stopped in between leaves a record without
    // its keys, which a rebuild gives back, and never a key of a freed slot that the next add
    // may reuse for another record.
    const int16_t key_rc = update_keys(record, handle, ALL_INDEXES, KEYS_DELETE);
    rc = write_freed_slot(buffer, record, handle);
    if (rc != RC_OK) {
        report_record_error(rc, handle);
        update_keys(record, handle, ALL_INDEXES, KEYS_INSERT);
        release_record_and_header(record, handle);
        return rc;
    }
    unlock_record(record, handle);
    if (record == header.highest_used) lower_highest_used(&header, handle);
    if (record < header.next_free) header.next_free = record;
    header.live_count -= 1;
    const int16_t header_rc = write_file_header(&header, handle);
    return header_rc != RC_OK ? header_rc : key_rc;
}

int16_t get_waiting(int16_t record_type, int32_t* record, int16_t handle) {
    return read_record(record_type, *record, handle, true);
}
int16_t get_at_once(int16_t record_type, int32_t* record, int16_t handle) {
    return read_record(record_type, *record, handle, false);
}
int16_t put_changed_keys(int16_t record_type, int32_t* record, int16_t handle) {
    return rewrite_record(record_type, *record, handle, false);
}
int16_t put_all_keys(int16_t record_type, int32_t* record, int16_t handle) {
    return rewrite_record(record_type, *record, handle, true);
}

struct Operation {
    char letter;
    int16_t (*run)(int16_t record_type, int32_t* record, int16_t handle);
};

constexpr Operation OPERATIONS[] = {
    {OP_GET, get_waiting},  {OP_GET_NOWAIT, get_at_once},  {OP_PUT, put_changed_keys},
    {OP_PUT_ALL_KEYS, put_all_keys}, {OP_ADD, add_record},  {OP_DELETE, delete_record},
};

// Record 0 is the header record: it may be read and rewritten as record type 1, but never be
// deleted (that would overwrite the file header). Negative numbers would mean "the current
// position" to the service and are never a record.
int32_t lowest_record_number(char op, int16_t record_type) {
    return record_type == RECORD_HEADER && op != OP_DELETE ? 0 : 1;
}

}  // namespace

int16_t record_op(int16_t record_type, int32_t* record_number, int16_t handle, char op) {
    for (const Operation& operation : OPERATIONS) {
        if (operation.letter != op) continue;
        if (record_number == nullptr ||
            (op != OP_ADD && *record_number < lowest_record_number(op, record_type)))
            return report_record_error(RC_BAD_RECNO, handle);
        return operation.run(record_type, record_number, handle);
    }
    return RC_OK;
}

int32_t find_free_slot(const FileHeader* header, int16_t handle) {
    // 64 bits so that a capacity near the largest record number cannot overflow the scan.
    int64_t i = header->next_free < 1 ? 1 : header->next_free;
    bool wrapped = false;
    for (;;) {
        if (i > header->capacity) {
            if (wrapped) break;
            wrapped = true;
            i = 1;
            if (i > header->capacity) break;
        }
        const int32_t slot = static_cast<int32_t>(i);
        const int16_t in_use = free_slot_mark(slot, handle);
        if (in_use == RC_SHORT) {
            // Beyond the end of the file: no later slot can be read either.
            i = int64_t{header->capacity} + 1;
            continue;
        }
        if (in_use != 0) {
            ++i;
            continue;
        }
        wrapped = false;
        const int16_t rc = lock_record(slot, handle);
        if (rc == RC_OK) return slot;
        if (rc != RC_LOCKED) return -report_record_error(rc, handle);
        ++i;
    }
    return -report_record_error(RC_FILE_FULL, handle);
}

int16_t lock_record_waiting(int32_t record, int16_t handle) {
    int16_t rc;
    while ((rc = lock_record(record, handle)) == RC_LOCKED) pause_before_retry();
    return rc;
}

int16_t lock_file_header(int16_t handle) { return lock_record_waiting(0, handle); }

int16_t read_file_header_waiting(FileHeader* header, int16_t handle) {
    const int16_t rc = lock_and_read_file_header(header, handle);
    if (rc == RC_OK) unlock_record(0, handle);
    return rc;
}

int16_t write_file_header(const FileHeader* header, int16_t handle) {
    uint8_t bytes[FILE_HEADER_BYTES];
    encode_file_header(*header, bytes);
    const int16_t rc = svc_write(bytes, 0, FILE_HEADER_BYTES, handle);
    if (rc != RC_OK) report_record_error(rc, handle);
    unlock_record(0, handle);
    return rc;
}

int16_t report_record_error(int16_t code, int16_t handle) {
    if (!ctx.message_pending) show_message(PLACE_RECORD_OP, code, file_name_text(handle));
    return code;
}

}  // namespace kv
