/*
 * Turns message source lines into message entries and back, and joins both directions to the
 * reader and writer of the message file. parse_messages checks each text line as it comes, but the
 * rules for a message as a whole wait until the next "message" line or the end of the source, when
 * its lines are complete. The checks for window text and "more" lines are shared with the help
 * source.
 */
#include "sources/message_source.h"

#include <map>

namespace kv {

namespace {

constexpr long MESSAGE_NUMBER_MAX = 32767;      // message numbers are 16-bit result codes
constexpr size_t MESSAGE_LINE_FORM_CHARS = 58;  // what the message line shows of the text

// The problem with a line's "%" conversions (each line is a format receiving the inserted
// text), or "" when it has only one "%s" and any number of "%%".
std::string conversion_problem(std::string_view text) {
    // Walks the text one conversion at a time. "100%% of %s" passes with one insert; "%d" is
    // refused, and so is a single "%" at the end, where `next` becomes 0.
    int inserts = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (next == 's') ++inserts;
        if (next != 's' && next != '%') return "a \"%\" here must be \"%s\" or \"%%\"";
        // Steps over the second character of the pair. Without this, "%%s" would be read as "%%"
        // and then again as "%s", counting an insert that is not there.
        ++i;
    }
    return inserts > 1 ? "a line inserts the text once: only one \"%s\"" : "";
}

// The problem with the first line of a message. The message line, and the plain console before
// the screen is set up, show it as it stands (not formatted, cut to 58 characters) whatever the
// display character, so it must read well by itself; the inserted text goes on a "more" line.
std::string first_line_problem(const MessageEntry& entry) {
    // The first line exists because parse_head adds it before the entry is stored.
    const std::string& text = entry.lines[0];
    if (text.empty()) return "the message text is empty";
    // This limit is tighter than the one for window lines, so a first line can pass line_problem
    // and still be refused here.
    if (text.size() > MESSAGE_LINE_FORM_CHARS) {
        return "the message line shows " + std::to_string(MESSAGE_LINE_FORM_CHARS) +
               " characters of a first line (this one has " + std::to_string(text.size()) +
               "): shorten it or continue on a \"more\" line";
    }
    // "%%" is refused as well: unformatted, it would show as two percent signs.
    if (text.find('%') != std::string::npos) {
        return "the first line is shown as it stands: put \"%s\" on a \"more\" line";
    }
    return "";
}

// Length and control characters are reported before conversions, so a line with several faults
// names one of them at a time.
std::string line_problem(std::string_view text) {
    std::string problem = window_line_problem(text, MESSAGE_LINE_CHARS);
    return problem.empty() ? conversion_problem(text) : problem;
}

// Reads "message NUMBER [fatal] [window] TEXT" into `entry`.
bool parse_head(const SourceLine& line, MessageEntry* entry, std::string* error) {
    long number = 0;
    if (!source_number(line, 1, 1, MESSAGE_NUMBER_MAX, &number, error)) return false;
    // Without this test the last word of "message 12" would be its number, which would then be
    // taken as the text.
    if (line.words.size() < 3) {
        return source_fault(line, "the message text is missing", error);
    }
    entry->number = static_cast<int>(number);
    // The last word is the text and those between it and the number are flags, in any order. With
    // no flags, as in `message 12 "Disk full"`, the loop does not run and the entry keeps its
    // default type and display.
    for (size_t i = 2; i + 1 < line.words.size(); ++i) {
        const std::string& flag = line.words[i];
        if (flag == "fatal") {
            entry->type = 'F';
        } else if (flag == "window") {
            entry->display = 'W';
        } else {
            return source_fault(line, "unknown word \"" + flag + "\" (fatal or window expected)",
                                error);
        }
    }
    entry->lines.push_back(line.words.back());
    return true;
}

// Checks the entry whose head is `line` once all its lines are known.
bool check_entry(const SourceLine& line, const MessageEntry& entry, std::string* error) {
    // Faults are reported at the head line, even when the surplus is in the "more" lines below it.
    std::string problem = first_line_problem(entry);
    if (problem.empty() && entry.lines.size() > MESSAGE_MAX_LINES) {
        problem = "a message holds at most " + std::to_string(MESSAGE_MAX_LINES) + " lines";
    }
    if (!problem.empty()) *error = line.error(problem);
    return problem.empty();
}

}  // namespace

