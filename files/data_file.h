// Creates an empty data file as the programs expect it: record 0 carries the 16-byte file header
// (next-free hint 1, no live records, the capacity, highest used 0) and zeros in the rest of the
// header record; every slot 1 to the capacity is present and marked free (six bytes FFh, the
// rest of the slot zero).
#pragma once

#include <cstdint>

namespace kv {

// 0, or the result code of the failed create or write. The file is replaced when it exists.
int16_t create_data_file(const char* path, uint16_t record_length, int32_t capacity);

}  // namespace kv
