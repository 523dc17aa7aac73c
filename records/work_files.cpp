/*
 * Names, creates and deletes one scratch file per terminal, and finds the first of several equal
 * keys in a sorted file. The directory takes two steps: the registry's last record yields a path
 * number, then lookup_path turns that number into a directory. Creating and deleting both resolve
 * the name afresh through work_file_name, so no name is kept between calls.
 */
#include "records/work_files.h"

#include <cstring>

#include "base/format.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/text.h"
#include "records/record_file.h"
#include "records/registry.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// "<app><terminal>WK.DAT": the work file's name without its directory.
void bare_name(char* destination, size_t size) {
    // The terminal number is padded to two digits, so terminal 7 contributes "07".
    format_to_buffer(destination, size, "%s%02dWK.DAT", ctx.app_code, static_cast<int>(svc_terminal()));
}

// The path number of the work files: byte 28 of the registry's last record.
int16_t work_path_number(uint8_t* path_number) {
    char name[128];
    format_to_buffer(name, "%s%s%sFR.DAT", env_dir("VUSER"), ctx.app_code, ctx.company_code);
    int16_t handle = -1;
    int16_t rc = svc_open(name, OPEN_SHARED, &handle);
    if (rc != RC_OK) return report_work_file_error(WORK_REGISTRY, rc);

    FileHeader header;
    rc = read_file_header(&header, handle);
    if (rc != RC_OK) {
        svc_close(handle);
        return rc;
    }
    uint8_t record[REGISTRY_RECORD_BYTES];
    // A negative record number would read at the current position instead of a record.
    rc = header.highest_used < 0 ? static_cast<int16_t>(RC_BAD_RECNO)
                                 : svc_read(record, header.highest_used, REGISTRY_RECORD_BYTES, handle);
    // Closed before the result is examined, so that a failed read releases the handle as well.
    svc_close(handle);
    if (rc != RC_OK) return report_work_file_error(WORK_REGISTRY, rc);
    *path_number = record[FR_PATH_NUMBER];
    return RC_OK;
}

bool key_at(const uint8_t* record, int key_offset, const void* key, int key_length) {
    return std::memcmp(record + key_offset, key, key_length) == 0;
}

}  // namespace

int16_t work_file_name(char* destination) {
    uint8_t path_number = 0;
    int16_t rc = work_path_number(&path_number);
    if (rc != RC_OK) {
        bare_name(destination, WORK_FILE_NAME_BYTES);
        return rc;
    }
    char directory[PATH_RECORD_BYTES + 1];
    rc = lookup_path(path_number, directory);
    if (rc != RC_OK) {
        // Unlike the registry failure above, this one leaves an empty name, not the bare one.
        destination[0] = '\0';
        return rc;
    }
    char name[WORK_FILE_NAME_BYTES];
    bare_name(name, sizeof name);
    format_to_buffer(destination, WORK_FILE_NAME_BYTES, "%s%s", directory, name);
    return RC_OK;
}

int16_t report_work_file_error(int16_t what, int16_t failure) {
    char text[WORK_FILE_NAME_BYTES];
    switch (what) {
    case WORK_REGISTRY:
        format_to_buffer(text, "%s%sFR.DAT", ctx.app_code, ctx.company_code);
        break;
    case WORK_PATH_TABLE:
        format_to_buffer(text, "%s", PATH_TABLE_NAME);
        break;
    default:
        // Takes WORK_FILE and any other value. The bare name needs only the context and the
        // terminal number; calling work_file_name here would reopen the registry, whose failures
        // are themselves reported through this function.
        bare_name(text, sizeof text);
    }
    // show_message itself keeps quiet while a message is pending.
    return show_message(PLACE_WORK_FILE, failure, text);
}

int16_t create_work_file(const void* header, int16_t length, int16_t* handle) {
    char name[WORK_FILE_NAME_BYTES];
    int16_t rc = work_file_name(name);
    if (rc != RC_OK) return rc;
    rc = svc_create(name, OPEN_EXCLUSIVE, handle);
    if (rc != RC_OK) {
        svc_delete(name);
        return report_work_file_error(WORK_FILE, rc);
    }
    rc = svc_write(header, 0, length, *handle);
    if (rc != RC_OK) return report_work_file_error(WORK_FILE, rc);
    return RC_OK;
}

int16_t delete_work_file() {
    char name[WORK_FILE_NAME_BYTES];
    const int16_t rc = work_file_name(name);
    if (rc != RC_OK) return rc;
    // The outcome of the delete is ignored, so RC_OK means only that the name could be resolved.
    if (!is_blank(name)) svc_delete(name);
    return RC_OK;
}

// Steps back one record at a time from whichever equal key search_sorted hit. With equal keys in
// records 4 to 6 and a hit on 6, it reads 5 and 4, stops at 3 and returns 4. The cost grows with
// the number of duplicates before the hit. A failed read is returned negated.
int32_t search_first(int32_t first, int32_t last, const void* key, int key_length, void* buffer,
                     int16_t record_length, int key_offset, int16_t handle, int16_t place,
                     int16_t not_found_message) {
    int32_t found = search_sorted(first, last, key, key_length, buffer, record_length, key_offset,
                                  handle, place, not_found_message);
    // Covers a search without a hit as well as record 1, which has no predecessor to compare.
    if (found <= 1) return found;
    auto* record = static_cast<uint8_t*>(buffer);
    while (found > 1) {
        const int16_t rc = svc_read(record, found - 1, record_length, handle);
        if (rc != RC_OK) return -rc;
        if (!key_at(record, key_offset, key, key_length)) break;
        --found;
    }
    // The loop usually ends with the non-matching neighbour in the buffer (record 3 in the
    // example), so the record being returned is read again for the caller.
    const int16_t rc = svc_read(record, found, record_length, handle);
    return rc != RC_OK ? -rc : found;
}

}  // namespace kv
