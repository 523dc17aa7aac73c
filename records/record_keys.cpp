// Index keys of data records: building a record's key for one index file, inserting or deleting
// the keys of a record in its index files, and the saved copies of key fields by which a rewrite
// knows the old key without reading the old record again.
#include <cstring>
#include <vector>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "records/btree.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/messages.h"
#include "system/sys_service.h"
#include "platform/os.h"

namespace kv {

namespace {

constexpr uint8_t END_OF_DICTIONARY = 0xFF;
constexpr uint8_t KEY_STATE_PRIMARY = 'P';
constexpr uint8_t KEY_STATE_UNCHANGED = 'N';
constexpr uint8_t KEY_STATE_CHANGED = 'Y';

int16_t report_key_layout_missing() {
    show_message(PLACE_BUILD_KEY, RC_NO_FIELD, "");
    return RC_NO_FIELD;
}

// The bytes a key takes for field `field`: the saved copy when the old key is wanted and the
// field is a secondary key field that has one, else the current bytes of the record buffer.
const uint8_t* key_bytes_of(const FieldDescriptor& field, bool old_values) {
    if (old_values && field.key_state != KEY_STATE_PRIMARY && field.saved_key != nullptr)
        return field.saved_key;
    return field.location;
}

// An index file number of 0 or FFh ends a data file's list of index slots.
bool ends_index_list(uint8_t index_file) { return index_file == 0 || index_file == 0xFF; }

bool indexed_on_add_and_delete(uint8_t index_kind) {
    return index_kind == 'P' || index_kind == 'S';
}

// The open data file whose index slots name the index open on `index_handle`, or -1.
int16_t search_data_file_of_index(int16_t index_handle) {
    const FileControl& index = file_control(index_handle);
    for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle) {
        const FileControl& data = file_control(handle);
        if (data.kind != 'M' || std::strcmp(data.app_code, index.app_code) != 0 ||
            std::strcmp(data.company_code, index.company_code) != 0)
            continue;
        for (int k = 0; k < INDEX_SLOTS && !ends_index_list(data.index_slots[2 * k]); ++k)
            if (data.index_slots[2 * k] == index.file_number) return handle;
    }
    return -1;
}

// The data file found for each index handle, good while both are still the opens it was found
// through (the file controls of an open stay as the open made them).
struct DataFileFound {
    uint64_t index_open = 0;
    uint64_t data_open = 0;
    int16_t data = -1;
};
DataFileFound data_files_found[FILE_CONTROL_SLOTS];

int16_t data_file_of_index(int16_t index_handle) {
    if (index_handle < 0 || index_handle >= FILE_CONTROL_SLOTS) return -1;
    DataFileFound& found = data_files_found[index_handle];
    const uint64_t index_open = os().open_number(index_handle);
    if (index_open == 0 || found.index_open != index_open || found.data < 0 ||
        os().open_number(found.data) != found.data_open) {
        found.index_open = index_open;
        found.data = search_data_file_of_index(index_handle);
        found.data_open = found.data < 0 ? 0 : os().open_number(found.data);
    }
    return found.data;
}

}  // namespace

// The record is read without a test for other consoles' locks: one that holds the key needs
// none. Only a record that does not is tested: another console holding it may be between
// changing the record and changing its keys, and its entry is taken as it is.
bool record_holds_key(const uint8_t* key, int32_t record, int16_t index_handle) {
    const int16_t data = data_file_of_index(index_handle);
    const FieldDescriptor* first = data < 0 ? nullptr : find_field(RECORD_DATA, 0, data);
    const FieldDescriptor* entry = find_field(RECORD_HEADER, 0, index_handle);
    if (first == nullptr || first->location == nullptr || entry == nullptr) return true;
    const auto length = static_cast<int16_t>(file_control(data).record_length);
    if (length < FREE_MARK_BYTES) return true;
    static std::vector<uint8_t> stored;
    stored.resize(static_cast<size_t>(length));
    const int16_t rc = svc_read_guarded(stored.data(), record, length, data);
    if (rc != RC_OK && rc != RC_SHORT) return true;
    if (rc == RC_OK && !slot_marked_free(stored.data())) {
        int at = 0;
        for (; entry->record_type != END_OF_DICTIONARY; ++entry) {
            const FieldDescriptor* field = find_field(RECORD_DATA, entry->field_number, data);
            if (field == nullptr || field->location == nullptr) return true;
            const auto offset = field->location - first->location;
            if (offset < 0 || offset + field->length > length) return true;
            if (std::memcmp(key + at, stored.data() + offset, field->length) != 0) break;
            at += field->length;
        }
        if (entry->record_type == END_OF_DICTIONARY) return true;
    }
    return os().region_locked_by_other(data, record_offset(record, length), length) != 0;
}

void read_ahead_record(int32_t record, int16_t index_handle) {
    const int16_t data = data_file_of_index(index_handle);
    if (data >= 0)
        svc_read_ahead(record, static_cast<int16_t>(file_control(data).record_length), data);
}

