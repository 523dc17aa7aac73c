// Work files: one scratch record file per console for the reports, named by application code and
// terminal number in the directory of the registry's last record's path number, and the search
// for the first of several equal keys in a sorted record file.
#pragma once

#include <cstdint>

namespace kv {

constexpr int WORK_FILE_NAME_BYTES = 80;
constexpr int16_t PLACE_WORK_FILE = 96;

enum : int16_t { WORK_REGISTRY = 1, WORK_PATH_TABLE = 2, WORK_FILE = 3 };

// The full name into `destination` (WORK_FILE_NAME_BYTES): 0, the registry failure (after
// message 96, the bare name in the destination), or -1 when the path number has no entry.
int16_t work_file_name(char* destination);
// Creates the work file exclusively and writes `header` (`length` bytes) as its record 0.
int16_t create_work_file(const void* header, int16_t length, int16_t* handle);
// 0, or the failure of naming (nothing is deleted then).
int16_t delete_work_file();
// Shows the failure at place 96 naming the registry, the path table or the work file, unless a
// message is pending; returns the failure.
int16_t report_work_file_error(int16_t what, int16_t failure);
// As search_sorted, but the first record in file order whose key equals `key`.
int32_t search_first(int32_t first, int32_t last, const void* key, int key_length, void* buffer,
                     int16_t record_length, int key_offset, int16_t handle, int16_t place,
                     int16_t not_found_message);

}  // namespace kv