std::string window_line_problem(std::string_view text, size_t limit) {
    if (text.size() > limit) {
        return "a line holds at most " + std::to_string(limit) + " characters (this one has " +
               std::to_string(text.size()) + "): continue on a \"more\" line";
    }
    // Read as unsigned char so that bytes from 0x80 up pass. As signed values they would be
    // negative and count as control characters.
    for (unsigned char c : text) {
        if (c < ' ' || c == 0x7F) return "a line may not hold control characters";
    }
    return "";
}

bool more_line(const SourceLine& line, bool text_begun, std::string_view head,
               std::string* error) {
    // Two words means the keyword and one quoted text; an unquoted text of several words gives
    // more and is refused.
    if (!text_begun) {
        *error = line.error("\"more\" continues a text: a \"" + std::string(head) +
                            "\" line comes first");
    } else if (line.words.size() != 2) {
        *error = line.error("\"more\" takes one quoted line of text");
    }
    return text_begun && line.words.size() == 2;
}

bool parse_messages(const std::vector<SourceLine>& lines, std::vector<MessageEntry>* entries,
                    std::string* error) {
    entries->clear();
    std::map<int, int> defined_at;  // message number -> source line
    // Points into `lines`, which does not change during the loop. Null means that no message has
    // begun, so a "more" line is refused and there is nothing to finish.
    const SourceLine* head = nullptr;
    auto finish = [&]() { return head == nullptr || check_entry(*head, entries->back(), error); };

    for (const SourceLine& line : lines) {
        const std::string& keyword = line.words[0];
        if (keyword == "message") {
            MessageEntry entry;
            // finish must run before the new entry is pushed, because it checks entries->back(),
            // which is still the previous message here.
            if (!finish() || !parse_head(line, &entry, error)) return false;
            // A repeated number leaves the first line number in the map, which the message then
            // quotes.
            if (auto [at, added] = defined_at.emplace(entry.number, line.number); !added) {
                return source_fault(line,
                                    "message " + std::to_string(entry.number) +
                                        " is already defined at line " + std::to_string(at->second),
                                    error);
            }
            entries->push_back(std::move(entry));
            head = &line;
        } else if (keyword == "more") {
            if (!more_line(line, head != nullptr, "message", error)) return false;
            entries->back().lines.push_back(line.words[1]);
        } else {
            return source_fault(line, "unknown word \"" + keyword + "\" (message or more expected)",
                                error);
        }
        // Serves both kinds of line: the last word is the text just stored from the "message" or
        // "more" line.
        if (std::string problem = line_problem(line.words.back()); !problem.empty()) {
            return source_fault(line, problem, error);
        }
    }
    // The last message has no "message" line after it to trigger its check, so it is checked here.
    // An empty source gives true and no entries.
    return finish();
}

std::string message_source_text(const std::vector<MessageEntry>& entries) {
    // The map puts the messages in number order. If two entries share a number, the later one
    // replaces the earlier.
    std::map<int, const MessageEntry*> by_number;
    for (const MessageEntry& entry : entries) by_number[entry.number] = &entry;
    std::string text;
    for (const auto& [number, entry] : by_number) {
        text += "message " + std::to_string(number);
        // Only 'F' and 'W' have a word in the source; other values are written without a flag.
        if (entry->type == 'F') text += " fatal";
        if (entry->display == 'W') text += " window";
        text += " " + quoted_text(entry->lines[0]) + "\n";
        for (size_t i = 1; i < entry->lines.size(); ++i) {
            text += "    more " + quoted_text(entry->lines[i]) + "\n";
        }
    }
    return text;
}

bool compile_messages(const std::string& source_path, const std::string& message_file_path,
                      std::string* error) {
    std::vector<SourceLine> lines;
    std::vector<MessageEntry> entries;
    if (!read_source(source_path, &lines, error) || !parse_messages(lines, &entries, error)) {
        return false;
    }
    // Reached only with a fully parsed source. The status becomes part of the error text, and the
    // result is true only for 0.
    const int16_t status = write_message_file(message_file_path, entries);
    if (status != 0) {
        *error = message_file_path + ": cannot be written (result " + std::to_string(status) + ")";
    }
    return status == 0;
}

// `*source` is set only when the file was read; otherwise `*error` tells a damaged file from one
// that cannot be read.
bool decompile_messages(const std::string& message_file_path, std::string* source,
                        std::string* error) {
    std::vector<MessageEntry> entries;
    const int16_t status = read_message_file(message_file_path, &entries);
    if (status == MESSAGE_FILE_DAMAGED) {
        *error = message_file_path + ": not a message file, or damaged";
    } else if (status != 0) {
        *error = message_file_path + ": cannot be read (result " + std::to_string(status) + ")";
    } else {
        *source = message_source_text(entries);
    }
    return status == 0;
}

}  // namespace kv
