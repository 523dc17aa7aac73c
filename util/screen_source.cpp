/*
 * Translates screen source statements into the form records of a screen format file, and such
 * records back into statements. Going forward, parse_screens hands each line to the routine for
 * its first word, and these routines collect the groups of the open program as drafts in one
 * ScreenParser. Checks, lists and repeats are resolved when the next program statement or the end
 * of the lines closes the program, because they depend on the group's fields, which may come
 * later. Going back, the records are written one by one in file order. The form dictionary must be
 * filled before parsing starts, and field statements have the same entry points for screens and
 * for other uses.
 */
#include "util/screen_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "data/stored_numbers.h"
#include "screen/value_text.h"
#include "util/dictionary_source.h"

namespace kv {

namespace {

constexpr long SCREEN_LAST_ROW = 24;
constexpr long SCREEN_COLUMNS = 80;
constexpr int LINE_TEXT_CHARS = FORM_LINE_NUMBER_WIDTH - FORM_LINE_TEXT;  // 22
constexpr int CHECK_TEXT_CHARS = CHECK_TEXT_BYTES - 1;                    // NUL-terminated
constexpr int CHECK_LIST_BYTES = CHECK_SECOND - CHECK_LIST;               // 11
// The number of repeats is stored in one byte of each repeat record.
constexpr int MAX_REPEATS = 255;
constexpr int LAST_GROUP = 254;
// The step byte of a number column holds 256 less the rows between numbers: every 1 is stored as
// 255 and every 127 as 129. A plain line stores 1, so this one byte tells the two apart.
constexpr uint8_t NUMBER_COLUMN_STEP = 128;  // a line step above this numbers its rows
constexpr uint8_t HIGHLIGHTED = 'H';
constexpr uint8_t RECORD_TYPE_HEADER = 1;
constexpr uint8_t RECORD_TYPE_DATA = 2;

// Bytes of a look-up list definition (kind 6).
enum : int {
    LIST_KEY_FIELD = 8,
    LIST_SHOWN_FIELD = 10,
    LIST_APP_CODE = 12,
    LIST_DATA_FILE = 17,
    LIST_INDEX_FILE = 18,
    LIST_RIGHT = 19,
};

// Check types as the file holds them; the second letter of a pair reads the same.
constexpr uint8_t CHECK_KEY = '1';
constexpr uint8_t CHECK_RECORD = '2';
constexpr uint8_t CHECK_RECORD_OR_ZERO = 'D';
constexpr uint8_t CHECK_ONE_OF = '3';
constexpr uint8_t CHECK_PROGRAM_RANGE = '4';
constexpr uint8_t CHECK_RANGE = 'R';

// ---- texts and words -------------------------------------------------------------------------

std::string stored_text(const FormRecord& record, int offset, int bytes) {
    // The text ends at the first NUL or after the given number of bytes, so a text that fills its
    // place completely needs no terminator.
    const auto* begin = reinterpret_cast<const char*>(&record[static_cast<size_t>(offset)]);
    return std::string(begin, strnlen(begin, static_cast<size_t>(bytes)));
}

// Copies the characters alone, without a terminator and without a length test. The caller bounds
// the text beforehand and works on a zeroed record, so that a shorter text is followed by NUL when
// stored_text reads it.
void put_text(FormRecord* record, int offset, std::string_view text) {
    std::memcpy(&(*record)[static_cast<size_t>(offset)], text.data(), text.size());
}

// An optional last word (such as "highlighted"); false only when something else stands there.
bool optional_last_word(const SourceLine& line, size_t word, std::string_view flag, bool* present,
                        std::string* error) {
    *present = word < line.words.size() && line.words[word] == flag;
    // Any word other than the flag is still unread here, so a misspelt "highlighted" is reported
    // as a surplus word instead of being ignored.
    return expect_end(line, word + (*present ? 1 : 0), error);
}

std::string words(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

std::string number(long value) { return std::to_string(value); }

// ---- the dictionary ----------------------------------------------------------------------------

std::string file_name(const std::string& app, int file) { return app + " file " + number(file); }

// Gives a pointer into the dictionary's own map, valid while that entry exists, or null when no
// field has exactly this application, file, record type and number.
const FormDictionary::Field* find_dictionary_field(const FormDictionary& dictionary,
                                                   const std::string& app, int file,
                                                   int record_type, int field) {
    auto found = dictionary.fields.find({app, file, record_type, field});
    return found == dictionary.fields.end() ? nullptr : &found->second;
}

// The keys are ordered by application and file first, so the first key not below {app, file, 0, 0}
// belongs to the file if the file has a field. A file without fields therefore counts as unknown.
bool has_data_file(const FormDictionary& dictionary, const std::string& app, int file) {
    auto found = dictionary.fields.lower_bound({app, file, 0, 0});
    return found != dictionary.fields.end() && std::get<0>(found->first) == app &&
           std::get<1>(found->first) == file;
}

// Looks at the application and the index number and passes over the data file in the middle of the
// entry, because a key check names an index without its data file. The entries are not ordered by
// index number, hence the scan.
bool has_index_file(const FormDictionary& dictionary, const std::string& app, int index) {
    return std::any_of(dictionary.indexes.begin(), dictionary.indexes.end(),
                       [&](const auto& entry) {
                           return std::get<0>(entry) == app && std::get<2>(entry) == index;
                       });
}

// Looks among the fields of data records alone: a number that exists just in the file's header
// record is reported as unknown.
bool data_field_known(const SourceLine& line, const FormDictionary& dictionary,
                      const std::string& app, int file, int field, std::string* error) {
    if (find_dictionary_field(dictionary, app, file, RECORD_TYPE_DATA, field) != nullptr) {
        return true;
    }
    return source_fault(
        line, file_name(app, file) + " data field " + number(field) + " is not in the dictionary",
        error);
}

// ---- field records -----------------------------------------------------------------------------

struct Choice {
    // The name may occur twice in one table with different bytes. Reading source takes the first
    // entry of that name, while writing source finds the name by the byte.
    const char* name;
    uint8_t byte;
};

// A one-letter byte of the field record shown by name; the first choice is the default, a byte
// no choice lists reads as `other`.
struct LetterAttribute {
    const char* name;
    int offset;
    std::span<const Choice> choices;
    const char* other;
};

constexpr Choice ROUNDINGS[] = {{"truncate", ' '}, {"nearest", 'N'}, {"up", 'U'}};
constexpr Choice STYLES[] = {
    {"plain", 'l'}, {"upper", 'L'}, {"highlighted-upper", 'H'}, {"highlighted", 'h'}};
// Both 'I' and 'V' read as "entered", but that word is stored as 'I', the earlier entry. A record
// with 'V' thus comes back with 'I' after a trip through source text.
constexpr Choice ENTRIES[] = {{"none", ' '}, {"entered", 'I'}, {"required", 'M'}, {"entered", 'V'}};
constexpr Choice SCREEN_DISPLAYS[] = {{"shown", 'D'}, {"zero-blank", 'Z'}, {"hidden", ' '}};
constexpr Choice REPORT_DISPLAYS[] = {
    {"plain", ' '}, {"signed", 'D'}, {"signed-zero-blank", 'F'}, {"zero-blank", 'Z'}};
constexpr Choice ALIGNMENTS[] = {{"none", ' '}, {"left", 'L'}, {"right", 'R'}};

// A style byte outside its table reads as "highlighted", which is not the default and so appears
// in the source; an unlisted rounding byte reads as the default and is left out.
constexpr LetterAttribute SCREEN_LETTERS[] = {
    {"rounding", FIELD_ROUNDING, ROUNDINGS, "truncate"},
    {"style", FIELD_STYLE, STYLES, "highlighted"},
    {"entry", FIELD_CLASS, ENTRIES, "none"},
    {"display", FIELD_DISPLAY, SCREEN_DISPLAYS, "hidden"},
    {"align", FIELD_ALIGN, ALIGNMENTS, "none"},
};
// Here the "display" word goes into the byte that screens use for the style, so a field record can
// be read properly only with the use it was written for.
constexpr LetterAttribute REPORT_LETTERS[] = {
    {"rounding", FIELD_ROUNDING, ROUNDINGS, "truncate"},
    {"display", FIELD_STYLE, REPORT_DISPLAYS, "plain"},
    {"align", FIELD_ALIGN, ALIGNMENTS, "none"},
};

// Parsing and writing both get their table here, which keeps the defaults filled in by parse_field
// equal to the ones that field_source leaves out.
std::span<const LetterAttribute> letters_of(FieldUse use) {
    if (use == FieldUse::screen) return SCREEN_LETTERS;
    return REPORT_LETTERS;
}

const char* letter_name(const LetterAttribute& attribute, uint8_t byte) {
    for (const Choice& choice : attribute.choices) {
        if (choice.byte == byte) return choice.name;
    }
    return attribute.other;
}

// A number in the bits `mask` of a byte; 0 (the default) is left out of the source.
struct NumberAttribute {
    // The bounds apply to the number as written in the source. They must fit within the mask,
    // because parse_attribute puts the value into the byte without masking it.
    const char* name;
    int offset;
    uint8_t mask;
    long low;
    long high;
};

// The decimals take the low seven bits because the top bit of the same byte belongs to the
// "no-sign" flag. Two decimals without a sign column are stored as 0x82.
constexpr NumberAttribute NUMBERS[] = {
    {"width", FIELD_WIDTH, 0xFF, 1, SCREEN_COLUMNS},
    {"decimals", FIELD_DECIMALS, 0x7F, 0, 6},
    {"decimals-setting", FIELD_DECIMAL_SETTING, 0xFF, 1, DECIMAL_SETTINGS},
};

// A word that sets `value` in the bits `mask` of a byte.
struct FlagAttribute {
    const char* name;
    int offset;
    uint8_t mask;
    uint8_t value;
    bool screen_only;
};

// A flag marked for screens is unknown to other uses: "checked" is then reported as no field
// attribute.
constexpr FlagAttribute FLAGS[] = {
    {"no-sign", FIELD_DECIMALS, 0x80, 0x80, false},
    {"checked", FIELD_CHECKED, 0xFF, 'Y', true},
};

constexpr std::string_view FIELD_TYPES = "DFILJTCY";

// Type J is missing here although stored_as_number has it: a date is stored as a number, yet it
// takes no decimals or sign column.
bool is_number_type(uint8_t type) {
    return type == 'D' || type == 'F' || type == 'I' || type == 'L';
}
bool is_amount_type(uint8_t type) { return type == 'D' || type == 'F'; }
bool stored_as_number(char type) {
    return type != 0 && std::string_view("DFIJL").find(type) != std::string_view::npos;
}

// Whether a field of the dictionary can be shown and entered as `type`.
bool type_compatible(uint8_t type, const FormDictionary::Field& field) {
    switch (type) {
    case 'D':
    case 'F': return field.type == 'D' || field.type == 'F';
    case 'C': return !stored_as_number(field.type);
    case 'Y': return !stored_as_number(field.type) && field.type != 'T' && field.length == 1;
    default: return field.type == static_cast<char>(type);
    }
}

std::string letter(uint8_t byte) { return std::string(1, static_cast<char>(byte)); }

// The field's attributes against each other: what only numbers or texts use, and room for the
// value in the width.
bool shape_consistent(const SourceLine& line, const FormRecord& record, std::string* error) {
    // Reads the finished record, not the words, so the order of the attributes on the line does
    // not matter. An attribute given with its default value passes as well: "decimals 0" on a text
    // field leaves the same byte as no decimals at all.
    const uint8_t type = record[FIELD_TYPE];
    const int width = record[FIELD_WIDTH];
    const int decimals = record[FIELD_DECIMALS] & 0x7F;
    const bool sign_column = (record[FIELD_DECIMALS] & NO_SIGN_COLUMN) == 0;
    const std::string what = "a field of type " + letter(type);
    if (!is_number_type(type) &&
        (decimals != 0 || !sign_column || record[FIELD_DECIMAL_SETTING] != 0)) {
        return source_fault(line, what + " has no decimals or sign column", error);
    }
    if (!is_amount_type(type) && record[FIELD_ROUNDING] != ' ') {
        return source_fault(line, what + " is not rounded", error);
    }
    if (type != 'T' && record[FIELD_ALIGN] != ' ') {
        return source_fault(line, what + " is not aligned", error);
    }
    if (type == 'J' && width != 8) {
        return source_fault(line, "a date field is 8 wide, not " + number(width), error);
    }
    // The sign column, the decimal point and the decimals are taken off the width, and one digit
    // must remain. Width 6 with 2 decimals and a sign leaves 6 - 1 - 1 - 2 = 2 digits; width 4
    // leaves 0 and is refused, while width 4 with "no-sign" leaves 1 and passes.
    if (is_number_type(type) &&
        width - (sign_column ? 1 : 0) - (decimals > 0 ? 1 : 0) - decimals < 1) {
        return source_fault(line, "width " + number(width) + " leaves no digit for " + what, error);
    }
    return true;
}

// Takes the application, file, record type and number from the record that parse_field_source
// filled, so it fits fields from a file and not variables, whose record holds no application or
// file.
bool dictionary_consistent(const SourceLine& line, const FormRecord& record,
                           const FormDictionary& dictionary, std::string* error) {
    const std::string app = stored_text(record, FIELD_APP_CODE, APP_CODE_CHARS + 1);
    const int file = record[FIELD_FILE];
    const int record_type = record[FIELD_RECORD_TYPE];
    const int field_number = load_be16(&record[FIELD_NUMBER]);
    const std::string name = file_name(app, file) +
                             (record_type == RECORD_TYPE_HEADER ? " header" : " data") + " field " +
                             number(field_number);
    const FormDictionary::Field* field =
        find_dictionary_field(dictionary, app, file, record_type, field_number);
    if (field == nullptr) return source_fault(line, name + " is not in the dictionary", error);
    const uint8_t type = record[FIELD_TYPE];
    if (!type_compatible(type, *field)) {
        return source_fault(line,
                            "type " + letter(type) + " does not fit " + name + " of type " +
                                std::string(1, field->type),
                            error);
    }
    // For T and C the width counts characters of the stored text, so it may be smaller than the
    // dictionary length but not larger. For the other types the length is not compared, since
    // their width is that of the displayed form.
    if ((type == 'T' || type == 'C') && record[FIELD_WIDTH] > field->length) {
        return source_fault(line,
                            "width " + number(record[FIELD_WIDTH]) + " does not fit " + name +
                                " of length " + number(field->length),
                            error);
    }
    return true;
}

// "file APP FILE data|header FIELD" or "variable NUMBER"; `next` ends after them.
bool parse_field_source(const SourceLine& line, size_t first, FormRecord* record, size_t* next,
                        std::string* error) {
    std::string kind, app, record_type;
    long file = 0, field = 0;
    if (!source_word(line, first, "\"file\" or \"variable\"", &kind, error)) return false;
    if (kind == "variable") {
        // The field number has two bytes in the record, hence the limit of 0xFFFF. The application
        // code, file and record type of a variable stay zero, and finish_list relies on the empty
        // code to notice that a list has no application to inherit.
        if (!source_number(line, first + 1, 1, 0xFFFF, &field, error)) return false;
        (*record)[FIELD_SOURCE] = 'V';
        store_be16(&(*record)[FIELD_NUMBER], static_cast<uint16_t>(field));
        *next = first + 2;
        return true;
    }
    if (kind != "file") return source_fault(line, "\"file\" or \"variable\" expected", error);
    if (!app_code_word(line, first + 1, &app, error) ||
        !source_number(line, first + 2, 1, 255, &file, error) ||
        !source_word(line, first + 3, "\"data\" or \"header\"", &record_type, error) ||
        !source_number(line, first + 4, 1, 0xFFFF, &field, error)) {
        return false;
    }
    if (record_type != "data" && record_type != "header") {
        return source_fault(line, "\"data\" or \"header\" expected", error);
    }
    // The file number and record type are stored beside the code, and together with the field
    // number they form the key that dictionary_consistent looks up.
    put_text(record, FIELD_APP_CODE, app);
    (*record)[FIELD_FILE] = static_cast<uint8_t>(file);
    (*record)[FIELD_RECORD_TYPE] = record_type == "data" ? RECORD_TYPE_DATA : RECORD_TYPE_HEADER;
    (*record)[FIELD_SOURCE] = 'D';
    store_be16(&(*record)[FIELD_NUMBER], static_cast<uint16_t>(field));
    *next = first + 5;
    return true;
}

// One attribute at `*word`, which then moves past it; false with an error when the word is no
// attribute of this use.
bool parse_attribute(const SourceLine& line, size_t* word, FieldUse use, FormRecord* record,
                     std::string* error) {
    // The tables are tried one after another by name: first "type", whose value is a letter, then
    // numbers, flags and named letters. A routine that succeeds moves the word index by two for a
    // name with a value, or by one for a flag, and the caller's loop depends on that to reach the
    // end of the line.
    const std::string& name = line.words[*word];
    if (name == "type") {
        std::string type;
        if (!source_word(line, *word + 1, "a type letter", &type, error)) return false;
        if (type.size() != 1 || FIELD_TYPES.find(type[0]) == std::string_view::npos) {
            return source_fault(line, "type \"" + type + "\" is not one of D F I L J T C Y", error);
        }
        (*record)[FIELD_TYPE] = static_cast<uint8_t>(type[0]);
        *word += 2;
        return true;
    }
    for (const NumberAttribute& attribute : NUMBERS) {
        if (name != attribute.name) continue;
        long value = 0;
        if (!source_number(line, *word + 1, attribute.low, attribute.high, &value, error)) {
            return false;
        }
        uint8_t& byte = (*record)[static_cast<size_t>(attribute.offset)];
        // Clearing just the masked bits lets "decimals" and "no-sign" come in either order: 0x80
        // with 2 decimals becomes 0x82, and so does 0x02 with the flag added.
        byte = static_cast<uint8_t>((byte & ~attribute.mask) | value);
        *word += 2;
        return true;
    }
    for (const FlagAttribute& flag : FLAGS) {
        if (name != flag.name || (flag.screen_only && use != FieldUse::screen)) continue;
        uint8_t& byte = (*record)[static_cast<size_t>(flag.offset)];
        byte = static_cast<uint8_t>((byte & ~flag.mask) | flag.value);
        *word += 1;
        return true;
    }
    for (const LetterAttribute& attribute : letters_of(use)) {
        if (name != attribute.name) continue;
        std::string value;
        if (!source_word(line, *word + 1, std::string("a value of ") + attribute.name, &value,
                         error)) {
            return false;
        }
        auto choice = std::find_if(attribute.choices.begin(), attribute.choices.end(),
                                   [&](const Choice& c) { return value == c.name; });
        if (choice == attribute.choices.end()) {
            std::string names;
            for (auto c = attribute.choices.begin(); c != attribute.choices.end(); ++c) {
                // A name that already occurred earlier in the table is left out of the message, so
                // for "entry" it lists none, entered, required.
                const bool again = std::any_of(
                    attribute.choices.begin(), c,
                    [&](const Choice& earlier) { return std::strcmp(earlier.name, c->name) == 0; });
                if (!again) names += std::string(names.empty() ? "" : ", ") + c->name;
            }
            return source_fault(
                line, std::string(attribute.name) + " \"" + value + "\" is not one of " + names,
                error);
        }
        (*record)[static_cast<size_t>(attribute.offset)] = choice->byte;
        *word += 2;
        return true;
    }
    return source_fault(line, "\"" + name + "\" is no field attribute", error);
}

}  // namespace

// Fills the part of the record from FIELD_NUMBER on, starting at word `first` and using the line
// to its end. The bytes before it, with group, kind and position, are the caller's and are kept.
// After a failure the record is partly filled and must not be used.
bool parse_field(const SourceLine& line, size_t first, FieldUse use,
                 const FormDictionary& dictionary, FormRecord* record, std::string* error) {
    std::fill(record->begin() + FIELD_NUMBER, record->end(), 0);
    // The defaults must follow the clearing, because they are letters or blanks and not zero. The
    // first entry of each table is the default.
    for (const LetterAttribute& attribute : letters_of(use)) {
        (*record)[static_cast<size_t>(attribute.offset)] = attribute.choices[0].byte;
    }
    size_t word = 0;
    if (!parse_field_source(line, first, record, &word, error)) return false;
    std::vector<std::string> seen;
    while (word < line.words.size()) {
        const std::string& name = line.words[word];
        // `word` stands on an attribute name at each turn, as parse_attribute skips the values. A
        // value may therefore equal an earlier word, but the same name twice is refused rather
        // than letting the last one win.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return source_fault(line, "\"" + name + "\" is given twice", error);
        }
        seen.push_back(name);
        if (!parse_attribute(line, &word, use, record, error)) return false;
    }
    // Zero means that the attribute was not given: the smallest width accepted is 1, and a type is
    // stored as a letter.
    if ((*record)[FIELD_WIDTH] == 0) return source_fault(line, "the field has no width", error);
    if ((*record)[FIELD_TYPE] == 0) return source_fault(line, "the field has no type", error);
    if (!shape_consistent(line, *record, error)) return false;
    // The dictionary does not describe variables, so their type and width are held to the shape
    // rules alone.
    return (*record)[FIELD_SOURCE] == 'V' ||
           dictionary_consistent(line, *record, dictionary, error);
}

// Writes the width and type always and the other attributes just when they differ from the
// default, so that parse_field rebuilds them. A decimals byte of 0x82 gives "decimals 2" and
// "no-sign". The text begins with the field's source and has no position, which the caller puts in
// front.
std::string field_source(const FormRecord& record, FieldUse use) {
    std::string text;
    const uint16_t field_number = load_be16(&record[FIELD_NUMBER]);
    if (record[FIELD_SOURCE] == 'V') {
        text = words({"variable", number(field_number)});
    } else {
        text = words({"file", source_quote(stored_text(record, FIELD_APP_CODE, APP_CODE_CHARS + 1)),
                      number(record[FIELD_FILE]),
                      record[FIELD_RECORD_TYPE] == RECORD_TYPE_HEADER ? "header" : "data",
                      number(field_number)});
    }
    text += " width " + number(record[FIELD_WIDTH]) + " type " +
            source_quote(letter(record[FIELD_TYPE]));
    for (const NumberAttribute& attribute : NUMBERS) {
        const int value = record[static_cast<size_t>(attribute.offset)] & attribute.mask;
        // The width has been written already, before the loop.
        if (attribute.offset != FIELD_WIDTH && value != 0) {
            text += " " + words({attribute.name, number(value)});
        }
    }
    for (const FlagAttribute& flag : FLAGS) {
        if (flag.screen_only && use != FieldUse::screen) continue;
        if ((record[static_cast<size_t>(flag.offset)] & flag.mask) == flag.value) {
            text += std::string(" ") + flag.name;
        }
    }
    for (const LetterAttribute& attribute : letters_of(use)) {
        const char* name = letter_name(attribute, record[static_cast<size_t>(attribute.offset)]);
        // Names are compared, not bytes, so a byte that merely reads as the default is left out
        // too and comes back as the default's own byte.
        if (std::strcmp(name, attribute.choices[0].name) != 0) {
            text += " " + words({attribute.name, name});
        }
    }
    return text;
}

namespace {

// ---- screens: drafts of the program being read --------------------------------------------------

struct Placed {
    // Kept so that an error found while the group is finished can still name its source line. It
    // points into the vector given to parse_screens, which must stay unchanged until the program
    // is finished.
    const SourceLine* line;
    FormRecord record;
};

// Statements are sorted by kind as they arrive, so within a group a check may stand before its
// field in the source. The first field has a special part: repeats are measured from its position
// and stored with it.
struct GroupDraft {
    const SourceLine* line = nullptr;
    FormRecord header{};
    std::vector<FormRecord> drawings;  // labels and lines, in source order
    std::vector<Placed> fields;        // in entry order
    std::vector<Placed> checks;
    std::vector<Placed> lists;
    std::vector<Placed> repeats;  // one position each (row and column)
};

struct ScreenParser {
    const std::string& app;
    const FormDictionary& dictionary;
    std::vector<ProgramForms>* programs;
    // Null while no program is open. It is set by a program statement and cleared when the program
    // is finished, and parse_group uses it to refuse a group that has no program.
    const SourceLine* program_line = nullptr;
    ProgramForms program{};
    std::vector<GroupDraft> groups{};
};

// Starts from a zeroed record, so bytes that are not set later read as absent or empty. The values
// are cut to one byte, which is harmless for callers that checked the ranges of group, row and
// column first.
FormRecord form_record(long group, uint8_t kind, long row, long col) {
    FormRecord record{};
    record[STORED_GROUP] = static_cast<uint8_t>(group);
    record[STORED_KIND] = kind;
    record[STORED_ROW] = static_cast<uint8_t>(row);
    record[STORED_COL] = static_cast<uint8_t>(col);
    return record;
}

// A record of the group at a row and column.
FormRecord placed_record(const GroupDraft& group, uint8_t kind, long row, long col) {
    return form_record(group.header[STORED_GROUP], kind, row, col);
}

// Rows run from 0 to 24 and columns from 0 to 79. Both words are needed, and the row is reported
// first if both are wrong.
bool position_words(const SourceLine& line, size_t first, long* row, long* col,
                    std::string* error) {
    return source_number(line, first, 0, SCREEN_LAST_ROW, row, error) &&
           source_number(line, first + 1, 0, SCREEN_COLUMNS - 1, col, error);
}

// The end column is exclusive: column 78 with width 2 reaches 80 and fits, width 3 does not.
bool fits_row(const SourceLine& line, long col, long width, std::string* error) {
    if (col + width <= SCREEN_COLUMNS) return true;
    return source_fault(line, "it runs past column " + number(SCREEN_COLUMNS - 1), error);
}

// A statement belongs to the group begun last. The pointer goes into the parser's vector and may
// become invalid when another group is added, so each statement asks for it anew. Null means that
// the error is already set, and callers test it before they read further words, which keeps that
// message.
GroupDraft* current_group(ScreenParser& parser, const SourceLine& line, std::string* error) {
    if (!parser.groups.empty()) return &parser.groups.back();
    source_fault(line, "\"" + line.words[0] + "\" belongs to a group", error);
    return nullptr;
}

bool parse_program(const SourceLine& line, ScreenParser& parser, std::string* error);

// Expects "group NUMBER area ROW COL LAST-ROW LAST-COL". The area's first corner goes into the
// position bytes of the header record and its last corner into bytes of its own; the other records
// of the group copy the group number from this header.
bool parse_group(const SourceLine& line, ScreenParser& parser, std::string* error) {
    if (parser.program_line == nullptr) {
        return source_fault(line, "a group belongs to a program", error);
    }
    long group = 0, row = 0, col = 0, last_row = 0, last_col = 0;
    if (!source_number(line, 1, 1, LAST_GROUP, &group, error) ||
        !expect_word(line, 2, "area", error) || !position_words(line, 3, &row, &col, error) ||
        !position_words(line, 5, &last_row, &last_col, error) || !expect_end(line, 7, error)) {
        return false;
    }
    for (const GroupDraft& other : parser.groups) {
        // The drafts are emptied after each program, so the same group number may be used again in
        // another program.
        if (other.header[STORED_GROUP] == group) {
            return source_fault(line, "group " + number(group) + " is given twice", error);
        }
    }
    // Both corners belong to the area, so an area of one row or one column is accepted.
    if (last_row < row || last_col < col) {
        return source_fault(line, "the area ends before it starts", error);
    }
    GroupDraft draft;
    draft.line = &line;
    draft.header = form_record(group, FORM_HEADER, row, col);
    draft.header[FORM_AREA_LAST_ROW] = static_cast<uint8_t>(last_row);
    draft.header[FORM_AREA_LAST_COL] = static_cast<uint8_t>(last_col);
    parser.groups.push_back(draft);
    return true;
}

// The highlight word is optional after the text. The row test uses the length of the text, so a
// label of 10 characters can start at column 70 at the latest.
bool parse_label(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    std::string text;
    bool highlighted = false;
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !bounded_text(line, 3, "a label", 1, FORM_LABEL_CHARS, &text, error) ||
        !optional_last_word(line, 4, "highlighted", &highlighted, error) ||
        !fits_row(line, col, static_cast<long>(text.size()), error)) {
        return false;
    }
    FormRecord record = placed_record(*group, FORM_LABEL, row, col);
    record[FORM_HIGHLIGHT] = highlighted ? HIGHLIGHTED : ' ';
    put_text(&record, FORM_LABEL_TEXT, text);
    group->drawings.push_back(record);
    return true;
}

// "ROW COL to LAST-ROW" of lines and number columns.
bool line_extent(const SourceLine& line, long* row, long* col, long* last_row, std::string* error) {
    // One row is enough: the last row may equal the first, and parse_line takes that as a line
    // along the row.
    if (!position_words(line, 1, row, col, error) || !expect_word(line, 3, "to", error) ||
        !source_number(line, 4, 0, SCREEN_LAST_ROW, last_row, error)) {
        return false;
    }
    if (*last_row < *row) return source_fault(line, "the line ends above its first row", error);
    return true;
}

bool parse_line(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0, last_row = 0, last_col = 0;
    std::string text;
    bool highlighted = false;
    if (group == nullptr || !line_extent(line, &row, &col, &last_row, error) ||
        !source_number(line, 5, 0, SCREEN_COLUMNS - 1, &last_col, error) ||
        !bounded_text(line, 6, "a line text", 1, LINE_TEXT_CHARS, &text, error) ||
        !optional_last_word(line, 7, "highlighted", &highlighted, error)) {
        return false;
    }
    // Along a row the last column limits the line, and it is below 80 already, so a single
    // character needs no further test. Down a column the text may be several characters wide, and
    // its own length must then fit the row.
    if (last_row == row) {
        if (last_col < col) {
            return source_fault(line, "the line ends before its first column", error);
        }
        if (text.size() != 1) {
            return source_fault(line, "a line along a row repeats one character", error);
        }
    } else {
        if (last_col != col) {
            return source_fault(line, "a line down a column stays in its column", error);
        }
        if (!fits_row(line, col, static_cast<long>(text.size()), error)) return false;
    }
    FormRecord record = placed_record(*group, FORM_LINE, row, col);
    record[FORM_HIGHLIGHT] = highlighted ? HIGHLIGHTED : ' ';
    // A step of 1 lies below NUMBER_COLUMN_STEP, which makes drawing_source write the record as a
    // line and not as a number column.
    record[FORM_LINE_STEP] = 1;
    record[FORM_LINE_LAST_ROW] = static_cast<uint8_t>(last_row);
    record[FORM_LINE_LAST_COL] = static_cast<uint8_t>(last_col);
    put_text(&record, FORM_LINE_TEXT, text);
    group->drawings.push_back(record);
    return true;
}

// A number column shares the record kind of a line. It differs in the step byte, in a text that
// holds the first number as digits, and in a byte for the width of the numbers.
bool parse_numbers(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0, last_row = 0, first = 0, width = 0, every = 0;
    bool highlighted = false;
    if (group == nullptr || !line_extent(line, &row, &col, &last_row, error) ||
        !expect_word(line, 5, "from", error) || !source_number(line, 6, 0, 99999, &first, error) ||
        !expect_word(line, 7, "width", error) || !source_number(line, 8, 1, 9, &width, error) ||
        !expect_word(line, 9, "every", error) ||
        !source_number(line, 10, 1, 256 - NUMBER_COLUMN_STEP - 1, &every, error) ||
        !optional_last_word(line, 11, "highlighted", &highlighted, error) ||
        !fits_row(line, col, width, error)) {
        return false;
    }
    // The last number is the largest, so testing its digits covers the others. From 1 on rows 5 to
    // 20 every 2 rows gives 1 + 15 / 2 = 8 with whole division, which fits width 1; every row
    // would give 16, which needs width 2.
    const long last = first + (last_row - row) / every;
    if (number(last).size() > static_cast<size_t>(width)) {
        return source_fault(line, "the number " + number(last) + " is wider than " + number(width),
                            error);
    }
    FormRecord record = placed_record(*group, FORM_LINE, row, col);
    record[FORM_HIGHLIGHT] = highlighted ? HIGHLIGHTED : ' ';
    // Every 2 rows is stored as 254. The limit of 127 on the word keeps the byte above
    // NUMBER_COLUMN_STEP.
    record[FORM_LINE_STEP] = static_cast<uint8_t>(256 - every);
    record[FORM_LINE_LAST_ROW] = static_cast<uint8_t>(last_row);
    record[FORM_LINE_LAST_COL] = static_cast<uint8_t>(col);
    put_text(&record, FORM_LINE_TEXT, number(first));
    record[FORM_LINE_NUMBER_WIDTH] = static_cast<uint8_t>(width);
    group->drawings.push_back(record);
    return true;
}

// The position is put into the record before parse_field, which keeps it and fills in the rest.
// The field enters the group after all tests, so a refused field is not seen by later statements.
bool parse_screen_field(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    if (group == nullptr || !position_words(line, 1, &row, &col, error)) return false;
    FormRecord record = placed_record(*group, FORM_FIELD, row, col);
    if (!parse_field(line, 3, FieldUse::screen, parser.dictionary, &record, error) ||
        !fits_row(line, col, record[FIELD_WIDTH], error)) {
        return false;
    }
    // Positions must be unique within the group because checks and lists find their field by
    // position alone. Variables must be unique as well, while a field of a file may stand at
    // several positions.
    for (const Placed& other : group->fields) {
        if (other.record[STORED_ROW] == row && other.record[STORED_COL] == col) {
            return source_fault(
                line, "another field of the group stands at " + number(row) + " " + number(col),
                error);
        }
        const bool variable = record[FIELD_SOURCE] == 'V';
        if (variable && other.record[FIELD_SOURCE] == 'V' &&
            load_be16(&other.record[FIELD_NUMBER]) == load_be16(&record[FIELD_NUMBER])) {
            return source_fault(line,
                                "variable " + number(load_be16(&record[FIELD_NUMBER])) +
                                    " is given twice in the group",
                                error);
        }
    }
    group->fields.push_back({&line, record});
    return true;
}

// "APP FILE" of checks naming a file.
bool check_file(const SourceLine& line, const FormDictionary& dictionary, bool index,
                FormRecord* record, std::string* error) {
    // The words after the kind are the same for key and record checks. The flag decides whether
    // the number is looked up among the indexes or among the data files of the application.
    std::string app;
    long file = 0;
    if (!app_code_word(line, 4, &app, error) || !source_number(line, 5, 1, 255, &file, error) ||
        !expect_end(line, 6, error)) {
        return false;
    }
    const bool known = index ? has_index_file(dictionary, app, static_cast<int>(file))
                             : has_data_file(dictionary, app, static_cast<int>(file));
    if (!known) {
        return source_fault(line,
                            file_name(app, static_cast<int>(file)) + " is no " +
                                (index ? "index file" : "data file") + " of the dictionary",
                            error);
    }
    // The application code uses the bytes where a range check has its low bound, so the check type
    // has to be known before these bytes are read.
    put_text(record, CHECK_FIRST, app);
    (*record)[CHECK_FILE_NUMBER] = static_cast<uint8_t>(file);
    return true;
}

// Joins the items into one text with a "|" after each item, the last one included, and stores
// their count beside it. check_source splits the text again in the same way.
bool check_items(const SourceLine& line, FormRecord* record, std::string* error) {
    std::string list;
    size_t count = 0;
    for (size_t word = 4; word < line.words.size(); ++word, ++count) {
        const std::string& item = line.words[word];
        // A "|" inside an item would split it in two, and a NUL would end the stored text early.
        // The length 2 is needed so that the NUL becomes part of the searched set.
        if (item.empty() || item.find_first_of(std::string("|\0", 2)) != std::string::npos) {
            return source_fault(line, "item \"" + item + "\" is empty or holds \"|\"", error);
        }
        list += item + "|";
    }
    if (count == 0) return source_fault(line, "one-of needs items", error);
    // The separators count: five items of one letter take 10 of the 11 bytes and fit, six take 12
    // and do not.
    if (list.size() > CHECK_LIST_BYTES) {
        return source_fault(line,
                            "the items take " + number(static_cast<long>(list.size())) +
                                " bytes with their \"|\", at most " + number(CHECK_LIST_BYTES),
                            error);
    }
    (*record)[CHECK_LIST_COUNT] = static_cast<uint8_t>(count);
    put_text(record, CHECK_LIST, list);
    return true;
}

// Accepts empty bounds and any text, because the field and its type may not be known yet.
// finish_check later demands numbers where the type calls for them.
bool check_range(const SourceLine& line, FormRecord* record, std::string* error) {
    std::string low, high;
    if (!bounded_text(line, 4, "a low bound", 0, CHECK_TEXT_CHARS, &low, error) ||
        !bounded_text(line, 5, "a high bound", 0, CHECK_TEXT_CHARS, &high, error) ||
        !expect_end(line, 6, error)) {
        return false;
    }
    put_text(record, CHECK_FIRST, low);
    put_text(record, CHECK_SECOND, high);
    return true;
}

// Chooses the type byte by the kind word and lets a helper read the words after it. The field
// number stays zero at this stage and is filled in by finish_check.
bool parse_check(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    std::string kind;
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !source_word(line, 3, "a check kind", &kind, error)) {
        return false;
    }
    FormRecord record = placed_record(*group, FORM_CHECK, row, col);
    bool parsed = false;
    if (kind == "key") {
        record[CHECK_TYPE] = CHECK_KEY;
        parsed = check_file(line, parser.dictionary, true, &record, error);
    } else if (kind == "record" || kind == "record-or-zero") {
        record[CHECK_TYPE] = kind == "record" ? CHECK_RECORD : CHECK_RECORD_OR_ZERO;
        parsed = check_file(line, parser.dictionary, false, &record, error);
    } else if (kind == "one-of") {
        record[CHECK_TYPE] = CHECK_ONE_OF;
        parsed = check_items(line, &record, error);
    } else if (kind == "range") {
        record[CHECK_TYPE] = CHECK_RANGE;
        parsed = check_range(line, &record, error);
    } else if (kind == "program-range") {
        record[CHECK_TYPE] = CHECK_PROGRAM_RANGE;
        parsed = expect_end(line, 4, error);
    } else {
        return source_fault(
            line,
            "check kind \"" + kind +
                "\" is not key, record, record-or-zero, one-of, range or program-range",
            error);
    }
    // A check whose words were refused is not added; the helper has set the error.
    if (parsed) group->checks.push_back({&line, record});
    return parsed;
}

