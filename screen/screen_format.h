// Screen formats: the forms of a program, loaded once from the application's screen format file
// and addressed by group number, field number and variable number.
//
// Screen format file "<VFILES><app 4>SCFM.DAT": fixed 36-byte records, numbers big-endian.
//
//   record 0        bytes 0-15: the file header; its fourth number N counts the format records
//   records 1..N    format records sorted by program number; a program's records are consecutive,
//                   its first record (group 0, kind 0) first
//   records N+1..   directory: record N + 1 + p / 8 holds eight 32-bit numbers, the first record
//                   of programs 8 x (p / 8) to 8 x (p / 8) + 7 (unused when it is a free slot)
//
//   stored format record             loaded format record
//    0  program number                0  group (255 = end of the table)
//    1  0 in a program's first record 1  kind
//    2  group                         2  row
//    3  kind                          3  column
//    4  row                           4-7  0 (the binding is kept beside the table)
//    5  column                        8-35 as stored
//    6-7 not used
//    8-35 by kind:
//
//   kind 0 group header: 13 last row, 14 last column of the group's area (rows and columns from
//          bytes 2, 3); in a program's first record 8-9 its record count, 10-11 variable slots
//   kind 1 label: 8 "H"/"h" highlighted, 10-34 the text ("|" and "~" stand for line characters)
//   kind 2 line: 8 highlighted, 9 step, 10 last row, 11 last column, 12.. the text or line
//          character, 34 width of a number column
//   kind 3 field: see the FIELD_* offsets
//   kind 4 field check at its field's position: 8-19 first text (or list count at 8 and items
//          from 9, or application code with the file number at 13), 20-31 second text,
//          32-33 field number, 34 check type
//   kind 5 repeat positions at the group's first field: 8 the number of pairs, bytes 2k + 7 and
//          2k + 8 (k = 1..12) row and column of repeat k; more pairs in the following records
//   kind 6 look-up list definition at its field's position
#pragma once

#include <cstdint>

