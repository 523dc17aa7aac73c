// The path table: the directory of each path number, read (and created empty when missing)
// whenever a file's directory is needed.
#include "records/registry.h"

#include "base/format.h"
#include "base/result_codes.h"
#include "records/record_file.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

int16_t report_path_error(int16_t error, int16_t handle) {
    show_message(PLACE_PATH_TABLE, error, PATH_TABLE_NAME);
    if (handle >= 0) svc_close(handle);
    return error;
}

}  // namespace

int16_t create_path_table(char* path, int16_t* handle) {
    // Once the create succeeds, the new file stays open in `handle` even if the header write
    // fails. The caller must close it; lookup_path does so on every path, through
    // report_path_error on failure.
    int16_t rc = svc_create(path, OPEN_EXCLUSIVE, handle);
    if (rc != RC_OK) return rc;
    uint8_t header[FILE_HEADER_BYTES];
    encode_file_header(FileHeader{1, 0, 0, 0}, header);
    return svc_write(header, 0, FILE_HEADER_BYTES, *handle);
}

int16_t lookup_path(uint8_t path_number, char* destination) {
    char name[128];
    format_to_buffer(name, "%s%s", env_dir("VUSER"), PATH_TABLE_NAME);
    int16_t handle = -1;
    int16_t rc = svc_open(name, OPEN_SHARED, &handle);
    if (rc == RC_NOT_FOUND) rc = create_path_table(name, &handle);
    if (rc != RC_OK) return report_path_error(rc, handle);

    FileHeader header;
    rc = read_file_header(&header, handle);
    if (rc != RC_OK) return report_path_error(rc, handle);
    // Record 0 is the header, so valid path numbers run from 1 to `highest_used`. Any other number
    // returns -1 with no message here; during open_files, report_open_failure turns that -1 into
    // RC_BAD_REGISTRY_ENTRY.
    if (path_number == 0 || path_number > header.highest_used) {
        svc_close(handle);
        return -1;
    }
    // The record is read straight into `destination`, which needs room for PATH_RECORD_BYTES + 1
    // characters because the terminator goes after it.
    rc = svc_read(destination, path_number, PATH_RECORD_BYTES, handle);
    if (rc != RC_OK) return report_path_error(rc, handle);
    destination[PATH_RECORD_BYTES] = '\0';
    svc_close(handle);
    return RC_OK;
}

}  // namespace kv
