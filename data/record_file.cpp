/*
 * Answers -1 to header reads, slot checks and sorted searches alike, without touching a file or
 * the output buffers.
 */
#include "data/record_file.h"

namespace kv {

int16_t read_file_header(FileHeader*, int16_t) { return -1; }         // PLACEHOLDER
int16_t slot_in_use(int32_t, int16_t, int16_t) { return -1; }         // PLACEHOLDER
int32_t search_sorted(int32_t, int32_t, const void*, int, void*, int16_t, int, int16_t, int16_t,
                      int16_t) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
