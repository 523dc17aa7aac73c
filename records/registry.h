// The file registry (data dictionary) and the path table: a program opens its files by number
// through one call, which finds each file in the registry of the application and company,
// builds its field dictionary and record buffer, finds its directory in the path table, opens
// it and fills the file control table entry of its handle.
//
// Registry "<VUSER><app 4><company 2>FR.DAT": a record file of 148-byte records sorted by their
// first two bytes (file number, type byte). Each file has one file record (type byte 0)
// followed by its field records (type byte = record type).
//
//   file record                            field record
//   off width                              off width
//    0   1  file number (1-99)               0   1  file number
//    1   1  0                                1   1  record type of the fields (1 or 2)
//    2   2  record length                    2   1  0 = first record of the type's list,
//   20   2  field count over all records            other = continues the previous one
//   24   2  key-save area length             4 138  23 field entries of 6 bytes
//   28   1  path number                    146   2  entries used (above 23 count as 23)
//   31   1  kind: "M" data file with a record buffer, other: none
//   34  14  seven index slots: file number (0 or FFh ends), kind ("P", "S", other)
//
//   field entry: 0 field number (2), 2 key role ("P", "S", other none), 3 type letter,
//                4 length, 5 unused
//
// Fields of one record type lie one after another in entry order, the first at offset 0. The
// bytes not listed belong to the utility application. All numbers are big-endian.
//
// Path table "<VUSER>UTPATHTB.DAT": 52-byte records; record p (1..255) holds the directory
// prefix of path number p as a NUL-terminated text ending with its delimiter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/file_control.h"

namespace kv {

constexpr int REGISTRY_RECORD_BYTES = 148;
constexpr int FR_FILE_NUMBER = 0;
constexpr int FR_TYPE = 1;
constexpr int FR_RECORD_LENGTH = 2;
constexpr int FR_FIELD_COUNT = 20;
constexpr int FR_KEY_SAVE_LENGTH = 24;
constexpr int FR_PATH_NUMBER = 28;
constexpr int FR_KIND = 31;
constexpr int FR_INDEX_SLOTS = 34;
constexpr int FR_CONTINUES = 2;
constexpr int FR_ENTRIES = 4;
constexpr int FR_ENTRY_COUNT = 146;
constexpr int FIELD_ENTRY_BYTES = 6;
constexpr int FIELD_ENTRIES_PER_RECORD = 23;
constexpr int INDEX_SLOT_BYTES = 14;

constexpr int PATH_RECORD_BYTES = 52;
constexpr const char* PATH_TABLE_NAME = "UTPATHTB.DAT";

constexpr uint8_t KIND_DATA = 'M';
constexpr uint8_t OPEN_HEADER_ONLY = 1;  // OpenRequest flag: no key-save area, no key roles

constexpr int16_t PLACE_OPEN = 102;
constexpr int16_t PLACE_PATH_TABLE = 87;

// One entry of a program's open list; the list ends with an entry whose file number is 0.
struct OpenRequest {
    int16_t file_number;  // negative: failures return -1 to the program instead of abandoning it
    uint8_t flag;         // OPEN_HEADER_ONLY or 0
    uint8_t mode;         // SVC_OPEN mode: 0 shared, other exclusive
    int16_t* handle;      // receives the handle, -1 while not open
};

// What one request carries while its file is being opened.
struct OpenWorkEntry {
    FileControl control;
    uint8_t path_number = 0;
    char directory[PATH_RECORD_BYTES + 1] = {};
    bool opened = false;  // copied into the file control table
};

// The work entries of one open_files call and the request being worked on.
struct OpenWork {
    const char* app_code = "";
    const char* company_code = "";
    OpenWorkEntry* entries = nullptr;
    int count = 0;
    int current = 0;
};

enum class OpenStage { registry, unregistered, field_records, data_file };

// 0 when every file of the list is open; otherwise the failure handling of report_open_failure.
int16_t open_files(const char* app_code, const char* company_code, OpenRequest* list);
// Shows the failure (place 102, the error as message number, the registry's or the data file's
// message name) and then abandons the program for the application menu, or, for a negative file
// number, releases what the open had built and returns -1 (the error itself, silently, at stage
// registry). An error of -1 is shown as 39; an error of 0 shows nothing.
int16_t report_open_failure(OpenWork& work, int16_t file_number, OpenStage stage, int16_t error);
// Releases every file of the list and clears its file control table entry; returns 0.
int16_t close_files(const OpenRequest* list);

// The first descriptor of the handle's dictionary with that record type and field number (0 =
// any, for either); none when nothing matches (the end entry never matches).
FieldDescriptor* find_field(int16_t record_type, uint16_t field_number, int16_t handle);
// The first handle 0..19 with that application code, company and file number, or -1; the
// company "00" matches every company.
int16_t find_open_file(const char* app_code, const char* company_code, int16_t file_number);

// The directory of a path number into `destination` (PATH_RECORD_BYTES + 1 bytes): 0, -1 when
// the number is 0 or beyond the table, else the error after message 87. A missing table is
// created empty.
int16_t lookup_path(uint8_t path_number, char* destination);
// Creates the path table `path` exclusively with an empty header, leaving it open in `handle`.
int16_t create_path_table(char* path, int16_t* handle);

// slot_in_use with the file's record length.
int16_t record_in_use(int32_t record, int16_t handle);
// True when record `record` is on file: its slot is in use, or another console holds it locked
// (its slot then cannot be read, but the record is there all the same).
bool record_on_file(int32_t record, int16_t handle);
// "<app><company><nn>.DAT" of the file open on the handle, in a static text the next call
// overwrites.
const char* file_name_text(int16_t handle);

// "<VUSER><app 4><company 2>FR.DAT" into `destination`.
void registry_name(char* destination, size_t size, const char* app_code, const char* company_code);
// "<directory><app 4><company 2><nn>.DAT" into `destination`.
void data_file_name(char* destination, size_t size, const char* directory, const char* app_code,
                    const char* company_code, int file_number);

}  // namespace kv
