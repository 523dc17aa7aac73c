// Writes a file registry and a path table (layouts in records/registry.h) from a plain description.
// The registry gets each file's file record followed by its field records, sorted by file number
// and record type, 23 entries to a field record: a record type's first field record has byte 2
// = 0, the records continuing its list have 1. The field count of a file record is the number
// of fields over all its layouts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/registry.h"

namespace kv {

struct FieldLayout {
    uint16_t number = 0;
    char type = 'T';        // type letter of the field access
    uint8_t length = 0;
    char key_role = ' ';    // "P" primary key, "S" secondary key, other none
};

struct RecordLayout {
    uint8_t record_type = 2;  // 1 header record, 2 data record
    std::vector<FieldLayout> fields;
};

struct IndexSlot {
    uint8_t file_number = 0;
    char kind = 'P';
};

struct FileLayout {
    uint8_t number = 0;
    uint16_t record_length = 0;
    char kind = 'M';             // "M" data file; other kinds (index files) get no record buffer
    uint8_t path_number = 1;
    std::vector<IndexSlot> index_slots;  // at most seven
    int key_save_length = -1;    // -1: the total length of the "P" and "S" fields
    std::vector<RecordLayout> layouts;
};

// The total length of a file's "P" and "S" fields: the key-save area it needs.
int key_save_length_of(const FileLayout& file);

using RegistryRecord = std::array<uint8_t, REGISTRY_RECORD_BYTES>;

// Writes the registry `path` (replacing it), with the `trailing` records after the files' own
// and counted in the header like them; 0 or the result code of the failed step. A file with
// more than seven index slots or a field list that does not fit the counts gives 11.
int16_t write_registry(const char* path, std::span<const FileLayout> files,
                       std::span<const RegistryRecord> trailing = {});

// Writes the path table `path` with record p holding directories[p - 1] (at most 51 characters,
// NUL-padded); 0 or the result code of the failed step.
int16_t write_path_table(const char* path, std::span<const std::string> directories);

}  // namespace kv
