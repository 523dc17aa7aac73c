// Writer and reader of the help files (UTILHELP.DAT, <application>HELP.DAT): fixed 70-byte
// records, numbers stored most significant byte first.
//
//   record 0      the 16-byte file header; its fourth number N counts the text records
//   records 1..N  one per text line, sorted by key; a text of n lines fills n consecutive records
//
//   bytes  0     program number
//          1     section
//          2     data-or-value letter
//          3     0
//          4-5   data number
//          6     line number within the text, from 1
//          7     in line 1, the number of lines of the text
//          8-67  the line, blank-padded to 60 characters
//          68-69 not used (0)
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace kv {

constexpr int HELP_RECORD_SIZE = 70;
constexpr int HELP_LINE_CHARS = 60;
constexpr int HELP_MAX_LINES = 255;  // the line number and count are bytes

struct HelpEntry {
    uint8_t program = 0;
    uint8_t section = 0;
    char letter = ' ';
    uint16_t number = 0;
    std::vector<std::string> lines;  // 1 to 255 lines of at most 60 characters
};

// The key of a text in the order of the file's stored key bytes (program, section, letter,
// number), by which the file is sorted and searched.
using HelpTextKey = std::tuple<uint8_t, uint8_t, uint8_t, uint16_t>;
HelpTextKey help_text_key(const HelpEntry& entry);

// A line as the file keeps it: the file pads lines with blanks, so trailing blanks are no part
// of a line.
std::string help_line(std::string text);

// Results of write_help_file and read_help_file besides the system statuses.
constexpr int16_t HELP_ENTRY_INVALID = -1;  // a text breaks the rules above, or a key repeats
constexpr int16_t HELP_FILE_DAMAGED = -2;   // the file's header or records contradict the layout

// Writes (replacing) the file with the texts sorted by key. 0, the system status of the failed
// create or write, or HELP_ENTRY_INVALID.
int16_t write_help_file(const std::string& path, const std::vector<HelpEntry>& entries);
// Reads every text of the file, in key order, trailing blanks of the lines removed. 0, the
// system status of the failed open or read, or HELP_FILE_DAMAGED.
int16_t read_help_file(const std::string& path, std::vector<HelpEntry>* entries);

}  // namespace kv
