// A company's data files as the utility works on them: the company's dictionary read from its
// registry, a data file opened together with the index files of its index slots (through
// open_files, so that the record operations keep every index in step), and new records written
// either into the next free slot or into a given one, as the files numbered by record number
// (salespersons, departments, tax codes) need.
//
// Every file is opened with its file number negated and only after the dictionary has shown it
// registered, so that a failure comes back as a result instead of abandoning a program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/registry.h"
#include "sources/dictionary_source.h"

namespace kv {

struct Company {
    std::string app_code;      // 4 characters
    std::string company_code;  // 2 characters
    Dictionary dictionary;     // read from the company's registry
};

// "<VUSER><app><company>FR.DAT".
std::string company_registry_path(const std::string& app_code, const std::string& company_code);

// Reads the company's registry into `company`; 0 or a result code, with `error` set.
int16_t load_company(const std::string& app_code, const std::string& company_code,
                     Company* company, std::string* error);

// The field of the file's record type named by `word`: its number, or its name in the
// dictionary; none when the layout has no such field.
const DictionaryField* find_named_field(const DictionaryFile& file, int record_type,
                                        std::string_view word);

// "<directory of its path number><app><company><nn>.DAT" of one of the company's files; false
// with `error` set when the path table has no directory for it.
bool company_file_path(const Company& company, const DictionaryFile& file, std::string* path,
                       std::string* error);

// A data file open with the index files of its slots.
struct OpenDataFile {
    OpenDataFile() = default;
    OpenDataFile(const OpenDataFile&) = delete;
    OpenDataFile& operator=(const OpenDataFile&) = delete;
    ~OpenDataFile();

    int16_t data = -1;
    std::array<int16_t, 8> handles{};        // the handle variables of the open list
    std::array<OpenRequest, 9> requests{};   // the open list, ended by file number 0
    bool open = false;
};

// Opens data file `file_number` of the company with its index files, shared (mode 0) or
// exclusive. 0, or a result code with `error` naming the file.
int16_t open_data_file(const Company& company, int file_number, uint8_t mode, OpenDataFile* file,
                       std::string* error);
void close_data_file(OpenDataFile* file);

// The handle of the open index file in slot `slot` of the data file, or -1.
int16_t index_handle(const OpenDataFile& file, int slot);

// Writes the data record in the record buffer as a new record: into the next free slot (through
// record_op "A") when `wanted` is 0, else into the free slot `wanted`, keeping the file header and
// the "P" and "S" indexes as an add does. 0 with the record number in `record`; 2 when the slot
// is in use, 34 when it lies outside 1 to the capacity, 6 when another console is adding into
// it, else the result of the failed step.
int16_t store_new_record(int16_t handle, int32_t wanted, int32_t* record);

}  // namespace kv