// Each statement adds one position as a record of its own. These are packed, several to a record,
// when the group is finished.
bool parse_repeat(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !expect_end(line, 3, error)) {
        return false;
    }
    if (group->repeats.size() == MAX_REPEATS) {
        return source_fault(line, "a group repeats at most 255 times", error);
    }
    group->repeats.push_back({&line, placed_record(*group, FORM_REPEAT, row, col)});
    return true;
}

// Expects "list ROW COL file APP NUMBER show FIELD", then optionally "index NUMBER key FIELD" and
// "right". Whether the files and fields exist is tested by finish_list, since the application may
// come from a field that is not read yet.
bool parse_list(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0, file = 0, shown = 0;
    std::string app;
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !expect_word(line, 3, "file", error) ||
        !source_word(line, 4, "an application code", &app, error) ||
        (app != "-" && !app_code_word(line, 4, &app, error)) ||
        !source_number(line, 5, 1, 255, &file, error) || !expect_word(line, 6, "show", error) ||
        !source_number(line, 7, 1, 0xFFFF, &shown, error)) {
        return false;
    }
    FormRecord record = placed_record(*group, FORM_LOOK_UP, row, col);
    // The word "-" leaves the code empty, which tells finish_list to take the application of the
    // field. It is tested before app_code_word so that it is not judged as a code.
    if (app != "-") put_text(&record, LIST_APP_CODE, app);
    record[LIST_DATA_FILE] = static_cast<uint8_t>(file);
    store_be16(&record[LIST_SHOWN_FIELD], static_cast<uint16_t>(shown));
    size_t word = 8;
    // Without this part the index byte stays 0, and finish_list takes 0 as a list without an
    // index. Index numbers therefore start at 1.
    if (word < line.words.size() && line.words[word] == "index") {
        long index = 0, key = 0;
        // The key stops at 0x7FFF because list_source reads these two bytes as a signed number; a
        // larger one would come back changed.
        if (!source_number(line, word + 1, 1, 255, &index, error) ||
            !expect_word(line, word + 2, "key", error) ||
            !source_number(line, word + 3, 1, 0x7FFF, &key, error)) {
            return false;
        }
        record[LIST_INDEX_FILE] = static_cast<uint8_t>(index);
        store_be16(&record[LIST_KEY_FIELD], static_cast<uint16_t>(key));
        word += 4;
    }
    bool right = false;
    if (!optional_last_word(line, word, "right", &right, error)) return false;
    record[LIST_RIGHT] = right ? 'R' : 0;
    group->lists.push_back({&line, record});
    return true;
}

