// Writer and reader of the screen format file "<app 4>SCFM.DAT", whose layout is described in
// screen/screen_format.h. What this writer adds to that description:
//
//   record 0       file header {N + 1, N, N, N}: N format records
//   records 1..N   per program in ascending program order: its first record (program, 0, group 0,
//                  kind 0, bytes 8-9 the program's record count with itself, 10-11 its variable
//                  slots = its variable fields), then its records in the order given, each with
//                  byte 0 the program and byte 1 = 1, so that (program, 0, 0) is the first
//                  record's key alone
//   records N+1..  directory records for programs 0 to the highest: record N + 1 + p / 8 holds
//                  the first record number of programs 8 x (p / 8) .. + 7 in bytes 0-31, 0 for a
//                  program without formats, bytes 32-35 zero; a block of eight programs without
//                  any formats is written as a free slot (six bytes FFh, then zeros), so that the
//                  loader falls back to the binary search and finds nothing
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen_format.h"

namespace kv {

// Bytes 0 to 5 of a stored format record (loading moves 2 to 5 down to 0 to 3).
enum : int {
    STORED_PROGRAM = 0,
    STORED_CONTINUES = 1,  // 0 in a program's first record, 1 in the others
    STORED_GROUP = 2,
    STORED_KIND = 3,
    STORED_ROW = 4,
    STORED_COL = 5,
};

// Bytes of a look-up list definition (kind 6).
enum : int {
    LIST_KEY_FIELD = 8,     // 16-bit: the key field of the index file
    LIST_SHOWN_FIELD = 10,  // 16-bit: the data field shown beside each key
    LIST_APP_CODE = 12,     // 5 bytes, NUL-terminated; empty: the field's own application
    LIST_DATA_FILE = 17,
    LIST_INDEX_FILE = 18,   // 0: the records by record number
    LIST_RIGHT = 19,        // "R": keys right-aligned in the field's width
};

// Check types as the file holds them; the second letter of a pair reads the same.
constexpr uint8_t CHECK_KEY = '1';
constexpr uint8_t CHECK_RECORD = '2';
constexpr uint8_t CHECK_RECORD_OR_ZERO = 'D';
constexpr uint8_t CHECK_ONE_OF = '3';
constexpr uint8_t CHECK_PROGRAM_RANGE = '4';
constexpr uint8_t CHECK_RANGE = 'R';

constexpr int LINE_TEXT_CHARS = FORM_LINE_NUMBER_WIDTH - FORM_LINE_TEXT;  // 22
constexpr int CHECK_TEXT_CHARS = CHECK_TEXT_BYTES - 1;                    // NUL-terminated
constexpr int CHECK_LIST_BYTES = CHECK_SECOND - CHECK_LIST;               // 11
constexpr uint8_t NUMBER_COLUMN_STEP = 128;  // a line step above this numbers its rows
constexpr uint8_t HIGHLIGHTED = 'H';         // labels and lines; "h" reads the same

// One stored 36-byte record of the screen or the report format file.
using FormRecord = std::array<uint8_t, FORM_RECORD_BYTES>;

// The forms of one program: its records after the first one, in file order (group, kind, row,
// column and the bytes by kind; bytes 0 and 1 are the writer's).
struct ProgramForms {
    uint8_t program = 0;
    std::vector<FormRecord> records;
};

// Results besides the system statuses.
constexpr int16_t SCREEN_FORMS_INVALID = -1;  // a program repeats, uses group 0 or 255, or
                                              // has more records than a count can hold
constexpr int16_t SCREEN_FILE_DAMAGED = -2;   // counts, program order or the directory
                                              // contradict the layout

// Writes (replacing) the file. 0, the system status of the failed create or write, or
// SCREEN_FORMS_INVALID.
int16_t write_screen_format_file(const std::string& path,
                                 const std::vector<ProgramForms>& programs);
// Reads every program's records back, in program order (the first records left out). 0, the
// system status of the failed open or read, or SCREEN_FILE_DAMAGED.
int16_t read_screen_format_file(const std::string& path, std::vector<ProgramForms>* programs);

// Every 36-byte record of a format file (screen or report), record 0 included; a trailing part
// record is left out. 0 or the system status of the failed open or read.
int16_t read_form_records(const std::string& path, std::vector<FormRecord>* records);

}  // namespace kv
