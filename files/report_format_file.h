// Writer and reader of the report format files: "<VUSER><app><company>PL.DAT" of one company and
// the application-wide "<VFILES><app 4>00PL.DAT". Fixed 36-byte records, numbers big-endian.
//
//   record 0       file header {H + 1, H, H, H}: H = the highest record number
//   records 1..H   sorted by their first five bytes; items of one line and kind keep their order
//
//   bytes 0 program, 1 format (1-255), 2 section (0 = the format header), 3 line (0 = the
//         section's own records), 4 kind, 5 column (1 = the first character), 6-7 not used
//
//   format header  section 0, line 0, kind 0: 8-9 the format's record count with itself,
//                  10-11 variable slots (per section, one for each distinct variable number,
//                  capped at 255), 13 page length, 14 line width (at most 243), 15-30 the title
//                  (NUL-terminated), 31 bottom lines
//   section header line 0, kind 0: 12 type "N" normal or "R" repeat, 13 its number of lines
//   repeat record  line 0, kind 5 ("R" sections): 8 repeats across, 9.. one column offset each
//   items          lines 1..: kind 1 text from 10 (NUL-terminated, 24 characters placed);
//                  kind 2 rule: 11 last column, 12 the character; kind 3 field: bytes 8-35 as
//                  the screen format's field record (screen/screen_format.h), 22 the display mode
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/screen_format_file.h"

namespace kv {

enum : int {
    REPORT_PROGRAM = 0,
    REPORT_FORMAT = 1,
    REPORT_SECTION = 2,
    REPORT_LINE = 3,
    REPORT_KIND = 4,
    REPORT_COLUMN = 5,
    // format header
    REPORT_RECORD_COUNT = 8,
    REPORT_VARIABLE_SLOTS = 10,
    REPORT_PAGE_LENGTH = 13,
    REPORT_LINE_WIDTH = 14,
    REPORT_TITLE = 15,
    REPORT_BOTTOM_LINES = 31,
    // section header
    REPORT_SECTION_TYPE = 12,
    REPORT_SECTION_LINES = 13,
    // repeat record
    REPORT_REPEATS = 8,
    REPORT_REPEAT_OFFSETS = 9,
    // items
    REPORT_TEXT = 10,
    REPORT_RULE_LAST = 11,
    REPORT_RULE_CHAR = 12,
};

enum : uint8_t {
    REPORT_HEADER = 0,
    REPORT_ITEM_TEXT = 1,
    REPORT_ITEM_RULE = 2,
    REPORT_ITEM_FIELD = 3,
    REPORT_REPEAT = 5
};

constexpr int REPORT_TITLE_CHARS = 15;
constexpr int REPORT_MAX_LINE_WIDTH = 243;
constexpr int REPORT_TEXT_CHARS = 24;
constexpr int REPORT_MAX_REPEATS = FORM_RECORD_BYTES - REPORT_REPEAT_OFFSETS;  // 27
constexpr char SECTION_NORMAL = 'N';
constexpr char SECTION_REPEAT = 'R';

// One report format: its header's settings and its other records (section headers, repeat
// records and items: bytes 2 to 35; bytes 0 and 1 are the writer's).
struct ReportFormat {
    uint8_t program = 0;
    uint8_t number = 1;
    uint8_t page_length = 66;
    uint8_t line_width = 80;
    uint8_t bottom_lines = 0;
    std::string title;
    std::vector<FormRecord> records;
};

// Results besides the system statuses.
constexpr int16_t REPORT_FORMATS_INVALID = -1;  // a format repeats or is numbered 0, its title
                                                // or line width is too long, a record is in
                                                // section 0, or the counts overflow
constexpr int16_t REPORT_FILE_DAMAGED = -2;     // counts or order contradict the layout

// The variable slots a format needs: per section, one for each distinct variable number.
int variable_slots_of(const ReportFormat& format);

// Writes (replacing) the file. 0, the system status of the failed create or write, or
// REPORT_FORMATS_INVALID.
int16_t write_report_format_file(const std::string& path, const std::vector<ReportFormat>& formats);
// Reads every format back, in key order. 0, the system status of the failed open or read, or
// REPORT_FILE_DAMAGED.
int16_t read_report_format_file(const std::string& path, std::vector<ReportFormat>* formats);

}  // namespace kv
