// Reads a record file whole, for the readers of the installation's layouts (the counterpart of
// files/record_writer.h): its records from record 0 on, a trailing part record not counted. The
// file is read through the platform, with no start-up checks and no messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_file.h"

namespace kv {

struct RecordFile {
    uint16_t record_length = 0;
    std::vector<uint8_t> bytes;  // the file as it is, record 0 first

    // The whole records the file holds, record 0 included.
    int32_t count() const;
    // Record `number`, or none when the file ends before it.
    const uint8_t* record(int32_t number) const;
    // Whether the file holds the 16-byte file header, which may be shorter than a record.
    bool has_header() const;
    // The file header (has_header() must hold).
    FileHeader header() const;
};

// The text of a field of `width` bytes at `offset` of a record: up to its first NUL, or the
// whole field when it holds none.
std::string stored_text(const uint8_t* record, int offset, int width);

// Opens `path` shared through the platform, as it stands, and reads it. 0 or the system status
// of the failed open or read.
int16_t read_record_file(const std::string& path, uint16_t record_length, RecordFile* file);
// The same for the files the run-time library opens itself (registry, path table,
// configuration): opened through the system service, which runs the start-up checks first and
// upper-cases the file name.
int16_t read_service_record_file(const std::string& path, uint16_t record_length,
                                 RecordFile* file);

}  // namespace kv
