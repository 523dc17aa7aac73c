/*
 * Converts between messages in memory and a file in which a message's number is the number of its
 * first record. Further lines lie behind the highest message number and are reached through a
 * chain of record numbers ending in 0. The writer checks the messages, places the first lines by
 * number, appends the others and links them. The reader visits the numbers from 1 to the highest,
 * skips the unused ones and follows each chain for the counted lines.
 */
#include "files/message_file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "records/record_file.h"
#include "system/messages.h"

namespace kv {

namespace {

// The field is one byte longer than the longest line, so a full line still has its NUL.
static_assert(MESSAGE_LINE_CHARS + 1 == MESSAGE_LINE_BYTES);

using Record = std::vector<uint8_t>;

bool entries_valid(const std::vector<MessageEntry>& entries) {
    std::set<int> numbers;
    for (const MessageEntry& entry : entries) {
        // Numbers start at 1 because record 0 is the header, and must not repeat because each one
        // claims the record of that number.
        if (entry.number < 1 || !numbers.insert(entry.number).second) return false;
        if (entry.lines.empty() || entry.lines.size() > MESSAGE_MAX_LINES) return false;
        for (const std::string& line : entry.lines) {
            if (line.size() > MESSAGE_LINE_CHARS) return false;
        }
    }
    return true;
}

// The record starts zeroed, which terminates the text without a separate step; the line must
// already be within the length entries_valid allows.
Record text_record(const std::string& line, uint32_t next) {
    Record record(MESSAGE_RECORD_SIZE, 0);
    std::memcpy(&record[MSG_TEXT], line.data(), line.size());
    store_be32(&record[MSG_NEXT], next);
    return record;
}

// A record of the file as the writer leaves a number that has no message.
bool is_empty_record(const uint8_t* record) {
    // The line count is not compared, because the writer stores 1 there even for an unused number.
    return record[MSG_TYPE] == 0 && record[MSG_DISPLAY] == 0 && record[MSG_TEXT] == 0 &&
           load_be32(record + MSG_NEXT) == 0;
}

// The text of a record; false when it is not terminated within its field.
bool record_text(const uint8_t* record, std::string* text) {
    const auto* begin = reinterpret_cast<const char*>(record + MSG_TEXT);
    const char* end = static_cast<const char*>(std::memchr(begin, '\0', MESSAGE_LINE_BYTES));
    if (end == nullptr) return false;
    text->assign(begin, end);
    return true;
}

// The message in record `number` with its counted lines; false when the chain breaks off, runs
// outside the file or a text is not terminated.
bool read_entry(const RecordFile& file, int32_t number, MessageEntry* entry) {
    const uint8_t* record = file.record(number);
    entry->number = static_cast<int>(number);
    entry->type = static_cast<char>(record[MSG_TYPE]);
    entry->display = static_cast<char>(record[MSG_DISPLAY]);
    // The count is a signed byte: 0, and values from 80h up that turn negative, are read as one
    // line.
    const int count = std::max(1, int{static_cast<int8_t>(record[MSG_LINES])});
    // The count, not the link, ends the loop, so a chain that leads back to itself still comes to
    // an end.
    for (int line = 0; line < count; ++line) {
        if (line > 0) {
            // Record 0 is the header; a number past the file (or above 2^31) reads as none.
            const auto next = static_cast<int32_t>(load_be32(record + MSG_NEXT));
            record = next == 0 ? nullptr : file.record(next);
            if (record == nullptr) return false;
        }
        if (!record_text(record, &entry->lines.emplace_back())) return false;
    }
    return true;
}

}  // namespace

int16_t read_message_file(const std::string& path, std::vector<MessageEntry>* entries) {
    entries->clear();
    RecordFile file;
    if (int16_t status = read_record_file(path, MESSAGE_RECORD_SIZE, &file); status != 0) {
        return status;
    }
    if (file.count() < 1) return MESSAGE_FILE_DAMAGED;
    // This is the highest message number, not the last record. Stopping there keeps continuation
    // lines from being taken for messages of their own.
    const int32_t highest = file.header().highest_used;
    if (highest < 0 || highest >= file.count()) return MESSAGE_FILE_DAMAGED;
    for (int32_t number = 1; number <= highest; ++number) {
        // Gaps in the numbering are normal and produce no entry.
        if (is_empty_record(file.record(number))) continue;
        MessageEntry entry;
        if (!read_entry(file, number, &entry)) {
            // No partial list is handed out: one broken message empties the result.
            entries->clear();
            return MESSAGE_FILE_DAMAGED;
        }
        entries->push_back(std::move(entry));
    }
    return 0;
}

int16_t write_message_file(const std::string& path, const std::vector<MessageEntry>& entries) {
    if (!entries_valid(entries)) return MESSAGE_ENTRY_INVALID;

    // Without messages this stays 0, and the file consists of the header alone.
    int highest = 0;
    for (const MessageEntry& entry : entries) highest = std::max(highest, entry.number);
    // Element i becomes record i + 1. All numbers up to the highest get an empty record first, so
    // that the ones without a message are present too.
    std::vector<Record> records(static_cast<size_t>(highest), text_record("", 0));
    for (Record& record : records) record[MSG_LINES] = 1;

    // The further lines of each message follow the last message, in the order of the entries.
    for (const MessageEntry& entry : entries) {
        // Example: with highest number 5, message 2 of three lines finds 5 records, so its second
        // line becomes record 6. Record 2 links to 6, 6 links to 7, and 7 holds 0.
        auto first_continuation = static_cast<uint32_t>(records.size() + 1);
        size_t further = entry.lines.size() - 1;
        // This reference is good only until the push_back below, which may move the records;
        // everything stored through it must come before that loop.
        Record& head = records[static_cast<size_t>(entry.number - 1)];
        head = text_record(entry.lines[0], further > 0 ? first_continuation : 0);
        head[MSG_TYPE] = static_cast<uint8_t>(entry.type);
        head[MSG_DISPLAY] = static_cast<uint8_t>(entry.display);
        head[MSG_LINES] = static_cast<uint8_t>(entry.lines.size());
        for (size_t i = 1; i <= further; ++i) {
            uint32_t next = i < further ? first_continuation + static_cast<uint32_t>(i) : 0;
            records.push_back(text_record(entry.lines[i], next));
        }
    }

    const auto total = static_cast<int32_t>(records.size());
    // The last header number is the highest message, while the others count the continuation
    // records too: in the example above 8, 7, 7, 5.
    FileHeader header{total + 1, total, total, highest};
    RecordWriter writer;
    begin_record_file(writer, path.c_str(), MESSAGE_RECORD_SIZE, header);
    for (const Record& record : records) write_record(writer, record.data());
    return end_record_file(writer);
}

}  // namespace kv
