/*
 * Writes the header record, then the same free-slot image once per slot up to the capacity; a
 * capacity of 0 gives a file with the header alone.
 */
#include "files/data_file.h"

#include <vector>

#include "base/result_codes.h"
#include "files/record_writer.h"

namespace kv {

int16_t create_data_file(const char* path, uint16_t record_length, int32_t capacity) {
    if (capacity < 0) return RC_UNKNOWN;
    RecordWriter writer;
    const FileHeader header{1, 0, capacity, 0};
    if (begin_record_file(writer, path, record_length, header) == RC_OK) {
        std::vector<uint8_t> free_slot(record_length, 0);
        // The free mark fills six bytes, so record_length must be at least 6.
        for (int i = 0; i < 6; ++i) free_slot[i] = 0xFF;
        for (int32_t slot = 1; slot <= capacity; ++slot) write_record(writer, free_slot.data());
    }
    return end_record_file(writer);
}

}  // namespace kv
