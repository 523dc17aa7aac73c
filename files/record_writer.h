// Writes a record file from its start: record 0 with the 16-byte file header (the rest of record
// 0 zero), then records 1, 2, ... in order. Shared by the writers of the installation's layouts.
#pragma once

#include <cstdint>

#include "records/record_file.h"

namespace kv {

struct RecordWriter {
    int16_t handle = -1;
    uint16_t record_length = 0;
    int16_t result = 0;  // the first failure; later writes are skipped
};

// Creates (replacing) `path` and writes record 0. The record length must hold the header.
int16_t begin_record_file(RecordWriter& writer, const char* path, uint16_t record_length,
                          const FileHeader& header);
// Appends one record of the writer's record length.
void write_record(RecordWriter& writer, const uint8_t* record);
// Closes the file; 0 or the first failure.
int16_t end_record_file(RecordWriter& writer);

}  // namespace kv
