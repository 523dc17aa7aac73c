// The source form of the screen formats (install/screens/*.src), its compiler into the screen
// format file "<app>SCFM.DAT" and the decompiler back into source. The form, in the line-based
// text of sources/source_text.h, reads like the screen; rows are 0 to 24, columns 0 to 79:
//
//   program APP NUMBER             the forms of program NUMBER (0-99) of application APP
//   group G area ROW COL LAST-ROW LAST-COL
//                                  form group G (1-254) and the area its blanking clears; the
//                                  group's lines follow
//   label ROW COL "text" [highlighted]
//                                  at most 25 characters; "|" and "~" stand for the terminal's
//                                  vertical and horizontal line characters
//   line ROW COL to LAST-ROW LAST-COL "text" [highlighted]
//                                  on one row: the one character repeated to LAST-COL; down a
//                                  column (LAST-COL = COL): the text, at most 22 characters, on
//                                  every row to LAST-ROW
//   numbers ROW COL to LAST-ROW from FIRST width W every N [highlighted]
//                                  a column of numbers FIRST, FIRST + 1, ... one every N (1-127)
//                                  rows, each W characters wide, right-aligned
//   field ROW COL SOURCE ATTRIBUTE...
//                                  a field in the form of sources/field_form.h
//   check ROW COL KIND ...         the check of the "checked" field at ROW COL:
//       key APP FILE               the text must start a key of that index file
//       record APP FILE            the number must name a record in use of that data file, not 0
//       record-or-zero APP FILE    the same, 0 allowed
//       one-of ITEM...             one of the items (together at most 11 bytes, a "|" each)
//       range LOW HIGH             LOW <= value <= HIGH (at most 11 characters each; numbers
//                                  for number fields, compared as texts for text fields)
//       program-range              a range the program sets while it runs
//   repeat ROW COL                 a further position of the group's fields, in repeat order
//   list ROW COL file APP FILE show FIELD [index FILE key FIELD] [right]
//                                  the look-up list of the field at ROW COL: the records of the
//                                  data file by key (with an index) or by record number, each
//                                  with data field FIELD beside it; "right": keys right-aligned
//                                  in the field's width; APP "-" = the field's own application
//
// Within a group the file holds the header, the labels and lines, the fields (in entry order),
// then the checks, repeat positions and lists; the decompiler writes them in that order.
//
// Cross-checks against the dictionary: besides the fields' own (sources/field_form.h), a key check
// must name an index file, a record check a data file, and a list its data file, an index of
// that file, and key and shown fields of its data record.
#pragma once

#include <string>
#include <vector>

#include "files/screen_format_file.h"
#include "sources/field_form.h"
#include "sources/source_text.h"

namespace kv {

// The programs of parsed source lines of application `app`, appended to `programs`; false with
// `error` naming the file and line of the first fault.
bool parse_screens(const std::vector<SourceLine>& lines, const std::string& app,
                   const FormDictionary& dictionary, std::vector<ProgramForms>* programs,
                   std::string* error);
// The source text of the programs; parse_screens reads it back into the same records.
std::string screen_source_text(const std::string& app, const std::vector<ProgramForms>& programs);

// Compiles the sources of one application into the screen format file (replacing it); false
// with `error` set.
bool compile_screens(const std::vector<std::string>& source_paths, const std::string& app,
                     const FormDictionary& dictionary, const std::string& format_file_path,
                     std::string* error);
// Reads the screen format file of application `app` back into source text; false with `error`.
bool decompile_screens(const std::string& format_file_path, const std::string& app,
                       std::string* source, std::string* error);

}  // namespace kv
