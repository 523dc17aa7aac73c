// The source form of the help files (install/help/*.src), its compiler and the decompiler back
// into source. The form, in the line-based text of sources/source_text.h:
//
//   help PROGRAM SECTION LETTER NUMBER "first line"
//   more "next line"                  # further lines of the same text, in order
//
// The four parts are the help key that F1 asks for: program number, section (form group, or the
// program number for action menus), the data-or-value letter and the field or variable number.
// A line holds at most 60 characters and is shown as it stands; trailing blanks are dropped, as
// the file pads every line with blanks.
#pragma once

#include <string>
#include <vector>

#include "files/help_file.h"
#include "sources/source_text.h"

namespace kv {

// The help texts of parsed source lines; false with `error` naming the file and line.
bool parse_help(const std::vector<SourceLine>& lines, std::vector<HelpEntry>* entries,
                std::string* error);
// The source text of help texts, in key order; parse_help reads it back unchanged.
std::string help_source_text(const std::vector<HelpEntry>& entries);

// Compiles the source file into the help file (replacing it); false with `error` set.
bool compile_help(const std::string& source_path, const std::string& help_file_path,
                  std::string* error);
// Reads the help file back into source text; false with `error` set.
bool decompile_help(const std::string& help_file_path, std::string* source, std::string* error);

}  // namespace kv
