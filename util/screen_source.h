// The source form of the screen formats (install/screens/*.src), its compiler into the screen
// format file "<app>SCFM.DAT" and the decompiler back into source. The form, in the line-based
// text of util/source_text.h, reads like the screen; rows are 0 to 24, columns 0 to 79:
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
//                                  SOURCE: "file APP FILE data|header FIELD" (a field of the
//                                  data or header record of file FILE of application APP) or
//                                  "variable NUMBER" (a program buffer); attributes below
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
// Field attributes, each at most once, in any order (width and type required):
//   width W (1-80)   type D|F|I|L|J|T|C|Y   decimals D (0-6)   no-sign   decimals-setting K (1-4)
//   rounding truncate|nearest|up           style plain|upper|highlighted|highlighted-upper
//   entry none|entered|required            display shown|zero-blank|hidden
//   align none|left|right                  checked
// Omitted, they are: decimals 0 with a sign column, truncate, plain, none (shown only), shown,
// none. Numbers need room for a digit beside the sign column and the decimals, dates are 8 wide.
//
// Within a group the file holds the header, the labels and lines, the fields (in entry order),
// then the checks, repeat positions and lists; the decompiler writes them in that order.
//
// Cross-checks against the dictionary: a record field must exist there with a compatible type
// ("D"/"F" amounts from "D" or "F", "I", "L", "J", "T" from the same, "C" from a text, "Y" from a
// one-byte field) and text widths within the field's length; a key check must name an index
// file, a record check a data file, and a list its data file, an index of that file, and key and
// shown fields of its data record.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/screen_format_file.h"
#include "util/source_text.h"

namespace kv {

// What the compilers need of the data dictionary.
struct FormDictionary {
    struct Field {
        char type = 'T';
        int length = 0;
    };
    // (application, file, record type, field number) -> type letter and length
    std::map<std::tuple<std::string, int, int, int>, Field> fields;
    // (application, data file, index file)
    std::set<std::tuple<std::string, int, int>> indexes;
};

struct Dictionary;
// Adds the files of an application's dictionary (util/dictionary_source.h): every field of every
// layout, and every index slot of its data files.
void add_to_form_dictionary(const Dictionary& dictionary, FormDictionary* forms);

// Which bytes a field record carries: screen fields, or report items (whose byte 22 is the
// display mode, and which have no style, entry class or check).
enum class FieldUse { screen, report };

// Parses the words of a field from `first` on (SOURCE ATTRIBUTE...) into bytes 8 to 35 of
// `record` and checks them against each other and the dictionary; false with `error` naming the
// line.
bool parse_field(const SourceLine& line, size_t first, FieldUse use,
                 const FormDictionary& dictionary, FormRecord* record, std::string* error);
// The source words of a field record's bytes 8 to 35 (SOURCE ATTRIBUTE..., defaults left out).
std::string field_source(const FormRecord& record, FieldUse use);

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
