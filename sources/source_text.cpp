/*
 * Turns source text into numbered lines of words, checks single words of those lines, and writes
 * words back out in quoted form. A text passes through parse_source once; callers then pick words
 * by index, and the checks return false with an error that carries the line's file and number. The
 * quoting at the end mirrors the escapes decoded at the start, so a written word parses back to
 * the same bytes.
 */
#include "sources/source_text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one quoted word starting after the opening quote; `i` ends after the closing quote.
bool quoted_word(std::string_view text, size_t* i, std::string* word, std::string* problem) {
    // The text is a single line without its line feed, so a quoted word cannot run over a line
    // end; reaching the end of the text means the closing quote is absent.
    while (*i < text.size()) {
        char c = text[(*i)++];
        if (c == '"') return true;
        if (c != '\\') {
            *word += c;
            continue;
        }
        // A backslash as the last character leaves the loop, not a switch, and so is reported as
        // an unterminated quote.
        if (*i >= text.size()) break;
        char e = text[(*i)++];
        switch (e) {
        case '"': *word += '"'; break;
        case '\\': *word += '\\'; break;
        case 'n': *word += '\n'; break;
        case 'r': *word += '\r'; break;
        case 't': *word += '\t'; break;
        case 'e': *word += '\x1b'; break;
        case 'x': {
            // Both digits are looked up before the position moves, each behind its own bounds
            // check. For \x1b, high is 1 and low is 11, giving 1 * 16 + 11 = 27.
            int high = *i < text.size() ? hex_digit(text[*i]) : -1;
            int low = *i + 1 < text.size() ? hex_digit(text[*i + 1]) : -1;
            if (high < 0 || low < 0) {
                *problem = "\\x needs two hexadecimal digits";
                return false;
            }
            *word += static_cast<char>(high * 16 + low);
            *i += 2;
            break;
        }
        default:
            *problem = std::string("unknown escape \\") + e;
            return false;
        }
    }
    *problem = "unterminated quoted text";
    return false;
}

}  // namespace

std::string SourceLine::error(std::string_view message) const {
    return file + ":" + std::to_string(number) + ": " + std::string(message);
}

// Lines are appended, so what `lines` already holds stays, and on a fault the lines parsed before
// the bad one remain in it.
bool parse_source(std::string_view text, const std::string& file, std::vector<SourceLine>* lines,
                  std::string* error) {
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed ends at the text's end; `start` then lands past the size
        // and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        SourceLine line{file, ++number, {}};
        size_t i = 0;
        while (i < raw.size()) {
            char c = raw[i];
            // A carriage return counts as a blank, so files with CR LF line ends give the same
            // words.
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                ++i;
                std::string word, problem;
                if (!quoted_word(raw, &i, &word, &problem)) {
                    *error = line.error(problem);
                    return false;
                }
                // An empty pair of quotes still adds a word, so an empty text keeps its place
                // among the words.
                line.words.push_back(std::move(word));
            } else {
                // A quote or "#" also ends a bare word: ab"c d"#x gives the words ab and c d, then
                // a comment.
                size_t word_end = raw.find_first_of(" \t\r#\"", i);
                if (word_end == std::string_view::npos) word_end = raw.size();
                line.words.emplace_back(raw.substr(i, word_end - i));
                i = word_end;
            }
        }
        // Only lines with words are kept, but the number was already raised, so errors still name
        // the true line.
        if (!line.words.empty()) lines->push_back(std::move(line));
    }
    return true;
}

bool read_source(const std::string& path, std::vector<SourceLine>* lines, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::stringstream content;
    // An empty file inserts nothing and leaves an empty text, which parses successfully to no
    // lines.
    content << in.rdbuf();
    return parse_source(content.str(), path, lines, error);
}

bool source_word(const SourceLine& line, size_t word, std::string_view what, std::string* value,
                 std::string* error) {
    if (word >= line.words.size()) {
        *error = line.error(std::string(what) + " is missing");
        return false;
    }
    *value = line.words[word];
    return true;
}

bool source_number(const SourceLine& line, size_t word, long low, long high, long* value,
                   std::string* error) {
    std::string text;
    if (!source_word(line, word, "a number", &text, error)) return false;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x10 is 16, and a leading zero means octal, so 010
    // is 8.
    long parsed = std::strtol(text.c_str(), &end, 0);
    // The empty text needs its own test, because strtol would stop at once on the terminator and
    // yield 0. `value` is written only on success.
    if (text.empty() || *end != 0 || errno != 0 || parsed < low || parsed > high) {
        *error = line.error("\"" + text + "\" is not a number from " + std::to_string(low) + " to " +
                            std::to_string(high));
        return false;
    }
    *value = parsed;
    return true;
}

bool source_fault(const SourceLine& line, const std::string& message, std::string* error) {
    *error = line.error(message);
    return false;
}

bool expect_word(const SourceLine& line, size_t word, std::string_view expected,
                 std::string* error) {
    // The bounds test comes first; a missing word and a different one give the same error.
    if (word < line.words.size() && line.words[word] == expected) return true;
    return source_fault(line, "\"" + std::string(expected) + "\" expected", error);
}

bool expect_end(const SourceLine& line, size_t word, std::string* error) {
    if (word >= line.words.size()) return true;
    return source_fault(line, "unexpected \"" + line.words[word] + "\"", error);
}

bool bounded_text(const SourceLine& line, size_t word, std::string_view what, size_t low,
                  size_t high, std::string* text, std::string* error) {
    if (!source_word(line, word, what, text, error)) return false;
    // Length counts bytes after the escapes are decoded, so \x41 is one. With `low` 0 an empty
    // word passes, though it must be present. `text` is already overwritten when this fails.
    if (text->size() < low || text->size() > high || text->find('\0') != std::string::npos) {
        return source_fault(line,
                            std::string(what) + " \"" + *text + "\" must have " +
                                std::to_string(low) + " to " + std::to_string(high) + " characters",
                            error);
    }
    return true;
}

bool app_code_word(const SourceLine& line, size_t word, std::string* app, std::string* error) {
    if (!bounded_text(line, word, "an application code", 1, APP_CODE_CHARS, app, error)) {
        return false;
    }
    // Unsigned, because isupper and isdigit are undefined for negative char values.
    for (unsigned char c : *app) {
        if (!std::isupper(c) && !std::isdigit(c)) {
            return source_fault(
                line, "application code \"" + *app + "\" must be capital letters or digits", error);
        }
    }
    return true;
}

std::string source_quote(std::string_view word) {
    // An empty word must be quoted, or it would vanish when the line is read back.
    bool plain = !word.empty();
    for (unsigned char c : word) {
        if (c <= ' ' || c == '"' || c == '#' || c == '\\' || c >= 0x7F) plain = false;
    }
    if (plain) return std::string(word);
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : word) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case 0x1B: out += "\\e"; break;
        default:
            // Exactly two digits are written, matching what the reader takes, so a following
            // character such as "a" is not drawn into the escape. Byte 0x9B becomes \x9b.
            if (c < ' ' || c >= 0x7F) {
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string quoted_text(std::string_view text) {
    std::string word = source_quote(text);
    // A first quote proves the word is already quoted, since a word containing one is never left
    // plain; the result is also never empty, so front() is valid.
    return word.front() == '"' ? word : "\"" + word + "\"";
}

}  // namespace kv
