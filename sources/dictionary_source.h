// The data dictionary of one application as administrators write it (install/dictionary/*.src,
// in the line form of sources/source_text.h), its compilation into the file registry, the way back
// from an installed registry to source, and the look-ups other compilers use to cross-check
// their field references.
//
// Source statements (one per line; a file's statements follow its "file" line):
//
//   application KVAR                     the application code (once, first)
//   work-path 1                          path number of the work files' directory (optional)
//   file 1 "Customers" data length=512 path=1 capacity=500
//   file 2 "By number" index length=286 path=1 capacity=300 keys=20 height=8
//   index 2 P                            an index slot of a data file: file number, index kind
//   record 2                             the fields that follow are record type 2 (1 = header)
//   field 18 customer_number T 6 P       number, name, type letter, length, key role (P, S)
//   key 18                               an index file's key field (a field of its data file)
//
// Besides what the programs read, the registry carries what only the utility needs, in
// extension records sorted after every file (file numbers are 1-99, so no search meets them):
//
//   record            bytes
//   file extension    0: 100 + file number, 1: 0, 2-5 capacity, 6-7 maximum keys M,
//                     8 maximum height, 10-49 the file's name (NUL-padded)
//   field names       0: 100 + file number, 1: sequence 1.., 2: names used (1-4), then four
//                     entries of 36 bytes from byte 4: record type, field number (2), name (33)
//   trailer           0: FFh, 1: 0, 2-5 application code, 28 work path; always the last record,
//                     so that the work files find their path number in byte 28 of it
//
// All numbers are big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/index_file.h"
#include "files/registry_file.h"
#include "sources/source_text.h"

namespace kv {

constexpr int DICTIONARY_NAME_MAX = 32;       // field names
constexpr int DICTIONARY_FILE_NAME_MAX = 40;  // file names
constexpr char FILE_KIND_DATA = 'M';
constexpr char FILE_KIND_INDEX = 'I';

struct DictionaryField {
    FieldLayout layout;
    std::string name;
    int line = 0;  // source line, 0 when read from a registry
};

struct DictionaryLayout {
    uint8_t record_type = 2;
    std::vector<DictionaryField> fields;
};

struct DictionaryFile {
    uint8_t number = 0;
    std::string name;
    char kind = FILE_KIND_DATA;
    uint16_t record_length = 0;
    uint8_t path_number = 1;
    int32_t capacity = 0;    // records of a data file, nodes of an index file
    int16_t max_keys = 0;    // index files: M
    int16_t max_height = 0;  // index files: at most 8
    std::vector<IndexSlot> index_slots;
    std::vector<DictionaryLayout> layouts;  // an index file has one, record type 1: its key fields
    int line = 0;
};

struct Dictionary {
    std::string app_code;
    uint8_t work_path = 0;  // 0: no work-file directory
    std::vector<DictionaryFile> files;
};

// Compiles parsed source lines; false with `error` naming the file and line of the first fault.
bool compile_dictionary(const std::vector<SourceLine>& lines, Dictionary* dictionary, std::string* error);
// Reads, parses and compiles a source file.
bool read_dictionary_source(const std::string& path, Dictionary* dictionary, std::string* error);
// The source form of a dictionary: compiling it gives the same dictionary again.
std::string dictionary_source_text(const Dictionary& dictionary);

// The registry's view of the files, for write_registry.
std::vector<FileLayout> registry_file_layouts(const Dictionary& dictionary);
// Writes (replacing) the registry `path`: write_registry with the extension records after the
// files' own.
int16_t write_dictionary_registry(const std::string& path, const Dictionary& dictionary);
// Reads an installed registry back into a dictionary; 0, a system result code, or
// RC_BAD_REGISTRY_ENTRY with `error` telling what does not fit.
int16_t read_dictionary_registry(const std::string& path, Dictionary* dictionary, std::string* error);

// Look-ups for cross-checks and for creating the files.
const DictionaryFile* dictionary_file(const Dictionary& dictionary, int file_number);
// A field of a file's record type (0 = the first layout holding the number).
const DictionaryField* dictionary_field(const Dictionary& dictionary, int file_number, int record_type,
                                        int field_number);
// The data file whose index slots name the index file, or none.
const DictionaryFile* indexed_data_file(const Dictionary& dictionary, int index_file_number);
// Bytes of an index key: the key fields and the 4-byte record number.
int index_key_length(const DictionaryFile& index);
// The shape create_index_file needs for an index file of the dictionary.
IndexFileShape index_file_shape(const DictionaryFile& index);

}  // namespace kv
