// Opening and closing a program's files by number: one pass over the registry builds each file's
// dictionary and record buffer, the path table gives the directories, and each data file opened
// gets its entry in the file control table.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "base/upcalls.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/registry.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// The registry while it is open: its header and the record last read.
struct RegistryScan {
    int16_t handle = -1;
    FileHeader header;
    uint8_t record[REGISTRY_RECORD_BYTES] = {};
    int32_t current = 0;  // number of the record in `record`, 0 = none yet
    int32_t found = 1;    // where the last search found its file record; the next search starts here
};

// A block of bytes, or (`objects`) one aligned for records that hold pointers.
void* alloc_or_end(uint32_t size, bool objects = false) {
    void* block = nullptr;
    if (size <= 0xFFFF)
        block = objects ? mem_alloc_objects(static_cast<uint16_t>(size))
                        : mem_alloc(static_cast<uint16_t>(size));
    if (block == nullptr) out_of_memory(PLACE_OPEN, static_cast<int>(size));
    return block;
}

void release(uint8_t* record_buffer) { mem_free(record_buffer); }
void release(FieldDescriptor* dictionary) { mem_free_objects(dictionary); }
void release(OpenWorkEntry* entries) { mem_free_objects(entries); }

int absolute_number(int16_t file_number) { return std::abs(static_cast<int>(file_number)); }

// Dictionaries and record buffers of the requests whose file did not reach the file control
// table belong to nobody once the open has failed.
void release_unopened(OpenWork& work) {
    for (int i = 0; i < work.count; ++i) {
        FileControl& control = work.entries[i].control;
        if (work.entries[i].opened) continue;
        release(control.record_buffer);
        release(control.dictionary);
        control.record_buffer = nullptr;
        control.dictionary = nullptr;
    }
}

void release_work(OpenWork& work) {
    release(work.entries);
    work.entries = nullptr;
    work.count = 0;
}

int count_requests(const OpenRequest* list) {
    int count = 0;
    while (list[count].file_number != 0) ++count;
    return count;
}

void close_registry(RegistryScan& scan) {
    if (scan.handle >= 0) svc_close(scan.handle);
    scan.handle = -1;
}

// Brings the file record of `number` into the scan: the record that ended the previous file's
// field records often is it already, otherwise a search from the last file found.
int16_t find_file_record(RegistryScan& scan, int number) {
    if (scan.current > 0 && scan.record[FR_FILE_NUMBER] == number && scan.record[FR_TYPE] == 0) {
        scan.found = scan.current;
        return RC_OK;
    }
    if (number > 0xFF) {
        show_message(PLACE_OPEN, MSG_UNREGISTERED, "");
        return RC_NOT_FOUND;
    }
    const uint8_t key[2] = {static_cast<uint8_t>(number), 0};
    const int32_t record = search_sorted(scan.found, scan.header.highest_used, key, 2, scan.record,
                                         REGISTRY_RECORD_BYTES, 0, scan.handle, PLACE_OPEN,
                                         MSG_UNREGISTERED);
    if (record <= 0) return RC_NOT_FOUND;
    scan.current = scan.found = record;
    return RC_OK;
}

// Up to `width` characters of a code and a NUL.
void copy_code(char* destination, const char* code, int width) {
    int i = 0;
    for (; i < width && code[i] != '\0'; ++i) destination[i] = code[i];
    destination[i] = '\0';
}

void fill_control(FileControl& control, const uint8_t* record, const OpenRequest& request,
                  const char* app_code, const char* company_code) {
    control.record_length = load_be16(record + FR_RECORD_LENGTH);
    control.file_number = record[FR_FILE_NUMBER];
    control.flag = request.flag;
    control.kind = record[FR_KIND];
    std::memcpy(control.index_slots, record + FR_INDEX_SLOTS, INDEX_SLOT_BYTES);
    copy_code(control.app_code, app_code, 4);
    copy_code(control.company_code, company_code, 2);
}

// Where the next field of the record type lies, and its limits.
struct Layout {
    uint32_t buffer_position = 0;
    uint32_t key_position = 0;
    uint32_t key_save_length = 0;
    uint32_t fields_allowed = 0;
    uint32_t fields = 0;
};

