// The source form of the message file (install/messages/UTMESSAG.src), its compiler into
// UTMESSAG.DAT and the decompiler back into source. The form, in the line-based text of
// sources/source_text.h:
//
//   message NUMBER [fatal] [window] "first line"
//   more "next line"                  # further lines of the same message, in order
//
// "fatal" ends the process after the message is shown; "window" shows it in the message window
// even when no window is open (without it, the message line is used then, which shows the first
// line only). A line holds at most 60 characters and may insert the caller's text once with "%s"
// ("%%" is a percent sign). The first line is also shown as it stands (on the message line, and
// before the screen is set up), so it holds at most 58 characters and no "%".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/message_file.h"
#include "sources/source_text.h"

namespace kv {

// The messages of parsed source lines; false with `error` naming the file and line.
bool parse_messages(const std::vector<SourceLine>& lines, std::vector<MessageEntry>* entries,
                    std::string* error);
// The source text of messages, in number order; parse_messages reads it back unchanged.
std::string message_source_text(const std::vector<MessageEntry>& entries);

// What is wrong with a line of text for the message window, which shows messages and help
// texts alike (longer than `limit`, or holding a control character); "" when nothing is.
std::string window_line_problem(std::string_view text, size_t limit);
// Checks a "more" line, which continues the text begun by the last `head` line ("message",
// "help"): false with `error` set when no text was begun or the line is not one quoted text.
bool more_line(const SourceLine& line, bool text_begun, std::string_view head,
               std::string* error);

// Compiles the source file into the message file (replacing it); false with `error` set.
bool compile_messages(const std::string& source_path, const std::string& message_file_path,
                      std::string* error);
// Reads the message file back into source text; false with `error` set.
bool decompile_messages(const std::string& message_file_path, std::string* source,
                        std::string* error);

}  // namespace kv