namespace kv {

constexpr int FORM_RECORD_BYTES = 36;
constexpr uint8_t FORM_END = 0xFF;

enum : uint8_t {
    FORM_HEADER = 0,
    FORM_LABEL = 1,
    FORM_LINE = 2,
    FORM_FIELD = 3,
    FORM_CHECK = 4,
    FORM_REPEAT = 5,
    FORM_LOOK_UP = 6,
};

// Offsets within a loaded record.
enum : int {
    FORM_GROUP = 0,
    FORM_KIND = 1,
    FORM_ROW = 2,
    FORM_COL = 3,
    // program's first record
    FORM_RECORD_COUNT = 8,
    FORM_VARIABLE_COUNT = 10,
    // group header
    FORM_AREA_LAST_ROW = 13,
    FORM_AREA_LAST_COL = 14,
    // labels and lines
    FORM_HIGHLIGHT = 8,
    FORM_LABEL_TEXT = 10,
    FORM_LINE_STEP = 9,
    FORM_LINE_LAST_ROW = 10,
    FORM_LINE_LAST_COL = 11,
    FORM_LINE_TEXT = 12,
    FORM_LINE_NUMBER_WIDTH = 34,
    // checks
    CHECK_FIRST = 8,
    CHECK_LIST_COUNT = 8,
    CHECK_LIST = 9,
    CHECK_FILE_NUMBER = 13,
    CHECK_SECOND = 20,
    CHECK_FIELD_NUMBER = 32,
    CHECK_TYPE = 34,
    // repeat positions
    REPEAT_PAIRS = 8,
};
constexpr int FORM_LABEL_CHARS = 25;
constexpr int CHECK_TEXT_BYTES = 12;
constexpr int REPEAT_PAIRS_PER_RECORD = 12;

// Offsets of a field record (kind 3); report format items use the same bytes 8 to 35.
enum : int {
    FIELD_NUMBER = 8,        // 16-bit: field of the record, or variable number
    FIELD_APP_CODE = 10,     // 5 bytes, NUL-terminated
    FIELD_FILE = 15,
    FIELD_RECORD_TYPE = 16,  // 1 header record, 2 data record
    FIELD_SOURCE = 17,       // "D" record field, "V" variable
    FIELD_WIDTH = 18,
    FIELD_TYPE = 19,         // "D" "F" "I" "L" "J" "T" "C" "Y"
    FIELD_DECIMALS = 20,     // bits 0-6; bit 7 no sign column
    FIELD_ROUNDING = 21,
    FIELD_STYLE = 22,        // entry style; the display mode in report formats
    FIELD_CLASS = 23,        // "I", "M", "V" entered; "M" required
    FIELD_DISPLAY = 24,      // "D" shown, "Z" blank when zero, other not shown
    FIELD_ALIGN = 25,        // text fields: "L" padded, "R" right-aligned
    FIELD_CHECKED = 26,      // "Y": checked against the check record at the same position
    FIELD_REPEATS = 28,      // 32-bit, not 0 in a group's first field with repeat positions
    FIELD_DECIMAL_SETTING = 32,
};

constexpr int DECIMAL_SETTINGS = 4;

// Place numbers of the screen formats.
constexpr int16_t PLACE_LOAD_FORMATS = 63;
constexpr int16_t PLACE_DRAW_GROUP = 39;
constexpr int16_t PLACE_SHOW_GROUP = 37;
constexpr int16_t PLACE_SHOW_FIELD = 38;
constexpr int16_t PLACE_GROUP_POSITION = 59;
constexpr int16_t PLACE_BIND_VARIABLE = 79;

// The loaded screen format of the running program.
struct ScreenFormat {
    uint8_t* table = nullptr;      // the program's records, then one record of 36 bytes FFh
    void** bindings = nullptr;     // beside each table record: the buffer of a variable field
    uint8_t* variables = nullptr;  // 8 bytes per variable slot and 16 more
    uint32_t variable_bytes = 0;
    uint16_t count = 0;            // records of the program
    int16_t handle = -1;           // the format file while it is being loaded
    int32_t file_records = 0;      // N of the file
    uint8_t* current_field = nullptr;  // the field record being entered
};

ScreenFormat& screen_format();

// Nothing loaded and no current field (program initialisation; the arena is emptied between
// programs, so nothing is freed here).
void reset_screen_formats();

// Loads the running program's part of the screen format file; 0, or the error after its message
// (place 63). A damaged file (counts or record numbers that do not fit it) gives 34.
int16_t load_screen_formats();

// The first loaded record of that group and kind, or none.
uint8_t* find_form_record(int group, int kind);
// The next record of the same group after `record`, or none at the group's end.
uint8_t* next_group_record(uint8_t* record);
// The field record of the group at a row and column (kind `kind`), or none.
uint8_t* find_group_record_at(int group, int kind, int row, int col);

// The bound buffer of a loaded record (screen or report): reference to its binding slot.
void*& record_binding(const uint8_t* record);

// Bytes a binding may take: 8 for a default slot of the variable area, -1 for a program's
// buffer (sized by the program for its field).
int binding_capacity(const void* binding);

struct GroupPosition {
    uint8_t* first_field = nullptr;  // none after message 42 at place 59
    int row_offset = 0;
    int col_offset = 0;
};
// The first field of a group and the offsets of repeat `repeat` (0 or 1 = its own position).
GroupPosition group_position(int group, int repeat);
// The screen place of a field at a group position, kept within rows 0-23 and columns 0-79.
int field_row(const uint8_t* record, const GroupPosition& position);
int field_col(const uint8_t* record, const GroupPosition& position);

// Report variables live in the report formats, a layer above this one; the report module
// installs the lookup of the binding slot of variable `variable` in section `section` (none after
// its message).
using ReportVariableLookup = void** (*)(uint8_t section, uint16_t variable);
void set_report_variable_lookup(ReportVariableLookup lookup);
void** report_variable_slot(uint8_t section, uint16_t variable);

// The handle of the file a record names by an application code (up to 4 characters at
// `app_offset`) and a file number (the byte at `file_offset`), open for any company; -1 when the
// file is not open.
int16_t named_file_handle(const uint8_t* record, int app_offset, int file_offset);

constexpr char VARIABLE_SCREEN = 'S';
constexpr char VARIABLE_REPORT = 'R';

// 0 with the buffer bound; 42 or 46 after the message (place 79).
int16_t bind_variable(char kind, int group, uint16_t variable, void* buffer);
// The bound buffer, or none after the message.
void* variable_buffer(char kind, int group, uint16_t variable);

// Fills the two texts of the group's check record for the field (check types "F" and "4"); 0.
int16_t set_check_texts(int group, uint16_t field_number, const char* first, const char* second);
// Every field whose byte 32 names setting k (1..4) takes settings[k - 1] as its decimals; 0.
int16_t apply_decimal_settings(const uint8_t settings[DECIMAL_SETTINGS]);
// A field record (bytes 8 to 35 at their offsets) whose byte 32 names one of the `count`
// settings takes its decimals from it, keeping its sign-column bit.
void take_decimal_setting(uint8_t* field_record, const uint8_t* settings, int count);

}  // namespace kv