// ---- screens: finishing a group
// -------------------------------------------------------------------

const Placed* field_at(const GroupDraft& group, const FormRecord& record) {
    // At most one field can match, as parse_screen_field refuses a second one at the same
    // position.
    for (const Placed& field : group.fields) {
        if (field.record[STORED_ROW] == record[STORED_ROW] &&
            field.record[STORED_COL] == record[STORED_COL]) {
            return &field;
        }
    }
    return nullptr;
}

// The field at a check's or list's position, once for each kind; none after an error.
const Placed* served_field(const std::vector<Placed>& placed, const Placed& item,
                           const GroupDraft& group, const char* what, std::string* error) {
    // Error messages go to the line of the check or list, not to the line of the field. `what` is
    // the word put into them.
    const Placed* field = field_at(group, item.record);
    if (field == nullptr) {
        source_fault(*item.line,
                     std::string("no field of the group stands at the ") + what + "'s position",
                     error);
        return nullptr;
    }
    for (const Placed& other : placed) {
        // Stops at the item itself, so just the earlier ones are compared and the later duplicate
        // is the one reported. This works by address: `item` must be an element of `placed`, since
        // a copy would match its own original and be refused.
        if (&other == &item) break;
        if (field_at(group, other.record) == field) {
            source_fault(*item.line, std::string("the field has a ") + what + " already", error);
            return nullptr;
        }
    }
    return field;
}

