/*
 * Turns help source lines into help entries and back, and joins both directions to the reader and
 * writer of the help file. In parse_help a "help" line opens an entry and a "more" line extends
 * the last one, then both pass the same text checks. Reading stops at the first fault.
 * compile_help writes only after the whole source has parsed, so a faulty source does not reach
 * the writer.
 */
#include "sources/help_source.h"

#include <algorithm>
#include <map>

#include "sources/message_source.h"

namespace kv {

namespace {

// The four parts stand in the order in which parse_head reads words 1 to 4, so a change here needs
// the same change there. Error messages use this form too.
std::string key_text(const HelpEntry& entry) {
    return std::to_string(entry.program) + " " + std::to_string(entry.section) + " " +
           entry.letter + " " + std::to_string(entry.number);
}

// Reads "help PROGRAM SECTION LETTER NUMBER TEXT" into `entry`.
bool parse_head(const SourceLine& line, HelpEntry* entry, std::string* error) {
    long program = 0;
    long section = 0;
    long number = 0;
    std::string letter;
    if (!source_number(line, 1, 0, 255, &program, error) ||
        !source_number(line, 2, 0, 255, &section, error) ||
        !source_word(line, 3, "the data-or-value letter", &letter, error) ||
        !source_number(line, 4, 0, 65535, &number, error)) {
        return false;
    }
    // Accepts the printable characters '!' to '~'. The cast matters where char is signed: a byte
    // from 0x80 up would be negative there, and 0x7F needs the upper test in either case.
    if (letter.size() != 1 || letter[0] <= ' ' || static_cast<unsigned char>(letter[0]) >= 0x7F) {
        return source_fault(line, "the data-or-value letter is one character, such as D, V or X",
                            error);
    }
    // The keyword, four key parts and one quoted text make six words. An unquoted text such as
    // Customer number counts as two words, which makes seven and is refused.
    if (line.words.size() != 6) {
        return source_fault(line,
                            line.words.size() < 6 ? "the first line of the text is missing"
                                                  : "one quoted line of text follows the key",
                            error);
    }
    // The ranges checked above (0-255 and 0-65535) let these casts keep the full value.
    entry->program = static_cast<uint8_t>(program);
    entry->section = static_cast<uint8_t>(section);
    entry->letter = letter[0];
    entry->number = static_cast<uint16_t>(number);
    return true;
}

}  // namespace

bool parse_help(const std::vector<SourceLine>& lines, std::vector<HelpEntry>* entries,
                std::string* error) {
    entries->clear();
    std::map<HelpTextKey, int> defined_at;  // key -> source line
    for (const SourceLine& line : lines) {
        const std::string& keyword = line.words[0];
        if (keyword == "help") {
            HelpEntry entry;
            if (!parse_head(line, &entry, error)) return false;
            // emplace leaves an existing key alone, so `at` still holds the line of the first
            // definition for the message.
            if (auto [at, added] = defined_at.emplace(help_text_key(entry), line.number); !added) {
                return source_fault(line,
                                    "help " + key_text(entry) + " is already defined at line " +
                                        std::to_string(at->second),
                                    error);
            }
            entries->push_back(std::move(entry));
        } else if (keyword == "more") {
            if (!more_line(line, !entries->empty(), "help", error)) return false;
        } else {
            return source_fault(line, "unknown word \"" + keyword + "\" (help or more expected)",
                                error);
        }
        // Both branches arrive here with an entry in place, and the text is the last word of
        // either line: word 5 of "help", word 1 of "more". The checks look at the line as
        // help_line returned it, not at the word in the source.
        HelpEntry& entry = entries->back();
        entry.lines.push_back(help_line(line.words.back()));
        std::string problem = window_line_problem(entry.lines.back(), HELP_LINE_CHARS);
        // Tested after the line is added, so the fault is reported at the first line beyond the
        // limit.
        if (problem.empty() && entry.lines.size() > HELP_MAX_LINES) {
            problem = "a help text holds at most " + std::to_string(HELP_MAX_LINES) + " lines";
        }
        if (!problem.empty()) {
            return source_fault(line, problem, error);
        }
    }
    return true;
}

// Sorts pointers, which leaves the caller's entries in place and avoids copying their texts. Each
// entry must have at least one line, as parse_help gives it, because the first goes on the "help"
// line.
std::string help_source_text(const std::vector<HelpEntry>& entries) {
    std::vector<const HelpEntry*> sorted;
    for (const HelpEntry& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const HelpEntry* a, const HelpEntry* b) {
        return help_text_key(*a) < help_text_key(*b);
    });
    std::string text;
    for (const HelpEntry* entry : sorted) {
        text += "help " + key_text(*entry) + " " + quoted_text(entry->lines[0]) + "\n";
        for (size_t i = 1; i < entry->lines.size(); ++i) {
            text += "    more " + quoted_text(entry->lines[i]) + "\n";
        }
    }
    return text;
}

bool compile_help(const std::string& source_path, const std::string& help_file_path,
                  std::string* error) {
    std::vector<SourceLine> lines;
    std::vector<HelpEntry> entries;
    if (!read_source(source_path, &lines, error) || !parse_help(lines, &entries, error)) {
        return false;
    }
    const int16_t status = write_help_file(help_file_path, entries);
    if (status != 0) {
        *error = help_file_path + ": cannot be written (result " + std::to_string(status) + ")";
    }
    return status == 0;
}

// `*source` is set only when the file was read, and `*error` only when it was not.
bool decompile_help(const std::string& help_file_path, std::string* source, std::string* error) {
    std::vector<HelpEntry> entries;
    const int16_t status = read_help_file(help_file_path, &entries);
    if (status == HELP_FILE_DAMAGED) {
        *error = help_file_path + ": not a help file, or damaged";
    } else if (status != 0) {
        *error = help_file_path + ": cannot be read (result " + std::to_string(status) + ")";
    } else {
        *source = help_source_text(entries);
    }
    return status == 0;
}

}  // namespace kv
