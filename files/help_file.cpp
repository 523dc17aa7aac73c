/*
 * Converts between help texts in memory and the sorted, fixed-length records of a help file.
 * Writing sorts a copy of the texts, checks it, and emits one record per line behind a header that
 * counts the lines. Reading walks the same records in order, with read_text gathering one text and
 * read_texts checking that the keys rise. Both directions order texts by help_text_key, so a file
 * accepted by the reader is in the order the writer produces.
 */
#include "files/help_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "records/record_file.h"

namespace kv {

namespace {

enum : int {
    HELP_PROGRAM = 0,
    HELP_SECTION = 1,
    HELP_LETTER = 2,
    HELP_KEY_ZERO = 3,  // 0 in every record: part of the searched key
    HELP_NUMBER = 4,
    HELP_LINE_NUMBER = 6,
    HELP_LINE_COUNT = 7,
    HELP_TEXT = 8,
};

using Record = std::array<uint8_t, HELP_RECORD_SIZE>;

// Expects the texts sorted by key, since a repeated key is found only by comparing neighbours.
bool entries_valid(const std::vector<HelpEntry>& sorted) {
    for (size_t i = 0; i < sorted.size(); ++i) {
        const HelpEntry& entry = sorted[i];
        if (i > 0 && help_text_key(sorted[i - 1]) == help_text_key(entry)) return false;
        if (entry.lines.empty() || entry.lines.size() > HELP_MAX_LINES) return false;
        for (const std::string& line : entry.lines) {
            if (line.size() > HELP_LINE_CHARS) return false;
        }
    }
    return true;
}

// The line length must have been checked by entries_valid: the copy below goes into a 60-byte
// field without a bound of its own.
Record line_record(const HelpEntry& entry, size_t line) {
    Record record{};
    record[HELP_PROGRAM] = entry.program;
    record[HELP_SECTION] = entry.section;
    record[HELP_LETTER] = static_cast<uint8_t>(entry.letter);
    store_be16(&record[HELP_NUMBER], entry.number);
    record[HELP_LINE_NUMBER] = static_cast<uint8_t>(line + 1);
    // Only the first line carries the count; in the following lines the byte stays 0.
    if (line == 0) record[HELP_LINE_COUNT] = static_cast<uint8_t>(entry.lines.size());
    // Blanks first, then the text over them, so a short line is padded to the full width.
    std::memset(&record[HELP_TEXT], ' ', HELP_LINE_CHARS);
    std::memcpy(&record[HELP_TEXT], entry.lines[line].data(), entry.lines[line].size());
    return record;
}

// The line number's offset serves as the length: bytes 0 to 5 are the key, and the line number
// right after them must differ between lines of one text.
bool same_key(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, HELP_LINE_NUMBER) == 0;
}

std::string record_line(const uint8_t* record) {
    const auto* text = reinterpret_cast<const char*>(&record[HELP_TEXT]);
    return help_line(std::string(text, HELP_LINE_CHARS));
}

// Fills the key fields only; the caller adds the lines.
HelpEntry entry_of(const uint8_t* first) {
    HelpEntry entry;
    entry.program = first[HELP_PROGRAM];
    entry.section = first[HELP_SECTION];
    entry.letter = static_cast<char>(first[HELP_LETTER]);
    entry.number = load_be16(&first[HELP_NUMBER]);
    return entry;
}

bool before(const HelpEntry& a, const HelpEntry& b) {
    return help_text_key(a) < help_text_key(b);
}

// Reads the text whose first line is record `*number`, leaving `*number` on its last line. A
// record out of its text's order, or a text running past record `count`, is damage.
bool read_text(const RecordFile& file, int32_t* number, int32_t count, HelpEntry* entry) {
    const uint8_t* first = file.record(*number);
    // A stored count of 0 is read as a text of one line.
    const int lines = std::max(1, int{first[HELP_LINE_COUNT]});
    const bool starts_text = first[HELP_KEY_ZERO] == 0 && first[HELP_LINE_NUMBER] == 1;
    // Checked before any further record is fetched. A text of 3 lines starting at record 5 ends at
    // 5 + 3 - 1 = 7, so with a count of 6 it is refused.
    if (!starts_text || *number + lines - 1 > count) return false;

    *entry = entry_of(first);
    entry->lines.push_back(record_line(first));
    // The number moves with each line and stops on the last one; the loop in read_texts then steps
    // to the first line of the next text.
    for (int line = 2; line <= lines; ++line) {
        const uint8_t* record = file.record(++*number);
        if (!same_key(first, record) || record[HELP_LINE_NUMBER] != line) return false;
        entry->lines.push_back(record_line(record));
    }
    return true;
}

// Reads the texts of records 1 to `count` (all in the file), which must come in key order.
bool read_texts(const RecordFile& file, int32_t count, std::vector<HelpEntry>* entries) {
    for (int32_t number = 1; number <= count; ++number) {
        HelpEntry entry;
        if (!read_text(file, &number, count, &entry)) return false;
        // The comparison is strict, so a repeated key is refused as well as a falling one.
        if (!entries->empty() && !before(entries->back(), entry)) return false;
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace

HelpTextKey help_text_key(const HelpEntry& entry) {
    // The letter is compared as an unsigned byte, as it is stored. A signed char would put letters
    // from 80h up before the others and break the file's order.
    return {entry.program, entry.section, static_cast<uint8_t>(entry.letter), entry.number};
}

std::string help_line(std::string text) {
    text.resize(text.find_last_not_of(' ') + 1);  // npos + 1 is 0: an all-blank line
    return text;
}

int16_t write_help_file(const std::string& path, const std::vector<HelpEntry>& entries) {
    std::vector<HelpEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    // Checked before the file is created, so invalid texts leave an existing file alone.
    if (!entries_valid(sorted)) return HELP_ENTRY_INVALID;

    int32_t count = 0;
    for (const HelpEntry& entry : sorted) count += static_cast<int32_t>(entry.lines.size());
    RecordWriter writer;
    // The header counts lines, not texts: two texts of 3 and 1 lines give 5, 4, 4, 4.
    const FileHeader header{count + 1, count, count, count};
    begin_record_file(writer, path.c_str(), HELP_RECORD_SIZE, header);
    for (const HelpEntry& entry : sorted) {
        for (size_t line = 0; line < entry.lines.size(); ++line) {
            write_record(writer, line_record(entry, line).data());
        }
    }
    return end_record_file(writer);
}

int16_t read_help_file(const std::string& path, std::vector<HelpEntry>* entries) {
    entries->clear();
    RecordFile file;
    if (int16_t status = read_record_file(path, HELP_RECORD_SIZE, &file); status != 0) {
        return status;
    }
    // Without a record 0 there is no header to trust, and the -1 sends the file to the damaged
    // case below.
    const int32_t count = file.count() < 1 ? -1 : file.header().highest_used;
    // The order matters: the count must be known to lie within the file before read_texts fetches
    // records by it.
    if (count < 0 || count >= file.count() || !read_texts(file, count, entries)) {
        // Texts read before the damage was met are dropped, so the caller gets the whole file or
        // nothing.
        entries->clear();
        return HELP_FILE_DAMAGED;
    }
    return RC_OK;
}

}  // namespace kv