// strtod must use up the whole text: "12.5" and "1e3" pass, "12x" stops at the x and fails. The
// empty text is refused separately, because there the end is reached without any digit.
bool is_number_text(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0;
}

// Ties a check to the field at its position and completes its record. It runs after the group's
// fields are known, and changes the draft, which finish_group copies out afterwards.
bool finish_check(const GroupDraft& group, Placed& check, std::string* error) {
    const Placed* field = served_field(group.checks, check, group, "check", error);
    if (field == nullptr) return false;
    if (field->record[FIELD_CHECKED] != 'Y') {
        return source_fault(*check.line, "the field is not marked checked", error);
    }
    // Both records keep the number in the same byte order, so the two bytes are copied as they
    // are.
    std::memcpy(&check.record[CHECK_FIELD_NUMBER], &field->record[FIELD_NUMBER], 2);
    const uint8_t type = field->record[FIELD_TYPE];
    if (check.record[CHECK_TYPE] != CHECK_RANGE) return true;
    if (type == 'J') return source_fault(*check.line, "a date field has no range check", error);
    // With J turned away above, this leaves D, F, I, L and Y. An empty bound is accepted for T and
    // C but not for these.
    const bool numbers = type != 'T' && type != 'C';
    if (numbers && (!is_number_text(stored_text(check.record, CHECK_FIRST, CHECK_TEXT_BYTES)) ||
                    !is_number_text(stored_text(check.record, CHECK_SECOND, CHECK_TEXT_BYTES)))) {
        return source_fault(*check.line, "the bounds of a number field are numbers", error);
    }
    return true;
}

