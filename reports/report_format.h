// Report formats: choosing a format of the running report program from the list of titles,
// loading it from the report format file (files/report_format_file.h describes the file), and
// printing it section by section through print_line.
//
// A loaded format is held in one of two forms:
//
//   full form (format table set, format file closed): the format's records, converted, then one
//   record of 36 bytes FFh. A loaded record:
//     0 section   1 kind   2 line   3 column (stored bytes 2, 4, 3, 5)
//     4-7 0 (a variable field's binding is kept beside the table)   8-35 as stored
//   record-by-record form (no format table, format file open): the records are read from the file
//   as sections are printed; a variable entry table stands in for the bindings, one 12-byte entry
//   per distinct variable of each section, then an entry of 12 bytes FFh:
//     0 "V"   1 section   2-3 variable number (capped at 255)
//     4-7 0 (the entry's binding is kept beside the table)
//     8 width   9 decimals   10 "S" for a text variable, otherwise the rounding byte
//
// In both forms every variable of a section has one 8-byte slot of the variable area (zero-filled)
// until the program binds a buffer of its own (bind_variable with kind "R"); the same variable
// number in another section has a slot of its own.
#pragma once

#include <cstdint>

#include "reports/report_output.h"

namespace kv {

constexpr int REPORT_RECORD_BYTES = 36;

struct ReportFormatRecord {
    uint8_t bytes[REPORT_RECORD_BYTES];
};

// Offsets of a loaded record; bytes 8 to 35 keep their stored offsets.
enum : int {
    LOADED_SECTION = 0,
    LOADED_KIND = 1,
    LOADED_LINE = 2,
    LOADED_COLUMN = 3,
};

// Offsets of a variable entry.
constexpr int VARIABLE_ENTRY_BYTES = 12;
enum : int {
    ENTRY_MARK = 0,
    ENTRY_SECTION = 1,
    ENTRY_VARIABLE = 2,
    ENTRY_WIDTH = 8,
    ENTRY_DECIMALS = 9,
    ENTRY_FORM = 10,
};

// Room for a title: 15 characters and the NUL.
constexpr int REPORT_TITLE_BYTES = 16;
// Room for a format file's name without its directory, "<app><company>PL.DAT".
constexpr int REPORT_FILE_NAME_BYTES = 16;

// Modes of read_section_record.
enum : int {
    SECTION_FIRST = 0,    // the section's header record
    SECTION_NEXT = 1,     // the record after the cursor, within the section
    SECTION_REPEATS = 2,  // the section's repeat record; the cursor stays
};

// The company's decimal-places settings (1 costs, 2 other amounts) for the fields of report
// formats that name one; set when a report program reads them from the control record.
void use_report_decimal_settings(const uint8_t (&settings)[2]);

// Item modes of print_section and place_item; any other letter prints normally.
constexpr char ITEM_EMPTY_LINE = 'A';  // one blank line of the line width
constexpr char ITEM_SAMPLE = 'X';      // fields as rows of "X" over their width
constexpr char ITEM_LINES_ONLY = 'Y';  // the lines, without items
constexpr char ITEM_NORMAL = 'N';

// Place numbers and messages of the report formats.
constexpr int16_t PLACE_FORMAT_TITLE = 52;
constexpr int16_t PLACE_LOAD_REPORT = 62;
constexpr int16_t PLACE_SECTION_READ = 66;
constexpr int16_t PLACE_SECTION_INFO = 67;
constexpr int16_t PLACE_VARIABLE_ENTRY = 47;
constexpr int16_t PLACE_FORMAT_CHOICE = 82;
constexpr int16_t PLACE_LIST_CAPACITY = 110;

// The screen groups every report program's screen format provides for choosing a format.
constexpr int FORMAT_LIST_GROUP = 2;   // variable 1 the number, 2 the title, one repeat a line
constexpr int FORMAT_ENTRY_GROUP = 3;  // variable 1 the number typed, a text

// The dialogue of choosing a format: lists the titles from format 1 (position -1 before the first
// call of a program run) and asks for a number; "R" lists the next page. 0 with the selected
// format set in the print settings; 45 when the user backed out.
int16_t select_report_format(int16_t* position);
// Shows the next page of titles from *position + 1 in the list group; *position becomes the last
// number shown, or 0 when the list ended (the next page starts again at 1). 0.
int16_t list_report_formats(int16_t* position);
// The title of format `format` of the running program; 0, 55 when there is no such format, or
// the status of opening the file (shown at place 52).
int16_t format_title(const char* app, const char* company, int format,
                     char (&title)[REPORT_TITLE_BYTES]);
// The lines a screen group lists: its repeats + 1, or 0 when it has none; 0, or 42 after its
// message when the group has no field.
int16_t list_capacity(int group, int16_t* count);

// Opens (shared) the company's report format file "<VUSER><app><company>PL.DAT", or the
// application-wide "<VFILES><app>00PL.DAT" when the company has none. 0 with the handle, or the
// status of the last open; `name` is the last file tried, without its directory.
int16_t open_format_file(const char* app, const char* company, int16_t* handle,
                         char (&name)[REPORT_FILE_NAME_BYTES]);

// Loads the selected format of the running program, in full when the arena holds it, otherwise
// record by record. 0; 55 when none is selected or the program has no such format; the status of
// the file; 34 when the format's counts contradict the file. Failures are shown at place 62.
int16_t load_report_format();
// The record-by-record form of the format whose header is record `header_record`. 0 or a status.
int16_t load_variable_entries(int32_t header_record);
// Releases the loaded format and clears the report control block; 0.
int16_t free_report_format();

// The section's records through the section cursor (SECTION_* modes) into `record`: 0; 5 at the
// end of the section or without a repeat record; 52 when the section has no records; a status.
int16_t read_section_record(int mode, int section, ReportFormatRecord* record);

struct SectionInfo {
    int lines_available = 0;  // page length - bottom lines
    int line_count = 0;       // lines printed on the current page
    int section_lines = 0;
    int repeats = 0;          // repeats across of a repeat section (1 to 27), else 0
};
// 0, or 52 after message 52 at place 67.
int16_t section_info(int section, SectionInfo* info);

// Prints section `section` (negative: without the keyboard check) in item mode `mode`: all lines
// of a normal section; one repeat of line `line` of a repeat section, printed when the last
// repeat across is filled. 0.
int16_t print_section(int section, int line, char mode);
// Places the current record's item, when it belongs to section `section`, into the section line
// `offset` columns to the right; an item starting past the line width is not placed, one reaching
// past it is cut.
void place_item(int offset, int section, char mode);

// The variable's field record (full form) or entry (record-by-record form), or none after its
// message.
uint8_t* find_report_variable(int section, uint16_t variable);

// The line being built by section printing, and the record last read by print_section.
char (&section_line())[LINE_BUFFER_BYTES];
ReportFormatRecord& current_item();

}  // namespace kv
