/*
 * Gives fixed results: -1 from creating, deleting and searching, a lone NUL beside the -1 of
 * work_file_name, and the second argument back from report_work_file_error.
 */
#include "data/work_files.h"

namespace kv {

int16_t work_file_name(char* d) { d[0] = 0; return -1; }  // PLACEHOLDER
int16_t create_work_file(const void*, int16_t, int16_t*) { return -1; }  // PLACEHOLDER
int16_t delete_work_file() { return -1; }  // PLACEHOLDER
int16_t report_work_file_error(int16_t, int16_t f) { return f; }  // PLACEHOLDER
int32_t search_first(int32_t, int32_t, const void*, int, void*, int16_t, int, int16_t, int16_t,
                     int16_t) { return -1; }  // PLACEHOLDER

}  // namespace kv