// Appends the entries of one field record; RC_BAD_REGISTRY_ENTRY when they do not fit the
// file's field count, record length or key-save area, or a field is too short for its type.
int16_t add_field_record(FileControl& control, Layout& layout, const uint8_t* record) {
    const bool data_file = control.kind == KIND_DATA;
    if (data_file && record[FR_CONTINUES] == 0) layout.buffer_position = layout.key_position = 0;
    int entries = load_be16(record + FR_ENTRY_COUNT);
    if (entries > FIELD_ENTRIES_PER_RECORD) entries = FIELD_ENTRIES_PER_RECORD;

    for (int i = 0; i < entries; ++i) {
        const uint8_t* entry = record + FR_ENTRIES + i * FIELD_ENTRY_BYTES;
        if (layout.fields >= layout.fields_allowed) return RC_BAD_REGISTRY_ENTRY;
        FieldDescriptor& field = control.dictionary[layout.fields++];
        field.field_number = load_be16(entry);
        field.record_type = record[FR_TYPE];
        field.type_letter = entry[3];
        field.length = entry[4];
        if (!data_file) continue;
        if (field.length < stored_width(field.type_letter)) return RC_BAD_REGISTRY_ENTRY;

        const uint8_t role = entry[2];
        field.key_state = 'X';
        if (control.flag != OPEN_HEADER_ONLY && (role == 'P' || role == 'S')) {
            if (layout.key_position + field.length > layout.key_save_length) return RC_BAD_REGISTRY_ENTRY;
            field.key_state = role == 'P' ? 'P' : 'N';
            field.saved_key = control.record_buffer + control.record_length + layout.key_position;
            layout.key_position += field.length;
        }
        if (layout.buffer_position + field.length > control.record_length) return RC_BAD_REGISTRY_ENTRY;
        field.location = control.record_buffer + layout.buffer_position;
        layout.buffer_position += field.length;
    }
    return RC_OK;
}

// Builds the dictionary (and, for a data file, the record buffer) of the file whose file record
// is in the scan, reading its field records.
int16_t build_dictionary(FileControl& control, RegistryScan& scan) {
    if (control.record_length > 0x7FFF) return RC_BAD_REGISTRY_ENTRY;
    Layout layout;
    layout.fields_allowed = load_be16(scan.record + FR_FIELD_COUNT);
    const uint32_t dictionary_bytes = (layout.fields_allowed + 1) * sizeof(FieldDescriptor);
    control.dictionary = static_cast<FieldDescriptor*>(alloc_or_end(dictionary_bytes, true));
    std::fill(std::begin(control.field_hints), std::end(control.field_hints), uint16_t{0});
    for (uint32_t i = 0; i <= layout.fields_allowed; ++i) new (&control.dictionary[i]) FieldDescriptor{};

    if (control.kind == KIND_DATA) {
        if (control.flag != OPEN_HEADER_ONLY) layout.key_save_length = load_be16(scan.record + FR_KEY_SAVE_LENGTH);
        const uint32_t block_bytes = control.record_length + layout.key_save_length;
        control.record_buffer = static_cast<uint8_t*>(alloc_or_end(block_bytes));
        std::memset(control.record_buffer, 0, block_bytes);
    }

    const int number = scan.record[FR_FILE_NUMBER];
    while (scan.current < scan.header.highest_used) {
        const int16_t rc = svc_read(scan.record, scan.current + 1, REGISTRY_RECORD_BYTES, scan.handle);
        if (rc != RC_OK) return rc;
        ++scan.current;
        if (scan.record[FR_FILE_NUMBER] != number) break;
        const int16_t fit = add_field_record(control, layout, scan.record);
        if (fit != RC_OK) return fit;
    }
    return RC_OK;
}