// Tests a list against its field and the dictionary without changing it: an application left out
// in the source stays empty in the record, and the field's code is used here for the look-ups
// alone.
bool finish_list(const GroupDraft& group, const Placed& list, const FormDictionary& dictionary,
                 std::string* error) {
    const Placed* field = served_field(group.lists, list, group, "list", error);
    if (field == nullptr) return false;
    std::string app = stored_text(list.record, LIST_APP_CODE, APP_CODE_CHARS + 1);
    // A field from a file lends its application. A variable has none, so its list must name one.
    if (app.empty()) app = stored_text(field->record, FIELD_APP_CODE, APP_CODE_CHARS + 1);
    if (app.empty()) {
        return source_fault(*list.line, "the list of a variable names its application", error);
    }
    const int file = list.record[LIST_DATA_FILE];
    const int index = list.record[LIST_INDEX_FILE];
    if (!has_data_file(dictionary, app, file)) {
        return source_fault(*list.line, file_name(app, file) + " is no data file of the dictionary",
                            error);
    }
    // Stricter than the key check: the index must belong to this very data file, not just to the
    // application.
    if (index != 0 && dictionary.indexes.count({app, file, index}) == 0) {
        return source_fault(
            *list.line, file_name(app, index) + " is no index of " + file_name(app, file), error);
    }
    if (!data_field_known(*list.line, dictionary, app, file,
                          load_be16(&list.record[LIST_SHOWN_FIELD]), error)) {
        return false;
    }
    // With no index the key field is zero and there is nothing to look up.
    return index == 0 || data_field_known(*list.line, dictionary, app, file,
                                          load_be16(&list.record[LIST_KEY_FIELD]), error);
}

