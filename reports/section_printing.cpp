// Section printing: the lines of a format's section built column by column from its items and
// handed to print_line, and the shape of a section for a program's page planning.
#include "reports/report_format.h"

#include <algorithm>
#include <cstring>

#include "base/message_numbers.h"
#include "base/run_context.h"
#include "screen/field_display.h"
#include "screen/screen_format.h"
#include "system/messages.h"

namespace kv {

namespace {

// Bytes of the records section printing reads.
enum : int {
    SECTION_TYPE = 12,
    SECTION_LINES = 13,
    REPEAT_COUNT = 8,
    REPEAT_OFFSETS = 9,
    TEXT_START = 10,
    RULE_LAST = 11,
    RULE_CHAR = 12,
};
enum : uint8_t { ITEM_TEXT = 1, ITEM_RULE = 2, ITEM_FIELD = 3 };
constexpr char NORMAL_SECTION = 'N';
constexpr char REPEAT_SECTION = 'R';
constexpr int TEXT_CHARS = 24;
constexpr int MAX_REPEATS = REPORT_RECORD_BYTES - REPEAT_OFFSETS;

char line_buffer[LINE_BUFFER_BYTES];
ReportFormatRecord current;

bool read_next(int section) {
    return read_section_record(SECTION_NEXT, section, &current) == 0;
}

// Every line of a normal section, each item on its line; lines without items print blank.
void print_normal_section(int section, int lines, char mode) {
    bool more = read_next(section);
    if (!more) return;
    blank_report_line(line_buffer);
    for (int line = 1; line <= lines; ++line) {
        while (more && current.bytes[LOADED_LINE] == line) {
            place_item(0, section, mode);
            more = read_next(section);
        }
        print_line(line_buffer);
    }
}

// The repeats across a repeat section's line and their column offsets: the repeat record's
// count, held to the offsets the record has room for; one at offset 0 without a repeat record or
// with a count of 0.
struct RepeatLayout {
    int count = 1;
    uint8_t offsets[MAX_REPEATS] = {};
};

RepeatLayout repeat_layout(int section) {
    RepeatLayout layout;
    ReportFormatRecord positions;
    if (read_section_record(SECTION_REPEATS, section, &positions) != 0) return layout;
    layout.count = std::clamp<int>(positions.bytes[REPEAT_COUNT], 1, MAX_REPEATS);
    std::memcpy(layout.offsets, positions.bytes + REPEAT_OFFSETS, MAX_REPEATS);
    return layout;
}

// One repeat of one line of a repeat section, at the repeat's column offset; the line is printed
// once every repeat across is filled.
void print_repeat_section(int section, int line, char mode) {
    int16_t& repeat = repeat_column();
    if (repeat == 0) blank_report_line(line_buffer);
    const RepeatLayout layout = repeat_layout(section);
    repeat = static_cast<int16_t>(std::clamp<int>(repeat, 0, layout.count - 1));
    const int offset = layout.offsets[repeat];
    while (read_next(section) && current.bytes[LOADED_LINE] <= line) {
        if (current.bytes[LOADED_LINE] == line) place_item(offset, section, mode);
    }
    if (++repeat >= layout.count) {
        print_line(line_buffer);
        repeat = 0;
    }
}

// Copies up to `length` characters to 1-based column `start` of the line.
void place_text(int start, const char* text, size_t length) {
    std::memcpy(line_buffer + start - 1, text, length);
}

}  // namespace

char (&section_line())[LINE_BUFFER_BYTES] { return line_buffer; }
ReportFormatRecord& current_item() { return current; }

int16_t section_info(int section, SectionInfo* info) {
    const PrintSettings& settings = print_settings();
    info->lines_available = settings.page_length - settings.bottom_lines;
    info->line_count = settings.line_count;
    ReportFormatRecord header;
    if (read_section_record(SECTION_FIRST, section, &header) != 0)
        return show_message(PLACE_SECTION_INFO, MSG_NO_SECTION, "");
    info->section_lines = header.bytes[SECTION_LINES];
    info->repeats = header.bytes[SECTION_TYPE] == REPEAT_SECTION ? repeat_layout(section).count : 0;
    return 0;
}

int16_t print_section(int section, int line, char mode) {
    if (mode == ITEM_EMPTY_LINE) {
        blank_report_line(line_buffer);
        print_line(line_buffer);
        return 0;
    }
    PrintSettings& settings = print_settings();
    settings.section_check = 1;
    if (section < 0) {
        settings.section_check = 0;
        section = -section;
    }
    ReportFormatRecord header;
    if (read_section_record(SECTION_FIRST, section, &header) != 0) return 0;
    const int lines = header.bytes[SECTION_LINES];
    switch (header.bytes[SECTION_TYPE]) {
    case NORMAL_SECTION: print_normal_section(section, lines, mode); break;
    case REPEAT_SECTION: print_repeat_section(section, line, mode); break;
    default: break;
    }
    return 0;
}

namespace {

uint8_t report_decimal_settings[2] = {};
bool report_decimals_known = false;

}  // namespace

void use_report_decimal_settings(const uint8_t (&settings)[2]) {
    std::memcpy(report_decimal_settings, settings, sizeof report_decimal_settings);
    report_decimals_known = true;
}

void place_item(int offset, int section, char mode) {
    uint8_t* item = current.bytes;
    if (mode == ITEM_LINES_ONLY || item[LOADED_SECTION] != section) return;
    const int width = effective_line_width();
    const int start = offset + item[LOADED_COLUMN];
    if (start < 1 || start > width) return;
    const auto room = static_cast<size_t>(width - start + 1);
    switch (item[LOADED_KIND]) {
    case ITEM_TEXT: {
        const auto* text = reinterpret_cast<const char*>(item + TEXT_START);
        const size_t length = strnlen(text, TEXT_CHARS);
        place_text(start, text, std::min(length, room));
        break;
    }
    case ITEM_RULE: {
        const int last = std::min(offset + item[RULE_LAST], width);
        if (last >= start) {
            std::memset(line_buffer + start - 1, item[RULE_CHAR],
                        static_cast<size_t>(last - start + 1));
        }
        break;
    }
    case ITEM_FIELD: {
        if (report_decimals_known) take_decimal_setting(item, report_decimal_settings, 2);
        const int code = mode == ITEM_SAMPLE ? SHOW_SAMPLE : -(mode + 3);
        if (show_field(item, code, code) != 0) break;
        const size_t length =
            std::min({size_t{item[FIELD_WIDTH]}, room, strnlen(ctx.work_text, WORK_TEXT_SIZE)});
        place_text(start, ctx.work_text, length);
        break;
    }
    default: break;
    }
}

}  // namespace kv