// Reads the registry for every request: file records, dictionaries, record buffers.
int16_t read_registry(OpenWork& work, const OpenRequest* list) {
    RegistryScan scan;
    char name[128];
    registry_name(name, sizeof name, work.app_code, work.company_code);
    int16_t rc = svc_open(name, OPEN_SHARED, &scan.handle);
    if (rc == RC_OK) rc = read_file_header(&scan.header, scan.handle);
    if (rc != RC_OK) {
        close_registry(scan);
        return report_open_failure(work, list[0].file_number, OpenStage::registry, rc);
    }

    for (work.current = 0; work.current < work.count; ++work.current) {
        const OpenRequest& request = list[work.current];
        OpenWorkEntry& entry = work.entries[work.current];
        *request.handle = -1;
        const int number = absolute_number(request.file_number);
        if (find_file_record(scan, number) != RC_OK) {
            close_registry(scan);
            return report_open_failure(work, static_cast<int16_t>(number), OpenStage::unregistered, 0);
        }
        fill_control(entry.control, scan.record, request, work.app_code, work.company_code);
        entry.path_number = scan.record[FR_PATH_NUMBER];
        rc = build_dictionary(entry.control, scan);
        if (rc != RC_OK) {
            close_registry(scan);
            return report_open_failure(work, request.file_number, OpenStage::field_records, rc);
        }
    }
    close_registry(scan);
    return RC_OK;
}

// The directory of every request; neighbours with the same path number share one look-up.
int16_t find_directories(OpenWork& work, const OpenRequest* list) {
    for (work.current = 0; work.current < work.count; ++work.current) {
        OpenWorkEntry& entry = work.entries[work.current];
        if (work.current > 0 && entry.path_number == work.entries[work.current - 1].path_number) {
            std::memcpy(entry.directory, work.entries[work.current - 1].directory, sizeof entry.directory);
            continue;
        }
        const int16_t rc = lookup_path(entry.path_number, entry.directory);
        if (rc != RC_OK) {
            return report_open_failure(work, list[work.current].file_number, OpenStage::field_records, rc);
        }
    }
    return RC_OK;
}

int16_t open_data_files(OpenWork& work, const OpenRequest* list) {
    for (work.current = 0; work.current < work.count; ++work.current) {
        const OpenRequest& request = list[work.current];
        OpenWorkEntry& entry = work.entries[work.current];
        char name[PATH_RECORD_BYTES + 32];
        data_file_name(name, sizeof name, entry.directory, work.app_code, work.company_code,
                       absolute_number(request.file_number));
        const int16_t rc = svc_open(name, request.mode, request.handle);
        if (rc != RC_OK) {
            *request.handle = -1;
            return report_open_failure(work, request.file_number, OpenStage::data_file, rc);
        }
        file_control(*request.handle) = entry.control;
        entry.opened = true;
    }
    return RC_OK;
}

}  // namespace

int16_t open_files(const char* app_code, const char* company_code, OpenRequest* list) {
    OpenWork work;
    work.app_code = app_code;
    work.company_code = company_code;
    work.count = count_requests(list);
    if (work.count == 0) return RC_OK;
    work.entries = static_cast<OpenWorkEntry*>(alloc_or_end(work.count * sizeof(OpenWorkEntry), true));
    for (int i = 0; i < work.count; ++i) new (&work.entries[i]) OpenWorkEntry{};

    int16_t rc = read_registry(work, list);
    if (rc == RC_OK) rc = find_directories(work, list);
    if (rc == RC_OK) rc = open_data_files(work, list);
    if (rc == RC_OK) release_work(work);
    return rc;
}

int16_t report_open_failure(OpenWork& work, int16_t file_number, OpenStage stage, int16_t error) {
    if (file_number < 0 && stage == OpenStage::registry) {
        release_unopened(work);
        release_work(work);
        return error;
    }
    char number_text[8];
    if (stage == OpenStage::data_file) {
        format_to_buffer(number_text, "%02d", absolute_number(file_number));
    } else {
        format_to_buffer(number_text, "FR");
    }
    char name[32];
    format_to_buffer(name, "%4.4s%2.2s%2.2s.DAT", work.app_code, work.company_code, number_text);
    show_message(PLACE_OPEN, error == -1 ? int16_t{RC_BAD_REGISTRY_ENTRY} : error, name);

    if (file_number >= 0) up_run_program("P00");
    release_unopened(work);
    release_work(work);
    return -1;
}

int16_t close_files(const OpenRequest* list) {
    for (; list->file_number != 0; ++list) {
        const int16_t handle = *list->handle;
        FileControl& control = file_control(handle);
        release(control.record_buffer);
        release(control.dictionary);
        clear_file_control(handle);
        svc_close(handle);
    }
    return RC_OK;
}

}  // namespace kv
