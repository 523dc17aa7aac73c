// Writer of the message file UTMESSAG.DAT: fixed 68-byte records, record 0 with the 16-byte
// file header whose fourth number is the highest message number, record n holding message n
// (type character, display character, line count, first text line, next-record number) and
// the further lines of long messages in continuation records after the last message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

constexpr size_t MESSAGE_LINE_CHARS = 60;  // a record's 61 text bytes end with a NUL
constexpr size_t MESSAGE_MAX_LINES = 127;  // the line count is a signed byte

struct MessageEntry {
    int number = 0;                  // 1 and up, each number once
    char type = ' ';                 // "F" = fatal
    char display = ' ';              // "W" = always in the message window
    std::vector<std::string> lines;  // 1 to 127 lines of at most 60 characters
};

// Results of write_message_file and read_message_file besides the system statuses.
constexpr int16_t MESSAGE_ENTRY_INVALID = -1;  // an entry breaks the rules above
constexpr int16_t MESSAGE_FILE_DAMAGED = -2;   // the header or a line chain contradicts the layout

// Writes (replacing) the file. Numbers without an entry get an empty one-line record. 0, a
// system result code of the failed create or write, or MESSAGE_ENTRY_INVALID.
int16_t write_message_file(const std::string& path, const std::vector<MessageEntry>& entries);
// Reads every message of the file whose record is not empty, in number order, following each
// line chain for as many lines as the record counts. 0, the system status of the failed open or
// read, or MESSAGE_FILE_DAMAGED.
int16_t read_message_file(const std::string& path, std::vector<MessageEntry>* entries);

}  // namespace kv
