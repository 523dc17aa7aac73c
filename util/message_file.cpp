/*
 * Turns a list of messages into a file of linked fixed-size records. The entries are validated
 * first, then laid out in memory with message n as record n and further lines chained behind the
 * highest number, and finally written in order through a RecordWriter. An invalid entry is refused
 * before the file is begun.
 */
#include "util/message_file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "data/stored_numbers.h"
#include "frame/messages.h"
#include "frame/run_context.h"
#include "util/record_writer.h"

namespace kv {

namespace {

constexpr size_t MAX_LINE_CHARS = MESSAGE_LINE_BYTES - 1;
constexpr size_t MAX_LINES = 127;  // the line count is a signed byte

using Record = std::vector<uint8_t>;

bool entries_valid(const std::vector<MessageEntry>& entries) {
    std::set<int> numbers;
    for (const MessageEntry& entry : entries) {
        // The set's insert fails on a number already seen, so duplicates are refused along with
        // numbers below 1.
        if (entry.number < 1 || !numbers.insert(entry.number).second) return false;
        if (entry.lines.empty() || entry.lines.size() > MAX_LINES) return false;
        for (const std::string& line : entry.lines) {
            if (line.size() > MAX_LINE_CHARS) return false;
        }
    }
    return true;
}

// Copies without a length check, relying on entries_valid; the zeroed record supplies the NUL. A
// next of 0 ends the chain.
Record text_record(const std::string& line, uint32_t next) {
    Record record(MESSAGE_RECORD_SIZE, 0);
    std::memcpy(&record[MSG_TEXT], line.data(), line.size());
    store_be32(&record[MSG_NEXT], next);
    return record;
}

}  // namespace

int16_t write_message_file(const std::string& path, const std::vector<MessageEntry>& entries) {
    if (!entries_valid(entries)) return MESSAGE_ENTRY_INVALID;

    int highest = 0;
    for (const MessageEntry& entry : entries) highest = std::max(highest, entry.number);
    std::vector<Record> records(static_cast<size_t>(highest), text_record("", 0));
    // Numbers that no entry uses remain as empty one-line messages.
    for (Record& record : records) record[MSG_LINES] = 1;

    // The further lines of each message follow the last message, in the order of the entries.
    for (const MessageEntry& entry : entries) {
        // Record numbers start at 1. With messages 1 and 3, the latter of three lines, the first
        // further line is record 4; record 3 links to 4, 4 to 5, and 5 holds 0.
        auto first_continuation = static_cast<uint32_t>(records.size() + 1);
        size_t further = entry.lines.size() - 1;
        // Finish with this reference before the push_back loop, which may move the records.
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
    FileHeader header{total + 1, total, total, highest};
    RecordWriter writer;
    begin_record_file(writer, path.c_str(), MESSAGE_RECORD_SIZE, header);
    for (const Record& record : records) write_record(writer, record.data());
    return end_record_file(writer);
}

}  // namespace kv

namespace kv {

int16_t read_message_file(const std::string&, std::vector<MessageEntry>*) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
