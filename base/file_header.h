// The 16-byte header that opens every record file: four big-endian numbers.
#pragma once

#include <cstdint>

namespace kv {

struct FileHeader {
    int32_t next_free = 0;     // lowest record number that may be free
    int32_t live_count = 0;    // records in use
    int32_t capacity = 0;      // highest record number the file may use
    int32_t highest_used = 0;  // highest record number in use
};
constexpr int FILE_HEADER_BYTES = 16;
// The header from its 16 stored bytes (for readers that must not show messages themselves).
FileHeader decode_file_header(const uint8_t* bytes);
// The header's 16 stored bytes, for every writer of a record file.
void encode_file_header(const FileHeader& header, uint8_t* bytes);

}  // namespace kv