// The repeat records (twelve positions to a record) at the first field's position; every
// field must stay on the screen at every repeat.
bool repeat_records(GroupDraft& group, std::vector<FormRecord>* records, std::string* error) {
    // The repeat count of the first field then stays zero, and the group gets no repeat record.
    if (group.repeats.empty()) return true;
    if (group.fields.empty()) {
        return source_fault(*group.repeats[0].line, "repeat positions need a field", error);
    }
    FormRecord& first = group.fields[0].record;
    // This changes the field inside the draft, so it has to happen before finish_group copies the
    // fields to the output.
    store_be32(&first[FIELD_REPEATS], static_cast<uint32_t>(group.repeats.size()));
    for (size_t k = 0; k < group.repeats.size(); ++k) {
        const FormRecord& position = group.repeats[k].record;
        // The whole group moves by the distance between the repeat and the first field. With the
        // first field at 5 10 and a repeat at 7 10, a field at 5 30 is tested at 7 30. Offsets may
        // be negative, hence the tests against 0.
        const int row_offset = position[STORED_ROW] - first[STORED_ROW];
        const int col_offset = position[STORED_COL] - first[STORED_COL];
        for (const Placed& field : group.fields) {
            const int row = field.record[STORED_ROW] + row_offset;
            const int col = field.record[STORED_COL] + col_offset;
            if (row < 0 || row > SCREEN_LAST_ROW || col < 0 ||
                col + field.record[FIELD_WIDTH] > SCREEN_COLUMNS) {
                return source_fault(*group.repeats[k].line,
                                    "the field of line " + number(field.line->number) +
                                        " leaves the screen at this repeat",
                                    error);
            }
        }
        // A new record starts at positions 0, 12, 24 and so on. Each one carries the total, not
        // its own share: 25 repeats give three records that all say 25, and repeat_source counts
        // down across them.
        if (k % REPEAT_PAIRS_PER_RECORD == 0) {
            records->push_back(
                placed_record(group, FORM_REPEAT, first[STORED_ROW], first[STORED_COL]));
            records->back()[REPEAT_PAIRS] = static_cast<uint8_t>(group.repeats.size());
        }
        const size_t pair = k % REPEAT_PAIRS_PER_RECORD;
        // The pairs follow the count byte, row before column. Position 13 is pair 1 of the second
        // record and goes to bytes 3 and 4 after REPEAT_PAIRS.
        records->back()[REPEAT_PAIRS + 1 + 2 * pair] = position[STORED_ROW];
        records->back()[REPEAT_PAIRS + 2 + 2 * pair] = position[STORED_COL];
    }
    return true;
}

