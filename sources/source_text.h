// The line-based text form of every installation source under install/ (dictionary, messages,
// help, screens, reports, terminals, configuration, demo data) and of what the decompilers write.
//
// A line holds words separated by blanks. "#" outside quotes starts a comment to the end of the
// line; blank lines are skipped. A word in double quotes may hold blanks and these escapes:
// \" \\ \n \r \t \e (ESC) and \xHH (any byte). Errors name the file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

constexpr int APP_CODE_CHARS = 4;  // the most characters of an application code

struct SourceLine {
    std::string file;
    int number = 0;
    std::vector<std::string> words;

    // "file:line: message", for errors about this line.
    std::string error(std::string_view message) const;
};

// Splits a source text into its lines of words; false with `error` set on a malformed line
// (an unterminated quote, a bad escape).
bool parse_source(std::string_view text, const std::string& file, std::vector<SourceLine>* lines,
                  std::string* error);
// Reads and parses a source file.
bool read_source(const std::string& path, std::vector<SourceLine>* lines, std::string* error);

// A number word within [low, high]; false with `error` naming the line otherwise. Accepts
// decimal, and hexadecimal with "0x".
bool source_number(const SourceLine& line, size_t word, long low, long high, long* value,
                   std::string* error);
// The word at `word`, or false with an error naming what was expected.
bool source_word(const SourceLine& line, size_t word, std::string_view what, std::string* value,
                 std::string* error);

// Checks of source words shared by the compilers; each is false with `error` naming the line
// when the words do not pass.
// Always false, with `message` as the error at the line.
bool source_fault(const SourceLine& line, const std::string& message, std::string* error);
// The word at `word` must be `expected` (the small words that make a line read like a sentence).
bool expect_word(const SourceLine& line, size_t word, std::string_view expected,
                 std::string* error);
// No further word from `word` on.
bool expect_end(const SourceLine& line, size_t word, std::string* error);
// A text of `low` to `high` characters and no NUL.
bool bounded_text(const SourceLine& line, size_t word, std::string_view what, size_t low,
                  size_t high, std::string* text, std::string* error);
// An application code: one to APP_CODE_CHARS capital letters or digits.
bool app_code_word(const SourceLine& line, size_t word, std::string* app, std::string* error);

// The source form of a word: as it is when it needs no quotes, else quoted with escapes.
std::string source_quote(std::string_view word);
// The same always in quotes, so that a text stands out from the words around it (in sources
// and in error messages).
std::string quoted_text(std::string_view text);

}  // namespace kv
