// The source form of the report formats (install/reports/*.src), its compiler into a report
// format file ("<app>00PL.DAT" for the application, "<app><company>PL.DAT" for one company) and
// the decompiler back into source. The form, in the line-based text of sources/source_text.h:
//
//   program APP NUMBER             the formats of report program NUMBER (0-99) of application APP
//   format N "title" page LENGTH width WIDTH [bottom LINES]
//                                  format N (1-255, numbered from 1 without gaps, as the format
//                                  list stops at the first missing number); a title of at most
//                                  15 characters, the page length, the line width (at most 243)
//                                  and the lines at the foot of each page that stay unused
//   section S normal lines N       section S (1-255) of N lines (1-255): all lines at once
//   section S repeat lines N [across OFFSET...]
//                                  a section filled one record at a time, side by side at the
//                                  column offsets (at most 27, ascending)
//   text LINE COLUMN "text"        at most 24 characters
//   rule LINE COLUMN to LAST "c"   the character from COLUMN to LAST
//   field LINE COLUMN SOURCE ATTRIBUTE...
//                                  a field in the form of sources/field_form.h (without style,
//                                  entry and checked); display signed|signed-zero-blank|
//                                  zero-blank|plain (default plain): signed amounts in the
//                                  report's sign forms, zero left blank. The report programs
//                                  print in item mode "N", which shows a signed amount
//                                  negated: for amounts kept with the other sign (a credit
//                                  stored negative prints plain, 100.10 prints "100.10-")
//
// Lines are 1 to the section's count and columns start at 1; an item must end within the line
// width at every offset across. Items are kept in source order within a line.
#pragma once

#include <string>
#include <vector>

#include "files/report_format_file.h"
#include "sources/field_form.h"
#include "sources/source_text.h"

namespace kv {

// The formats of parsed source lines of application `app`, appended to `formats`; false with
// `error` naming the file and line of the first fault.
bool parse_reports(const std::vector<SourceLine>& lines, const std::string& app,
                   const FormDictionary& dictionary, std::vector<ReportFormat>* formats,
                   std::string* error);
// The source text of the formats; parse_reports reads it back into the same formats.
std::string report_source_text(const std::string& app, const std::vector<ReportFormat>& formats);

// Compiles the sources of one application into a report format file (replacing it); false with
// `error` set.
bool compile_reports(const std::vector<std::string>& source_paths, const std::string& app,
                     const FormDictionary& dictionary, const std::string& format_file_path,
                     std::string* error);
// Reads a report format file of application `app` back into source text; false with `error`.
bool decompile_reports(const std::string& format_file_path, const std::string& app,
                       std::string* source, std::string* error);

}  // namespace kv
