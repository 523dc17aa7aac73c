// Conventions shared by every record file: the 16-byte file header of four big-endian numbers,
// the free-slot mark (six bytes FFh) and binary search over sorted record files.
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
constexpr int16_t SLOT_IN_USE = 14;

// Reads record 0's header into native order; a failure is shown (place 72) and returned.
int16_t read_file_header(FileHeader* header, int16_t handle);
// The header from its 16 stored bytes (for readers that must not show messages themselves).
FileHeader decode_file_header(const uint8_t* bytes);
// The header's 16 stored bytes, for every writer of a record file.
void encode_file_header(const FileHeader& header, uint8_t* bytes);
// The file's size in bytes, or -1 when it cannot be told.
int64_t file_size(int16_t handle);
// 14 when in use, 0 when free, else the error of positioning or reading.
int16_t slot_in_use(int32_t record, int16_t record_length, int16_t handle);
// The record number (> 0) with the record in `buffer`, 0 when not found (the not-found message
// is shown), or the negated error of a failed read.
int32_t search_sorted(int32_t first, int32_t last, const void* key, int key_length, void* buffer,
                      int16_t record_length, int key_offset, int16_t handle, int16_t place,
                      int16_t not_found_message);

}  // namespace kv