int16_t build_key(uint8_t* key, int32_t record_number, int16_t data_handle, int16_t index_handle,
                  int16_t* key_length) {
    const FieldDescriptor* entry = find_field(RECORD_HEADER, 0, index_handle);
    if (entry == nullptr) return report_key_layout_missing();
    const bool old_values = record_number < 0;
    int length = 0;
    for (; entry->record_type != END_OF_DICTIONARY; ++entry) {
        const FieldDescriptor* field = find_field(RECORD_DATA, entry->field_number, data_handle);
        if (field == nullptr || field->location == nullptr) return report_key_layout_missing();
        if (length + field->length + 4 > INDEX_KEY_MAX) return report_key_layout_missing();
        std::memcpy(key + length, key_bytes_of(*field, old_values), field->length);
        length += field->length;
    }
    // |record_number| without overflow for the most negative value.
    const uint32_t magnitude = old_values ? 0u - static_cast<uint32_t>(record_number)
                                          : static_cast<uint32_t>(record_number);
    store_be32(key + length, magnitude);
    *key_length = static_cast<int16_t>(length + 4);
    return RC_OK;
}

// The keys of one index slot: found open, built and inserted or deleted.
int16_t update_slot_keys(int32_t record_number, int16_t data_handle, int k, int16_t mode) {
    const FileControl& data = file_control(data_handle);
    const int16_t index_handle =
        find_open_file(data.app_code, data.company_code, data.index_slots[2 * k]);
    if (index_handle < 0) return report_record_error(RC_BAD_HANDLE, data_handle);
    uint8_t key[INDEX_KEY_MAX] = {};
    int16_t key_length = 0;
    const int16_t rc = build_key(key, record_number, data_handle, index_handle, &key_length);
    if (rc != RC_OK) return rc;
    return mode == KEYS_INSERT ? btree_insert(key, index_handle) : btree_delete(key, index_handle);
}

// A failed index update has been reported where it failed; the other indexes are still brought
// in step, so that none keeps a key of a freed slot or misses a key unnoticed.
int16_t update_keys(int32_t record_number, int16_t data_handle, int16_t slot, int16_t mode) {
    const FileControl& data = file_control(data_handle);
    const bool all = slot == ALL_INDEXES;
    const int first = all ? 0 : slot;
    const int last = all ? INDEX_SLOTS - 1 : slot;
    if (first < 0 || last >= INDEX_SLOTS) return RC_OK;
    int16_t first_failure = RC_OK;
    for (int k = first; k <= last; ++k) {
        if (ends_index_list(data.index_slots[2 * k])) break;
        if (all && !indexed_on_add_and_delete(data.index_slots[2 * k + 1])) continue;
        const int16_t rc = update_slot_keys(record_number, data_handle, k, mode);
        if (first_failure == RC_OK) first_failure = rc;
    }
    return first_failure;
}

// True when the index's key has a field whose value changed since the record was read or
// written (always with `all_keys`); 35 in `rc` when a key field is missing from the dictionary.
bool index_key_changed(int16_t data_handle, int16_t index_handle, bool all_keys, int16_t* rc) {
    const FieldDescriptor* entry = file_control(index_handle).dictionary;
    for (; entry != nullptr && entry->record_type != END_OF_DICTIONARY; ++entry) {
        const FieldDescriptor* field = find_field(RECORD_DATA, entry->field_number, data_handle);
        if (field == nullptr) {
            *rc = report_record_error(RC_NO_FIELD, data_handle);
            return false;
        }
        if (all_keys || field->key_state == KEY_STATE_CHANGED) return true;
    }
    return false;
}

int16_t rewrite_keys(int32_t record_number, int16_t data_handle, bool all_keys, int16_t mode) {
    const FileControl& data = file_control(data_handle);
    int16_t first_failure = RC_OK;
    for (int k = 0; k < INDEX_SLOTS; ++k) {
        const uint8_t index_file = data.index_slots[2 * k];
        if (ends_index_list(index_file)) break;
        const int16_t index_handle = find_open_file(data.app_code, data.company_code, index_file);
        if (index_handle < 0) continue;
        int16_t rc = RC_OK;
        if (!index_key_changed(data_handle, index_handle, all_keys, &rc)) {
            if (rc != RC_OK) return rc;
            continue;
        }
        rc = update_keys(record_number, data_handle, k, mode);
        // An index of a kind other than "P" and "S" may not hold the old key yet, and a key
        // taken back may never have gone in: a key that is not there is no failure.
        if (mode == KEYS_DELETE && rc == RC_KEY_NOT_FOUND) rc = RC_OK;
        if (first_failure == RC_OK) first_failure = rc;
    }
    return first_failure;
}

void refresh_saved_keys(int16_t record_type, int16_t handle) {
    FieldDescriptor* field = file_control(handle).dictionary;
    for (; field != nullptr && field->record_type != END_OF_DICTIONARY; ++field) {
        if (field->record_type != record_type || field->saved_key == nullptr ||
            field->location == nullptr)
            continue;
        std::memcpy(field->saved_key, field->location, field->length);
        if (field->key_state == KEY_STATE_CHANGED) field->key_state = KEY_STATE_UNCHANGED;
    }
}

}  // namespace kv