// The group's records in file order after its checks and lists are resolved.
bool finish_group(GroupDraft& group, const FormDictionary& dictionary,
                  std::vector<FormRecord>* records, std::string* error) {
    // Taken by reference, because finish_check writes the field number into the draft and
    // served_field compares addresses.
    for (Placed& check : group.checks) {
        if (!finish_check(group, check, error)) return false;
    }
    for (const Placed& list : group.lists) {
        if (!finish_list(group, list, dictionary, error)) return false;
    }
    std::vector<FormRecord> repeats;
    // Kept apart from `records` for now, since these come after the fields in the file, yet must
    // be built first to put the repeat count into the first field.
    if (!repeat_records(group, &repeats, error)) return false;
    // From here on nothing can fail, so a group adds either its full set of records or none.
    records->push_back(group.header);
    records->insert(records->end(), group.drawings.begin(), group.drawings.end());
    for (const Placed& field : group.fields) records->push_back(field.record);
    for (const Placed& check : group.checks) records->push_back(check.record);
    records->insert(records->end(), repeats.begin(), repeats.end());
    for (const Placed& list : group.lists) records->push_back(list.record);
    return true;
}

// Closes the open program and readies the parser for the next one. With no program open it does
// nothing and succeeds, which covers the first program statement and a source without statements.
bool finish_program(ScreenParser& parser, std::string* error) {
    if (parser.program_line == nullptr) return true;
    for (GroupDraft& group : parser.groups) {
        if (!finish_group(group, parser.dictionary, &parser.program.records, error)) return false;
    }
    // The count plus one must fit in 16 bits: 65534 records pass, 65535 do not.
    if (parser.program.records.size() + 1 > 0xFFFF) {
        return source_fault(*parser.program_line, "the program has more than 65534 records", error);
    }
    // The moved program is replaced by a fresh one, so that no record of it can slip into the
    // next.
    parser.programs->push_back(std::move(parser.program));
    parser.program = ProgramForms{};
    parser.groups.clear();
    parser.program_line = nullptr;
    return true;
}

// The program before it is finished first, so an error in that one's checks or lists appears now,
// under its own line. It is then in the list already, and the search for duplicates below covers
// it.
bool parse_program(const SourceLine& line, ScreenParser& parser, std::string* error) {
    if (!finish_program(parser, error)) return false;
    std::string app;
    long program = 0;
    if (!app_code_word(line, 1, &app, error) || !source_number(line, 2, 0, 99, &program, error) ||
        !expect_end(line, 3, error)) {
        return false;
    }
    if (app != parser.app) {
        return source_fault(line, "a program of " + app + " in the screens of " + parser.app,
                            error);
    }
    // The list is the caller's and may hold programs of earlier sources, so a number repeated in
    // another source is refused too.
    for (const ProgramForms& other : *parser.programs) {
        if (other.program == program) {
            return source_fault(line, "program " + number(program) + " is given twice", error);
        }
    }
    parser.program_line = &line;
    parser.program.program = static_cast<uint8_t>(program);
    return true;
}

using LineRoutine = bool (*)(const SourceLine&, ScreenParser&, std::string*);
struct Statement {
    const char* word;
    LineRoutine parse;
};
// parse_screens looks up the first word of a line here; a new statement needs an entry and a
// routine of the same form.
constexpr Statement SCREEN_STATEMENTS[] = {
    {"program", parse_program}, {"group", parse_group},     {"label", parse_label},
    {"line", parse_line},       {"numbers", parse_numbers}, {"field", parse_screen_field},
    {"check", parse_check},     {"repeat", parse_repeat},   {"list", parse_list},
};

// ---- screens: the way back
// --------------------------------------------------------------------------

std::string position(const FormRecord& record) {
    return number(record[STORED_ROW]) + " " + number(record[STORED_COL]);
}

// Both letters count as highlighted, but parsing stores 'H', so an 'h' comes back as a capital.
std::string highlight_word(const FormRecord& record) {
    const uint8_t byte = record[FORM_HIGHLIGHT];
    return byte == 'H' || byte == 'h' ? " highlighted" : "";
}

// Labels and lines stand together in a group's drawings; a record that is not a label is taken as
// a line or a number column. For these two the step byte decides.
std::string drawing_source(const FormRecord& record) {
    if (record[STORED_KIND] == FORM_LABEL) {
        return "label " + position(record) + " " +
               source_quote(stored_text(record, FORM_LABEL_TEXT, FORM_LABEL_CHARS)) +
               highlight_word(record);
    }
    const std::string extent = position(record) + " to " + number(record[FORM_LINE_LAST_ROW]);
    const std::string text = stored_text(record, FORM_LINE_TEXT, LINE_TEXT_CHARS);
    // A step of 254 is written as "every 2". The first number is read from its digits and written
    // anew, so stored leading zeros or blanks disappear.
    if (record[FORM_LINE_STEP] > NUMBER_COLUMN_STEP) {
        return "numbers " + extent + " from " + number(std::atol(text.c_str())) + " width " +
               number(record[FORM_LINE_NUMBER_WIDTH]) + " every " +
               number(256 - record[FORM_LINE_STEP]) + highlight_word(record);
    }
    return "line " + extent + " " + number(record[FORM_LINE_LAST_COL]) + " " + source_quote(text) +
           highlight_word(record);
}

