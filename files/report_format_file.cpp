/*
 * Converts between report formats in memory and one sorted run of records on disk. Writing checks
 * all formats first, puts a header before each format's records, stamps both with the program and
 * format number, and sorts the whole by key. Reading relies on that order: it walks from header to
 * header, using each header's record count to find the next, and rejects the file at the first
 * contradiction. Both directions use variable_slots_of, once to store the slot count and once to
 * check it.
 */
#include "files/report_format_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/stored_numbers.h"
#include "files/record_writer.h"
#include "records/record_file.h"

namespace kv {

namespace {

constexpr int KEY_BYTES = 5;
constexpr int MAX_VARIABLE = 255;
constexpr size_t MAX_COUNT = 0xFFFF;
constexpr int TITLE_BYTES = REPORT_BOTTOM_LINES - REPORT_TITLE;  // 16, the NUL included

// Compares program, format, section, line and kind as raw bytes. The column is left out, so items
// of one line and kind compare equal, and the stable sort in the writer keeps them in the caller's
// order.
bool key_less(const FormRecord& a, const FormRecord& b) {
    return std::memcmp(a.data(), b.data(), KEY_BYTES) < 0;
}

bool format_valid(const ReportFormat& format) {
    if (format.number == 0 || format.title.size() > REPORT_TITLE_CHARS) return false;
    // The reader ends the title at its first NUL, so a title with one inside would come back
    // shortened.
    if (format.title.find('\0') != std::string::npos) return false;
    if (format.line_width > REPORT_MAX_LINE_WIDTH) return false;
    // The stored count includes the header and has 16 bits, so a format can have at most 65534
    // other records.
    if (format.records.size() + 1 > MAX_COUNT) return false;
    // Section 0 belongs to the format header. Keeping other records out of it makes the header
    // sort first in its block.
    return std::none_of(format.records.begin(), format.records.end(),
                        [](const FormRecord& record) { return record[REPORT_SECTION] == 0; });
}

bool formats_valid(const std::vector<ReportFormat>& formats) {
    std::set<std::pair<int, int>> seen;
    for (const ReportFormat& format : formats) {
        // The insertion fails when the same program and number were seen before, which rejects
        // duplicates whatever their order in the list.
        if (!format_valid(format) || !seen.insert({format.program, format.number}).second) {
            return false;
        }
    }
    return true;
}

FormRecord header_record(const ReportFormat& format) {
    FormRecord record{};
    record[REPORT_PROGRAM] = format.program;
    record[REPORT_FORMAT] = format.number;
    store_be16(&record[REPORT_RECORD_COUNT], static_cast<uint16_t>(format.records.size() + 1));
    store_be16(&record[REPORT_VARIABLE_SLOTS], static_cast<uint16_t>(variable_slots_of(format)));
    record[REPORT_PAGE_LENGTH] = format.page_length;
    record[REPORT_LINE_WIDTH] = format.line_width;
    // The record starts zeroed and the title has at most 15 characters, so the 16-byte field
    // always keeps its closing NUL.
    std::memcpy(&record[REPORT_TITLE], format.title.data(), format.title.size());
    record[REPORT_BOTTOM_LINES] = format.bottom_lines;
    return record;
}

// Each section opens with its header; its own records are on line 0 (header and repeat record),
// its items on the lines after (text, rule, field).
bool sections_in_order(const std::vector<FormRecord>& records) {
    // No section byte equals -1, so the first record is always treated as the start of a section.
    int section = -1;
    for (const FormRecord& record : records) {
        const bool own = record[REPORT_LINE] == 0;
        if (record[REPORT_SECTION] != section) {
            section = record[REPORT_SECTION];
            if (!own || record[REPORT_KIND] != REPORT_HEADER) return false;
            continue;
        }
        const uint8_t kind = record[REPORT_KIND];
        const bool known =
            own ? kind == REPORT_REPEAT
                : kind == REPORT_ITEM_TEXT || kind == REPORT_ITEM_RULE || kind == REPORT_ITEM_FIELD;
        if (!known) return false;
    }
    return true;
}

// The format whose header is records[first]; false when its block breaks the layout.
bool read_format(const std::vector<FormRecord>& records, uint32_t first, uint32_t last,
                 ReportFormat* format) {
    const FormRecord& head = records[first];
    if (head[REPORT_SECTION] != 0 || head[REPORT_LINE] != 0 || head[REPORT_KIND] != REPORT_HEADER) {
        return false;
    }
    const uint32_t count = load_be16(&head[REPORT_RECORD_COUNT]);
    // Testing for 0 first keeps count - 1 from wrapping around. With first 8 and last 10, a count
    // of 3 covers records 8 to 10 and passes, while 4 would run past the end and fails.
    if (count == 0 || count - 1 > last - first) return false;
    const auto* title = reinterpret_cast<const char*>(&head[REPORT_TITLE]);
    // The search is limited to the title field, so a title without a NUL is refused and never read
    // on into the bottom-lines byte.
    const void* title_end = std::memchr(title, '\0', TITLE_BYTES);
    if (title_end == nullptr || head[REPORT_LINE_WIDTH] > REPORT_MAX_LINE_WIDTH) return false;

    format->program = head[REPORT_PROGRAM];
    format->number = head[REPORT_FORMAT];
    format->page_length = head[REPORT_PAGE_LENGTH];
    format->line_width = head[REPORT_LINE_WIDTH];
    format->bottom_lines = head[REPORT_BOTTOM_LINES];
    format->title.assign(title, static_cast<const char*>(title_end));
    format->records.assign(records.begin() + first + 1, records.begin() + first + count);
    for (const FormRecord& record : format->records) {
        if (record[REPORT_PROGRAM] != format->program || record[REPORT_FORMAT] != format->number) {
            return false;
        }
        if (record[REPORT_SECTION] == 0) return false;
    }
    // The header may reserve more slots than the fields need, but not fewer.
    return sections_in_order(format->records) &&
           variable_slots_of(*format) <= load_be16(&head[REPORT_VARIABLE_SLOTS]);
}

}  // namespace

int variable_slots_of(const ReportFormat& format) {
    std::map<int, std::set<int>> variables;  // by section
    for (const FormRecord& record : format.records) {
        if (record[REPORT_KIND] != REPORT_ITEM_FIELD || record[FIELD_SOURCE] != 'V') continue;
        // All numbers from 255 up share one slot. If section 1 uses variables 3, 3, 300 and 400,
        // its set is {3, 255}; with section 2 using 3 as well, the result is 2 + 1 = 3.
        const int variable = std::min<int>(load_be16(&record[FIELD_NUMBER]), MAX_VARIABLE);
        variables[record[REPORT_SECTION]].insert(variable);
    }
    int slots = 0;
    for (const auto& [section, numbers] : variables) slots += static_cast<int>(numbers.size());
    return slots;
}

int16_t write_report_format_file(const std::string& path,
                                 const std::vector<ReportFormat>& formats) {
    // Checked before the file is created, so refused formats leave an existing file untouched.
    if (!formats_valid(formats)) return REPORT_FORMATS_INVALID;
    std::vector<FormRecord> records;
    for (const ReportFormat& format : formats) {
        records.push_back(header_record(format));
        // Works on a copy, because the program and format bytes are overwritten and the caller's
        // formats are const. The sort needs these bytes to place the records behind their own
        // header.
        for (FormRecord record : format.records) {
            record[REPORT_PROGRAM] = format.program;
            record[REPORT_FORMAT] = format.number;
            records.push_back(record);
        }
    }
    std::stable_sort(records.begin(), records.end(), key_less);

    const auto highest = static_cast<int32_t>(records.size());
    const FileHeader header{highest + 1, highest, highest, highest};
    RecordWriter writer;
    // The result is not tested here: after a failure the writes are skipped and end_record_file
    // returns the code.
    begin_record_file(writer, path.c_str(), FORM_RECORD_BYTES, header);
    for (const FormRecord& record : records) write_record(writer, record.data());
    return end_record_file(writer);
}

int16_t read_report_format_file(const std::string& path, std::vector<ReportFormat>* formats) {
    formats->clear();
    std::vector<FormRecord> records;
    if (int16_t status = read_form_records(path, &records); status != 0) return status;
    if (records.empty()) return REPORT_FILE_DAMAGED;
    const int32_t highest = decode_file_header(records[0].data()).highest_used;
    // Records after the highest number are tolerated and ignored; a header that promises more
    // records than were read is not.
    if (highest < 0 || static_cast<size_t>(highest) >= records.size()) return REPORT_FILE_DAMAGED;
    const auto last = static_cast<uint32_t>(highest);
    if (!std::is_sorted(records.begin() + 1, records.begin() + 1 + last, key_less)) {
        return REPORT_FILE_DAMAGED;
    }
    for (uint32_t first = 1; first <= last;) {
        ReportFormat format;
        // Sorting alone allows equal keys, so this also demands that each format's program and
        // number be strictly above the previous one, which catches a format stored twice.
        const bool ascending = formats->empty() ||
                               formats->back().program < records[first][REPORT_PROGRAM] ||
                               (formats->back().program == records[first][REPORT_PROGRAM] &&
                                formats->back().number < records[first][REPORT_FORMAT]);
        if (!ascending || !read_format(records, first, last, &format)) {
            // Formats already read are dropped, so the caller gets either the whole file or
            // nothing.
            formats->clear();
            return REPORT_FILE_DAMAGED;
        }
        // Steps over the header and its records, at least 1 and at most to last + 1. It must come
        // before the move, which empties format.records.
        first += static_cast<uint32_t>(format.records.size() + 1);
        formats->push_back(std::move(format));
    }
    return 0;
}

}  // namespace kv
