// The field form shared by the screen and the report sources (sources/screen_source.h,
// sources/report_source.h): the words that describe a field record's bytes 8 to 35 and their
// checks against the data dictionary.
//
//   SOURCE ATTRIBUTE...
//     SOURCE: "file APP FILE data|header FIELD" (a field of the data or header record of file
//     FILE of application APP) or "variable NUMBER" (a program buffer)
//
// Field attributes, each at most once, in any order (width and type required):
//   width W (1-80)   type D|F|I|L|J|T|C|Y   decimals D (0-6)   no-sign   decimals-setting K (1-4)
//   rounding truncate|nearest|up           style plain|upper|highlighted|highlighted-upper
//   entry none|entered|required            display shown|zero-blank|hidden
//   align none|left|right                  checked
// Omitted, they are: decimals 0 with a sign column, truncate, plain, none (shown only), shown,
// none. Numbers need room for a digit beside the sign column and the decimals, dates are 8 wide.
// Report items have no style, entry or checked; their display is signed|signed-zero-blank|
// zero-blank|plain (default plain) in byte 22.
//
// Cross-checks against the dictionary: a record field must exist there with a compatible type
// ("D"/"F" amounts from "D" or "F", "I", "L", "J", "T" from the same, "C" from a text, "Y" from a
// one-byte field) and text widths within the field's length.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "files/record_reader.h"
#include "files/screen_format_file.h"
#include "sources/source_text.h"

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
// Adds the files of an application's dictionary (sources/dictionary_source.h): every field of every
// layout, and every index slot of its data files.
void add_to_form_dictionary(const Dictionary& dictionary, FormDictionary* forms);

constexpr int RECORD_TYPE_HEADER = 1;
constexpr int RECORD_TYPE_DATA = 2;

// A field of the dictionary, or none.
const FormDictionary::Field* find_form_field(const FormDictionary& dictionary,
                                             const std::string& app, int file, int record_type,
                                             int field);
// Whether the dictionary describes data file `file` of the application.
bool has_data_file(const FormDictionary& dictionary, const std::string& app, int file);
// Whether some data file of the application has index file `index` in its index slots.
bool has_index_file(const FormDictionary& dictionary, const std::string& app, int index);
// "APP file N", as the errors name a file.
std::string form_file_name(const std::string& app, int file);

// Copies the text into the record at `offset` (the caller has checked its length).
void put_form_text(FormRecord* record, int offset, std::string_view text);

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

}  // namespace kv