// Turns the type byte back into the kind word and the bytes after it into that kind's own words.
// The file part is built in advance for all types, but used just where those bytes hold an
// application and a file number.
std::string check_source(const FormRecord& record) {
    const std::string head = "check " + position(record) + " ";
    const std::string file = source_quote(stored_text(record, CHECK_FIRST, APP_CODE_CHARS + 1)) +
                             " " + number(record[CHECK_FILE_NUMBER]);
    switch (record[CHECK_TYPE]) {
    case '1':
    case 'V': return head + "key " + file;
    case '2': return head + "record " + file;
    case 'D': return head + "record-or-zero " + file;
    case '4':
    case 'F': return head + "program-range";
    case '3':
    case 'S': {
        std::string items = "one-of";
        const std::string list = stored_text(record, CHECK_LIST, CHECK_LIST_BYTES);
        size_t start = 0;
        // Ends at the stored count or at the end of the text, whichever comes first. With "A|B|"
        // and count 2 it takes A from 0 to 1 and B from 2 to 3. A last item without its "|" runs
        // to the end of the text.
        for (int item = 0; item < record[CHECK_LIST_COUNT] && start < list.size(); ++item) {
            size_t end = std::min(list.find('|', start), list.size());
            items += " " + source_quote(list.substr(start, end - start));
            start = end + 1;
        }
        return head + items;
    }
    // Any type not named above is written as a range, and so gets the type 'R' when it is compiled
    // again.
    default:
        return head + "range " + source_quote(stored_text(record, CHECK_FIRST, CHECK_TEXT_CHARS)) +
               " " + source_quote(stored_text(record, CHECK_SECOND, CHECK_TEXT_CHARS));
    }
}

// Writes at most one record's worth of pairs and lowers the count it shares with the next record.
// For 25 repeats the three calls write 12, 12 and 1 and leave 0, so unused pairs at the end of the
// last record are not printed.
std::string repeat_source(const FormRecord& record, int* left) {
    std::string text;
    for (int pair = 0; pair<REPEAT_PAIRS_PER_RECORD&& * left> 0; ++pair, --*left) {
        text += "  repeat " + number(record[REPEAT_PAIRS + 1 + 2 * pair]) + " " +
                number(record[REPEAT_PAIRS + 2 + 2 * pair]) + "\n";
    }
    return text;
}

std::string list_source(const FormRecord& record) {
    std::string app = stored_text(record, LIST_APP_CODE, APP_CODE_CHARS + 1);
    // An empty or blank code means that the field's application applies, which the source writes
    // as "-".
    if (app.find_first_not_of(' ') == std::string::npos) app = "-";
    std::string text = "list " + position(record) + " file " + source_quote(app) + " " +
                       number(record[LIST_DATA_FILE]) + " show " +
                       number(load_be16(&record[LIST_SHOWN_FIELD]));
    // The sign is dropped, as the source has a field number alone: 0xFFFD is -3 and is written as
    // 3.
    const int key = std::abs(static_cast<int16_t>(load_be16(&record[LIST_KEY_FIELD])));
    // The source can give an index just together with its key, so when either is zero both are
    // left out.
    if (record[LIST_INDEX_FILE] != 0 && key != 0) {
        text += " index " + number(record[LIST_INDEX_FILE]) + " key " + number(key);
    }
    return text + (record[LIST_RIGHT] == 'R' ? " right" : "");
}

std::string group_source(const FormRecord& header) {
    return "group " + number(header[STORED_GROUP]) + " area " + position(header) + " " +
           number(header[FORM_AREA_LAST_ROW]) + " " + number(header[FORM_AREA_LAST_COL]);
}

// Goes through the records once in file order, without sorting or checking them. The single state
// it keeps is the number of repeats still to write, as these spread over several records. A record
// of another kind adds nothing to the text.
std::string program_source(const std::string& app, const ProgramForms& program) {
    std::string text = "program " + app + " " + number(program.program) + "\n";
    int repeats_left = 0;
    for (const FormRecord& record : program.records) {
        switch (record[STORED_KIND]) {
        case FORM_HEADER:
            text += "\n" + group_source(record) + "\n";
            // A new group starts its own count, even if the group before had fewer repeat records
            // than its total asked for.
            repeats_left = 0;
            break;
        case FORM_LABEL:
        case FORM_LINE: text += "  " + drawing_source(record) + "\n"; break;
        case FORM_FIELD:
            text +=
                "  field " + position(record) + " " + field_source(record, FieldUse::screen) + "\n";
            break;
        case FORM_CHECK: text += "  " + check_source(record) + "\n"; break;
        case FORM_REPEAT:
            // The total is taken from the first record of the series; the records after it carry
            // the same number and must not start the count again.
            if (repeats_left == 0) repeats_left = record[REPEAT_PAIRS];
            text += repeat_source(record, &repeats_left);
            break;
        case FORM_LOOK_UP: text += "  " + list_source(record) + "\n"; break;
        }
    }
    return text;
}

}  // namespace

// Adds to what is already there, so it can be called for one application's dictionary after
// another; the application code in each key keeps them apart. When a key occurs again, the later
// type and length replace the earlier ones.
void add_to_form_dictionary(const Dictionary& dictionary, FormDictionary* forms) {
    for (const DictionaryFile& file : dictionary.files) {
        for (const DictionaryLayout& layout : file.layouts) {
            for (const DictionaryField& field : layout.fields) {
                forms->fields[{dictionary.app_code, file.number, layout.record_type,
                               field.spec.number}] = {field.spec.type, field.spec.length};
            }
        }
        // Indexes are entered with their data file as well as their own number, which lets a list
        // test that the two belong together.
        for (const IndexSlot& slot : file.index_slots) {
            forms->indexes.insert({dictionary.app_code, file.number, slot.file_number});
        }
    }
}

// Expects at least one word in each line, as the first is read without a test. Programs are added
// to the caller's list as they are finished, so after a failure the list may hold those that came
// before the error.
bool parse_screens(const std::vector<SourceLine>& lines, const std::string& app,
                   const FormDictionary& dictionary, std::vector<ProgramForms>* programs,
                   std::string* error) {
    ScreenParser parser{.app = app, .dictionary = dictionary, .programs = programs};
    for (const SourceLine& line : lines) {
        const auto statement =
            std::find_if(std::begin(SCREEN_STATEMENTS), std::end(SCREEN_STATEMENTS),
                         [&](const Statement& s) { return line.words[0] == s.word; });
        if (statement == std::end(SCREEN_STATEMENTS)) {
            return source_fault(
                line, "\"" + line.words[0] + "\" is no statement of a screen source", error);
        }
        if (!statement->parse(line, parser, error)) return false;
    }
    // The last program has no statement after it to close it. This must also happen before
    // returning, while the lines that the drafts point to still exist.
    return finish_program(parser, error);
}

// Programs are separated by an empty line. The application code comes from the caller, as it is
// not part of a program's records.
std::string screen_source_text(const std::string& app, const std::vector<ProgramForms>& programs) {
    std::string text;
    for (const ProgramForms& program : programs) {
        if (!text.empty()) text += "\n";
        text += program_source(app, program);
    }
    return text;
}

// Collects the programs of all sources in one list and writes the file once at the end, so an
// error in any source leaves the format file unwritten. The lines of a source can be dropped after
// its turn, because parse_screens finishes its last program before it returns.
bool compile_screens(const std::vector<std::string>& source_paths, const std::string& app,
                     const FormDictionary& dictionary, const std::string& format_file_path,
                     std::string* error) {
    std::vector<ProgramForms> programs;
    for (const std::string& path : source_paths) {
        std::vector<SourceLine> lines;
        if (!read_source(path, &lines, error) ||
            !parse_screens(lines, app, dictionary, &programs, error)) {
            return false;
        }
    }
    if (int16_t status = write_screen_format_file(format_file_path, programs); status != 0) {
        *error = format_file_path + ": cannot be written (status " + number(status) + ")";
        return false;
    }
    return true;
}

// Needs no dictionary, since the records hold the types and widths themselves. Damage is reported
// separately from a failed read, and the caller's source text is set on success alone.
bool decompile_screens(const std::string& format_file_path, const std::string& app,
                       std::string* source, std::string* error) {
    std::vector<ProgramForms> programs;
    const int16_t status = read_screen_format_file(format_file_path, &programs);
    if (status == SCREEN_FILE_DAMAGED) {
        *error = format_file_path + ": not a screen format file, or damaged";
        return false;
    }
    if (status != 0) {
        *error = format_file_path + ": cannot be read (status " + number(status) + ")";
        return false;
    }
    *source = screen_source_text(app, programs);
    return true;
}

}  // namespace kv
