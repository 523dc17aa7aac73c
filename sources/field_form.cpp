/*
 * Turns the words of one source line into the bytes of a field record and back, driven by tables
 * of attribute names, offsets and byte values. parse_field resets the record to its defaults,
 * reads where the field comes from, lets parse_attribute take one attribute at a time, and then
 * checks the finished bytes against each other and, for a field of a file, against the
 * FormDictionary. field_source walks the same tables the other way, so a table entry serves both
 * parsing and printing. add_to_form_dictionary has to fill the FormDictionary first, because the
 * lookups only read it.
 */
#include "sources/field_form.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/stored_numbers.h"
#include "base/value_text.h"
#include "sources/dictionary_source.h"
#include "system/console.h"

namespace kv {

namespace {


std::string words(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

std::string number(long value) { return std::to_string(value); }

// One name for one byte. A name may be listed twice for two bytes: both read as that name, and
// parsing writes the byte listed first.
struct Choice {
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
// "entered" is written as 'I', the first match, while a record holding 'V' is shown as "entered"
// too.
constexpr Choice ENTRIES[] = {{"none", ' '}, {"entered", 'I'}, {"required", 'M'}, {"entered", 'V'}};
// The blank means hidden here and is not the default. A zero byte also reads as hidden, through
// `other`, so parse_field must write 'D' to get a field that is shown.
constexpr Choice SCREEN_DISPLAYS[] = {{"shown", 'D'}, {"zero-blank", 'Z'}, {"hidden", ' '}};
constexpr Choice REPORT_DISPLAYS[] = {
    {"plain", ' '}, {"signed", 'D'}, {"signed-zero-blank", 'F'}, {"zero-blank", 'Z'}};
constexpr Choice ALIGNMENTS[] = {{"none", ' '}, {"left", 'L'}, {"right", 'R'}};

constexpr LetterAttribute SCREEN_LETTERS[] = {
    {"rounding", FIELD_ROUNDING, ROUNDINGS, "truncate"},
    {"style", FIELD_STYLE, STYLES, "highlighted"},
    {"entry", FIELD_CLASS, ENTRIES, "none"},
    {"display", FIELD_DISPLAY, SCREEN_DISPLAYS, "hidden"},
    {"align", FIELD_ALIGN, ALIGNMENTS, "none"},
};
constexpr LetterAttribute REPORT_LETTERS[] = {
    {"rounding", FIELD_ROUNDING, ROUNDINGS, "truncate"},
    {"display", FIELD_STYLE, REPORT_DISPLAYS, "plain"},
    {"align", FIELD_ALIGN, ALIGNMENTS, "none"},
};

// The use must be the one the record was built for. A FIELD_STYLE byte of 'L' reads as style
// "upper" for a screen, but as display "plain" for a report, where no choice lists it.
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
    const char* name;
    int offset;
    uint8_t mask;
    long low;
    long high;
};

// "decimals" shares its byte with the flag "no-sign", and the masks 0x7F and 0x80 keep them apart.
// Each `high` must fit its mask, since the value is merged into the byte without being cut.
constexpr NumberAttribute NUMBERS[] = {
    {"width", FIELD_WIDTH, 0xFF, 1, SCREEN_COLS},
    {"decimals", FIELD_DECIMALS, 0x7F, 0, 6},
    {"decimals-setting", FIELD_DECIMAL_SETTING, 0xFF, 1, DECIMAL_SETTINGS},
};

// A word that sets `value` in the bits `mask` of a byte.
struct FlagAttribute {
    const char* name;
    int offset;
    uint8_t mask;
    uint8_t value;
    // Outside a screen such a word is passed over, so it ends in the error for an unknown
    // attribute.
    bool screen_only;
};

constexpr FlagAttribute FLAGS[] = {
    {"no-sign", FIELD_DECIMALS, 0x80, 0x80, false},
    {"checked", FIELD_CHECKED, 0xFF, 'Y', true},
};

constexpr std::string_view FIELD_TYPES = "DFILJTCY";

bool is_number_type(uint8_t type) {
    return type == 'D' || type == 'F' || type == 'I' || type == 'L';
}
bool is_amount_type(uint8_t type) { return type == 'D' || type == 'F'; }
// Unlike is_number_type this counts 'J': a date has no decimals or sign column on a form, yet its
// dictionary field must not be shown as text.
bool stored_as_number(char type) {
    return type != 0 && std::string_view("DFIJL").find(type) != std::string_view::npos;
}

// Whether a field of the dictionary can be shown and entered as `type`.
bool type_compatible(uint8_t type, const FormDictionary::Field& field) {
    switch (type) {
    case 'D':
    case 'F': return field.type == 'D' || field.type == 'F';
    // Takes every letter outside D F I J L, so a 'T' or a 'Y' field can be shown as 'C'.
    case 'C': return !stored_as_number(field.type);
    case 'Y': return !stored_as_number(field.type) && field.type != 'T' && field.length == 1;
    // I, L, J and T need exactly their own letter. A form field of type L does not accept a
    // dictionary field of type I.
    default: return field.type == static_cast<char>(type);
    }
}

std::string letter(uint8_t byte) { return std::string(1, static_cast<char>(byte)); }

// The field's attributes against each other: what only numbers or texts use, and room for the
// value in the width.
bool shape_consistent(const SourceLine& line, const FormRecord& record, std::string* error) {
    // The checks run on the finished record and not word by word, because the type may come after
    // the decimals or the rounding it has to agree with. The first check that fails sets the
    // error.
    const uint8_t type = record[FIELD_TYPE];
    const int width = record[FIELD_WIDTH];
    const int decimals = record[FIELD_DECIMALS] & 0x7F;
    const bool sign_column = (record[FIELD_DECIMALS] & NO_SIGN_COLUMN) == 0;
    const std::string what = "a field of type " + letter(type);
    if (!is_number_type(type) &&
        (decimals != 0 || !sign_column || record[FIELD_DECIMAL_SETTING] != 0)) {
        return source_fault(line, what + " has no decimals or sign column", error);
    }
    // A blank is the byte of the default "truncate", so a text field that spells out "rounding
    // truncate" still passes. The same holds for "align none" below.
    if (!is_amount_type(type) && record[FIELD_ROUNDING] != ' ') {
        return source_fault(line, what + " is not rounded", error);
    }
    if (type != 'T' && record[FIELD_ALIGN] != ' ') {
        return source_fault(line, what + " is not aligned", error);
    }
    if (type == 'J' && width != 8) {
        return source_fault(line, "a date field is 8 wide, not " + number(width), error);
    }
    // The sign column and the decimal point take one place each. Width 4 with 2 decimals leaves 4
    // - 1 - 1 - 2 = 0 digits and is refused; with "no-sign" it leaves 1 and passes.
    if (is_number_type(type) &&
        width - (sign_column ? 1 : 0) - (decimals > 0 ? 1 : 0) - decimals < 1) {
        return source_fault(line, "width " + number(width) + " leaves no digit for " + what, error);
    }
    return true;
}

bool dictionary_consistent(const SourceLine& line, const FormRecord& record,
                           const FormDictionary& dictionary, std::string* error) {
    // The dictionary key is read back from the record, so parse_field_source must have stored a
    // "file" source before this runs. parse_field skips the call for variables.
    const std::string app = stored_text(record.data(), FIELD_APP_CODE, APP_CODE_CHARS + 1);
    const int file = record[FIELD_FILE];
    const int record_type = record[FIELD_RECORD_TYPE];
    const int field_number = load_be16(&record[FIELD_NUMBER]);
    const std::string name = form_file_name(app, file) +
                             (record_type == RECORD_TYPE_HEADER ? " header" : " data") + " field " +
                             number(field_number);
    const FormDictionary::Field* field =
        find_form_field(dictionary, app, file, record_type, field_number);
    if (field == nullptr) return source_fault(line, name + " is not in the dictionary", error);
    const uint8_t type = record[FIELD_TYPE];
    if (!type_compatible(type, *field)) {
        return source_fault(line,
                            "type " + letter(type) + " does not fit " + name + " of type " +
                                std::string(1, field->type),
                            error);
    }
    // Only texts are measured against the field's length. The width of a number counts the
    // characters shown, sign and point included, and says nothing about its stored bytes.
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
        // The limit 0xFFFF is what the two bytes at FIELD_NUMBER can hold. The application, file
        // and record type bytes are not written for a variable.
        if (!source_number(line, first + 1, 1, 0xFFFF, &field, error)) return false;
        (*record)[FIELD_SOURCE] = 'V';
        store_be16(&(*record)[FIELD_NUMBER], static_cast<uint16_t>(field));
        *next = first + 2;
        return true;
    }
    if (kind != "file") return source_fault(line, "\"file\" or \"variable\" expected", error);
    // The chain stops at the first bad word, which leaves its own error. Nothing goes into the
    // record until all of these words and the record type have passed.
    if (!app_code_word(line, first + 1, &app, error) ||
        !source_number(line, first + 2, 1, 255, &file, error) ||
        !source_word(line, first + 3, "\"data\" or \"header\"", &record_type, error) ||
        !source_number(line, first + 4, 1, 0xFFFF, &field, error)) {
        return false;
    }
    if (record_type != "data" && record_type != "header") {
        return source_fault(line, "\"data\" or \"header\" expected", error);
    }
    // The casts below lose nothing, because source_number has limited the file to 255 and the
    // field to 65535.
    put_form_text(record, FIELD_APP_CODE, app);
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
    // The word is tried as "type", then as a number, a flag and a letter attribute. A branch that
    // succeeds moves `*word` by two for a name with a value, or by one for a flag; on an error it
    // stays where it was.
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
        // Only the bits of the mask are replaced, so the order of the words does not matter:
        // "no-sign decimals 2" and "decimals 2 no-sign" both give 0x82.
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
        // Takes the first choice of that name, which settles the byte when a name is listed twice.
        auto choice = std::find_if(attribute.choices.begin(), attribute.choices.end(),
                                   [&](const Choice& c) { return value == c.name; });
        if (choice == attribute.choices.end()) {
            std::string names;
            for (auto c = attribute.choices.begin(); c != attribute.choices.end(); ++c) {
                // A name already met earlier in the list is skipped, so a wrong entry value is
                // answered with "none, entered, required" and "entered" appears once.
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
    // Also reached by words that belong to the other use only, such as "style" in a report item.
    return source_fault(line, "\"" + name + "\" is no field attribute", error);
}

}  // namespace

// Can be called for several dictionaries in turn, since the application code is part of each key.
// A field key that comes again replaces the earlier type and length, while a repeated index entry
// changes nothing.
void add_to_form_dictionary(const Dictionary& dictionary, FormDictionary* forms) {
    for (const DictionaryFile& file : dictionary.files) {
        for (const DictionaryLayout& layout : file.layouts) {
            for (const DictionaryField& field : layout.fields) {
                forms->fields[{dictionary.app_code, file.number, layout.record_type,
                               field.layout.number}] = {field.layout.type, field.layout.length};
            }
        }
        for (const IndexSlot& slot : file.index_slots) {
            forms->indexes.insert({dictionary.app_code, file.number, slot.file_number});
        }
    }
}

const FormDictionary::Field* find_form_field(const FormDictionary& dictionary,
                                             const std::string& app, int file, int record_type,
                                             int field) {
    auto found = dictionary.fields.find({app, file, record_type, field});
    // The pointer leads into the map itself and stays valid as long as that entry is in the
    // dictionary.
    return found == dictionary.fields.end() ? nullptr : &found->second;
}

bool has_data_file(const FormDictionary& dictionary, const std::string& app, int file) {
    // Record type 0 and field 0 sort before the real keys of the file, so lower_bound lands on its
    // first field if it has one. If it has none, the result is a later file or the end, which the
    // comparison rejects. A file without fields therefore counts as absent.
    auto found = dictionary.fields.lower_bound({app, file, 0, 0});
    return found != dictionary.fields.end() && std::get<0>(found->first) == app &&
           std::get<1>(found->first) == file;
}

bool has_index_file(const FormDictionary& dictionary, const std::string& app, int index) {
    // The index number comes last in the tuple, behind a data file that is not known here, so the
    // order of the set is no help and the entries are scanned.
    return std::any_of(dictionary.indexes.begin(), dictionary.indexes.end(),
                       [&](const auto& entry) {
                           return std::get<0>(entry) == app && std::get<2>(entry) == index;
                       });
}

std::string form_file_name(const std::string& app, int file) {
    return app + " file " + number(file);
}

void put_form_text(FormRecord* record, int offset, std::string_view text) {
    // No terminator is written, and the bytes behind the text keep what they held.
    std::memcpy(&(*record)[static_cast<size_t>(offset)], text.data(), text.size());
}

bool parse_field(const SourceLine& line, size_t first, FieldUse use,
                 const FormDictionary& dictionary, FormRecord* record, std::string* error) {
    // Clears what an earlier field may have left, and must come before the defaults and the words.
    // The bytes before FIELD_NUMBER stay as the caller set them. After a failure the record may be
    // partly filled.
    std::fill(record->begin() + FIELD_NUMBER, record->end(), 0);
    for (const LetterAttribute& attribute : letters_of(use)) {
        (*record)[static_cast<size_t>(attribute.offset)] = attribute.choices[0].byte;
    }
    size_t word = 0;
    if (!parse_field_source(line, first, record, &word, error)) return false;
    // Holds attribute names only, because parse_attribute steps over the values. In "entry none
    // align none" the second "none" is therefore not taken for a repeat.
    std::vector<std::string> seen;
    while (word < line.words.size()) {
        const std::string& name = line.words[word];
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return source_fault(line, "\"" + name + "\" is given twice", error);
        }
        seen.push_back(name);
        if (!parse_attribute(line, &word, use, record, error)) return false;
    }
    // Zero can only mean that the word was not given: the lowest width accepted is 1, and a type
    // is always a letter. Both must be known before the shape is checked.
    if ((*record)[FIELD_WIDTH] == 0) return source_fault(line, "the field has no width", error);
    if ((*record)[FIELD_TYPE] == 0) return source_fault(line, "the field has no type", error);
    if (!shape_consistent(line, *record, error)) return false;
    return (*record)[FIELD_SOURCE] == 'V' ||
           dictionary_consistent(line, *record, dictionary, error);
}

// Prints without checking. The words come in a fixed order: source, width, type, numbers, flags,
// then letter attributes, whatever order they were first written in.
std::string field_source(const FormRecord& record, FieldUse use) {
    std::string text;
    const uint16_t field_number = load_be16(&record[FIELD_NUMBER]);
    if (record[FIELD_SOURCE] == 'V') {
        text = words({"variable", number(field_number)});
    } else {
        text = words({"file",
                      source_quote(stored_text(record.data(), FIELD_APP_CODE, APP_CODE_CHARS + 1)),
                      number(record[FIELD_FILE]),
                      record[FIELD_RECORD_TYPE] == RECORD_TYPE_HEADER ? "header" : "data",
                      number(field_number)});
    }
    // Width and type have no default and are always written. The loop below passes over the width,
    // since a second one would make parse_field refuse the line.
    text += " width " + number(record[FIELD_WIDTH]) + " type " +
            source_quote(letter(record[FIELD_TYPE]));
    for (const NumberAttribute& attribute : NUMBERS) {
        const int value = record[static_cast<size_t>(attribute.offset)] & attribute.mask;
        if (attribute.offset != FIELD_WIDTH && value != 0) {
            text += " " + words({attribute.name, number(value)});
        }
    }
    for (const FlagAttribute& flag : FLAGS) {
        if (flag.screen_only && use != FieldUse::screen) continue;
        // The mask keeps the decimals out of the comparison: the byte 0x82 prints as "decimals 2
        // no-sign".
        if ((record[static_cast<size_t>(flag.offset)] & flag.mask) == flag.value) {
            text += std::string(" ") + flag.name;
        }
    }
    for (const LetterAttribute& attribute : letters_of(use)) {
        const char* name = letter_name(attribute, record[static_cast<size_t>(attribute.offset)]);
        // Names are compared and not bytes, so an unlisted byte counts as what it reads as. An
        // unlisted rounding byte reads as "truncate" and is left out, while an unlisted style byte
        // prints as "style highlighted".
        if (std::strcmp(name, attribute.choices[0].name) != 0) {
            text += " " + words({attribute.name, name});
        }
    }
    return text;
}

}  // namespace kv
