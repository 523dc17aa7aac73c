/*
 * Converts a dictionary of files, record layouts and index keys between three forms: source text,
 * the Dictionary in memory, and a binary registry file. Source lines pass through one parse
 * function per statement, which share a Parser and add to the file named last; registry records
 * pass through a RegistryReader in much the same way. Both routes end in check_dictionary, which
 * also completes the index keys from the data files, so a dictionary should not be used or written
 * before it has passed. Writing splits a dictionary into plain file layouts and extension records
 * for what those cannot hold: names, capacities, tree limits and the application.
 */
#include "sources/dictionary_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/record_reader.h"
#include "records/btree.h"
#include "records/record_file.h"
#include "records/registry.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr uint8_t RECORD_HEADER = 1;
constexpr uint8_t RECORD_DATA = 2;
// Bounds the slots check_data_file accepts and the slot pairs read_file_record looks at.
constexpr int INDEX_SLOTS_MAX = 7;
// Keeps the first byte of file and field records within 1 to 99, apart from the extension records
// at 101 to 199 and the trailer at 255. A higher limit would make these ranges meet.
constexpr int FILE_NUMBER_MAX = 99;
constexpr uint16_t FIELD_NUMBER_MAX = 0xFFFE;  // FFFFh ends a dictionary
// The largest value a signed 16-bit number holds; it also bounds "keys", which is stored in an
// int16_t.
constexpr int RECORD_LENGTH_MAX = 0x7FFF;
constexpr int HEADER_FIELDS = 4;  // fields 1-4 of record type 1: the 16-byte file header
constexpr int RECORD_NUMBER_BYTES = 4;  // ends every index key

// Extension records (see the header's table).
constexpr uint8_t EXTENSION_BASE = 100;
// Above EXTENSION_BASE + FILE_NUMBER_MAX, so it cannot be taken for the extension of a file.
constexpr uint8_t TRAILER = 0xFF;
// Byte offsets in the extension record whose byte 1 is 0: capacity in bytes 2 to 5, keys in 6 and
// 7, height in 8, the file name from 10 on.
constexpr int EXT_CAPACITY = 2;
constexpr int EXT_MAX_KEYS = 6;
constexpr int EXT_MAX_HEIGHT = 8;
constexpr int EXT_FILE_NAME = 10;
// Offsets in a name record, whose byte 1 is a sequence number from 1. Four entries of 36 bytes
// start at 4, 40, 76 and 112 and end before 148; an entry is record type, two-byte field number,
// then the name.
constexpr int EXT_NAME_COUNT = 2;
constexpr int EXT_NAMES = 4;
constexpr int EXT_NAME_ENTRY_BYTES = 36;
constexpr int EXT_NAMES_PER_RECORD = 4;
// The sequence number is one byte and 0 marks the other kind of extension record, which leaves 1
// to 255.
constexpr int EXT_NAME_RECORDS_MAX = 255;
constexpr int TRAILER_APP_CODE = 2;
constexpr int TRAILER_WORK_PATH = FR_PATH_NUMBER;
// Limits the record count read_dictionary_registry believes, so a damaged header cannot start an
// endless walk.
constexpr int32_t REGISTRY_RECORDS_MAX = 0xFFFF;

// Stored length of the type letters with a fixed stored form; 0 for texts and raw bytes.
int fixed_length(char type) {
    // A result of 0 tells check_field to accept any length from 1 to 255.
    switch (type) {
    case 'D': return 8;
    case 'F':
    case 'J':
    case 'L': return 4;
    case 'I': return 2;
    case 'Y': return 1;
    default: return 0;
    }
}

bool is_identifier(const std::string& name) {
    // The empty test must come first, since name[0] is read after it. The cast is needed because
    // isdigit is undefined for negative char values. With no leading digit allowed, a name cannot
    // be mistaken for a field number.
    if (name.empty() || name.size() > DICTIONARY_NAME_MAX || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

bool is_app_code(const std::string& code) {
    // Four characters fill exactly the four bytes the trailer record keeps for the code.
    return code.size() == 4 &&
           std::all_of(code.begin(), code.end(), [](char c) { return is_letter(c) || (c >= '0' && c <= '9'); });
}

constexpr const char* APP_CODE_RULE = "the application code must be 4 upper-case letters or digits";

bool single_letter(const std::string& word) { return word.size() == 1 && is_letter(word[0]); }

bool is_printable_text(const std::string& text) {
    // Bytes from 80h up fail whether char is signed or not: they are either negative or above 7Fh.
    // An empty text passes, so the caller tests for that itself.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < 0x7F; });
}

// Errors of the checks that both the compiler and the registry reader run: "source:line: ..."
// for a source, "registry: file N: ..." where no line is known.
struct Problem {
    std::string source;
    std::string* error;

    bool at(int line, int file_number, const std::string& message) const {
        if (line > 0) *error = source + ":" + std::to_string(line) + ": " + message;
        else if (file_number > 0) *error = source + ": file " + std::to_string(file_number) + ": " + message;
        else *error = source + ": " + message;
        return false;
    }
    bool at(const DictionaryFile& file, const std::string& message) const {
        return at(file.line, file.number, message);
    }
    bool at(const DictionaryFile& file, const DictionaryField& field, const std::string& message) const {
        // Falls back to the file's line if the field has none; with neither, the file number is
        // named.
        return at(field.line > 0 ? field.line : file.line, file.number,
                  "field " + std::to_string(field.layout.number) + ": " + message);
    }
};

DictionaryLayout* layout_of(DictionaryFile& file, uint8_t record_type) {
    // The result points into the file's vector, so adding a layout can make it invalid.
    for (DictionaryLayout& layout : file.layouts)
        if (layout.record_type == record_type) return &layout;
    return nullptr;
}

const DictionaryLayout* layout_of(const DictionaryFile& file, uint8_t record_type) {
    // The cast serves to share the search; the result is const again and nothing is changed
    // through it.
    return layout_of(const_cast<DictionaryFile&>(file), record_type);
}

const DictionaryField* field_of(const DictionaryLayout* layout, uint16_t number) {
    // Accepting a null layout lets callers nest this around layout_of and test a single result.
    if (layout == nullptr) return nullptr;
    for (const DictionaryField& field : layout->fields)
        if (field.layout.number == number) return &field;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Source parsing

struct Parser {
    Dictionary* dictionary;
    std::string* error;
    bool application_seen = false;
    bool work_path_seen = false;
    // Points into the last file's layouts. parse_record sets it anew after each push and
    // parse_file clears it, so it does not outlive a move of that vector.
    DictionaryLayout* layout = nullptr;  // the layout whose fields follow

    DictionaryFile* file() { return dictionary->files.empty() ? nullptr : &dictionary->files.back(); }

    bool fail(const SourceLine& line, const std::string& message) {
        return source_fault(line, message, error);
    }
    // Both limits count the statement word: "application" with its code is 2 words, so it asks for
    // 2 and 2.
    bool words(const SourceLine& line, size_t low, size_t high) {
        if (line.words.size() < low) return fail(line, "\"" + line.words[0] + "\" needs more words");
        return expect_end(line, high, error);
    }
    bool number(const SourceLine& line, size_t word, long low, long high, long* value) {
        return source_number(line, word, low, high, value, error);
    }
};

bool parse_application(Parser& p, const SourceLine& line) {
    if (!p.words(line, 2, 2)) return false;
    // The flag is tested and not the code, and the code is judged after the order of the lines, so
    // a misplaced statement is reported as such.
    if (p.application_seen) return p.fail(line, "the application is named twice");
    if (p.file() != nullptr) return p.fail(line, "the application must come before the files");
    if (!is_app_code(line.words[1])) return p.fail(line, APP_CODE_RULE);
    p.application_seen = true;
    p.dictionary->app_code = line.words[1];
    return true;
}

bool parse_work_path(Parser& p, const SourceLine& line) {
    long path = 0;
    // The upper limit is what the single byte in the dictionary and in the trailer can hold.
    if (!p.words(line, 2, 2) || !p.number(line, 1, 0, 255, &path)) return false;
    // A flag is needed because 0 is a permitted path and could not show that the line was already
    // seen.
    if (p.work_path_seen) return p.fail(line, "the work path is given twice");
    if (p.file() != nullptr) return p.fail(line, "the work path must come before the files");
    p.work_path_seen = true;
    p.dictionary->work_path = static_cast<uint8_t>(path);
    return true;
}

// The "keyword value" pairs of a file line from word 4 on.
bool parse_file_attributes(Parser& p, const SourceLine& line, DictionaryFile& file) {
    struct Attribute {
        const char* keyword;
        long low, high;
        bool index_only;
        // -1 means not given. That works because each lower limit in the table is at least 1.
        long value = -1;
    };
    Attribute attributes[] = {{"length", 1, RECORD_LENGTH_MAX, false},
                              {"path", 1, 255, false},
                              {"capacity", 1, INT32_MAX, false},
                              {"keys", 2, RECORD_LENGTH_MAX, true},
                              {"height", 1, TREE_HEIGHT_LIMIT, true}};
    // The order of the table matters: the assignments further down pick values by position, 0 for
    // length to 4 for height. The order of the words in the source does not.
    const bool index = file.kind == FILE_KIND_INDEX;
    // Words 0 to 3 are the statement, number, name and kind; after them a keyword stands at 4, 6,
    // 8 and so on, with its value behind it.
    for (size_t w = 4; w < line.words.size(); w += 2) {
        Attribute* found = nullptr;
        for (Attribute& a : attributes)
            if (line.words[w] == a.keyword) found = &a;
        if (found == nullptr || (found->index_only && !index))
            return p.fail(line, "unknown file attribute \"" + line.words[w] + "\"");
        if (found->value >= 0) return p.fail(line, std::string(found->keyword) + " is given twice");
        if (!p.number(line, w + 1, found->low, found->high, &found->value)) return false;
    }
    // A missing "keys" or "height" is an error for an index only; for a data file the same two
    // words are refused above as unknown.
    for (const Attribute& a : attributes) {
        if (a.value < 0 && (index || !a.index_only)) return p.fail(line, std::string(a.keyword) + " is missing");
    }
    file.record_length = static_cast<uint16_t>(attributes[0].value);
    file.path_number = static_cast<uint8_t>(attributes[1].value);
    file.capacity = static_cast<int32_t>(attributes[2].value);
    if (index) {
        file.max_keys = static_cast<int16_t>(attributes[3].value);
        file.max_height = static_cast<int16_t>(attributes[4].value);
        // An index file gets one layout of type 1 at once, into which parse_key puts its key
        // fields. Without it layouts[0] would not exist there.
        file.layouts.push_back({RECORD_HEADER, {}});
    }
    return true;
}

bool parse_file(Parser& p, const SourceLine& line) {
    long number = 0;
    // An index line with all five attributes has 4 + 2 * 5 = 14 words, the upper limit; a data
    // line needs 4 + 2 * 3 = 10.
    if (!p.words(line, 4, 14) || !p.number(line, 1, 1, FILE_NUMBER_MAX, &number)) return false;
    if (!p.application_seen) return p.fail(line, "the application must be named before the files");
    DictionaryFile file;
    file.number = static_cast<uint8_t>(number);
    file.name = line.words[2];
    file.line = line.number;
    if (line.words[3] == "data") file.kind = FILE_KIND_DATA;
    else if (line.words[3] == "index") file.kind = FILE_KIND_INDEX;
    else return p.fail(line, "the file kind must be data or index, not \"" + line.words[3] + "\"");
    if (!parse_file_attributes(p, line, file)) return false;
    // The file joins the dictionary after its whole line has been accepted. From here on
    // Parser::file returns it, so the lines that follow belong to it.
    p.dictionary->files.push_back(std::move(file));
    // Without this reset a field line right after the file line would still go to a layout of the
    // file before.
    p.layout = nullptr;
    return true;
}


bool parse_index_slot(Parser& p, const SourceLine& line) {
    long number = 0;
    if (!p.words(line, 3, 3) || !p.number(line, 1, 1, FILE_NUMBER_MAX, &number)) return false;
    DictionaryFile* file = p.file();
    if (file == nullptr || file->kind != FILE_KIND_DATA) return p.fail(line, "index slots belong to a data file");
    if (!single_letter(line.words[2])) return p.fail(line, "the index kind must be one letter (P, S, ...)");
    // The index file may be described further down, so whether the number names one is left to
    // check_data_file.
    file->index_slots.push_back({static_cast<uint8_t>(number), line.words[2][0]});
    return true;
}

bool parse_record(Parser& p, const SourceLine& line) {
    long type = 0;
    if (!p.words(line, 2, 2) || !p.number(line, 1, RECORD_HEADER, RECORD_DATA, &type)) return false;
    DictionaryFile* file = p.file();
    if (file == nullptr || file->kind != FILE_KIND_DATA) return p.fail(line, "record layouts belong to a data file");
    if (layout_of(*file, static_cast<uint8_t>(type)) != nullptr)
        return p.fail(line, "record " + std::to_string(type) + " is described twice");
    // The pointer is taken after the push, which may have moved the layouts already there.
    file->layouts.push_back({static_cast<uint8_t>(type), {}});
    p.layout = &file->layouts.back();
    return true;
}

bool parse_field(Parser& p, const SourceLine& line) {
    long number = 0, length = 0;
    // The words are the statement, number, name, type and length, with the key role as an optional
    // sixth. Whether length and type fit together is decided later by check_field.
    if (!p.words(line, 5, 6) || !p.number(line, 1, 1, FIELD_NUMBER_MAX, &number)) return false;
    if (p.layout == nullptr) return p.fail(line, "a field needs a record line before it");
    if (!single_letter(line.words[3])) return p.fail(line, "the type must be one letter (D, F, I, J, L, T, ...)");
    if (!p.number(line, 4, 1, 255, &length)) return false;
    DictionaryField field;
    field.layout.number = static_cast<uint16_t>(number);
    field.name = line.words[2];
    field.layout.type = line.words[3][0];
    field.layout.length = static_cast<uint8_t>(length);
    field.line = line.number;
    if (line.words.size() == 6) {
        if (line.words[5] != "P" && line.words[5] != "S") return p.fail(line, "the key role must be P or S");
        field.layout.key_role = line.words[5][0];
    }
    p.layout->fields.push_back(std::move(field));
    return true;
}

// An index key field: only its number is written; type, length and name come from the data file.
bool parse_key(Parser& p, const SourceLine& line) {
    long number = 0;
    if (!p.words(line, 2, 2) || !p.number(line, 1, 1, FIELD_NUMBER_MAX, &number)) return false;
    DictionaryFile* file = p.file();
    if (file == nullptr || file->kind != FILE_KIND_INDEX) return p.fail(line, "key fields belong to an index file");
    DictionaryField key;
    key.layout.number = static_cast<uint16_t>(number);
    // Zero is no letter, so resolve_index_keys can tell a key still to be filled in from one read
    // out of a registry, which it compares instead.
    key.layout.type = 0;  // filled in from the data file
    key.line = line.number;
    file->layouts[0].fields.push_back(std::move(key));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Checks shared by the compiler and the registry reader

bool check_application(const Dictionary& d, const Problem& problem) {
    if (!is_app_code(d.app_code)) return problem.at(0, 0, APP_CODE_RULE);
    if (d.files.empty()) return problem.at(0, 0, "the dictionary describes no file");
    std::set<int> numbers;
    for (const DictionaryFile& file : d.files) {
        // Files are looked up by number and the first match is taken, so a second file of the same
        // number could not be reached.
        if (!numbers.insert(file.number).second) return problem.at(file, "the file number is used twice");
    }
    return true;
}

bool check_field(const DictionaryFile& file, const DictionaryField& field, const Problem& problem) {
    const FieldLayout& described = field.layout;
    if (!is_identifier(field.name))
        return problem.at(file, field, "the name \"" + field.name + "\" is not a word of letters, digits and _ of at most " +
                                           std::to_string(DICTIONARY_NAME_MAX) + " characters");
    // A D field declared with length 4 fails here, as D is stored in 8 bytes, while a T field has
    // no fixed length and passes.
    const int fixed = fixed_length(described.type);
    if (fixed > 0 && described.length != fixed)
        return problem.at(file, field, std::string("type ") + described.type + " is stored in " + std::to_string(fixed) +
                                           (fixed == 1 ? " byte" : " bytes"));
    // The source parser already demands at least 1; a registry can hold 0, and such a field would
    // occupy nothing.
    if (described.length == 0) return problem.at(file, field, "the length must be 1 to 255");
    return true;
}

bool check_layout(const DictionaryFile& file, const DictionaryLayout& layout, std::set<std::string>& names,
                  const Problem& problem) {
    // Numbers are unique within one record type, so records 1 and 2 may both have a field 5. The
    // set of names comes from the caller and spans all layouts, so a name is unique in the whole
    // file.
    std::set<int> numbers;
    int total = 0;
    for (const DictionaryField& field : layout.fields) {
        if (!check_field(file, field, problem)) return false;
        if (!numbers.insert(field.layout.number).second)
            return problem.at(file, field, "the number is used twice in record " + std::to_string(layout.record_type));
        if (!names.insert(field.name).second) return problem.at(file, field, "the name " + field.name + " is used twice");
        if (!is_letter(field.layout.type)) return problem.at(file, field, "the type must be one letter");
        if (field.layout.key_role != ' ' && layout.record_type != RECORD_DATA)
            return problem.at(file, field, "only fields of record 2 can be key fields");
        total += field.layout.length;
    }
    // Fields may take less than the record length but not more: lengths 4, 4, 4, 4 and 30 add up
    // to 46 and need a record of at least 46 bytes.
    if (total > file.record_length)
        return problem.at(file, "the fields of record " + std::to_string(layout.record_type) + " take " +
                                    std::to_string(total) + " bytes, more than the record length " +
                                    std::to_string(file.record_length));
    return true;
}

// Record type 1 of a data file begins with the file header: fields 1 to 4, four-byte integers.
bool check_header_record(const DictionaryFile& file, const Problem& problem) {
    const DictionaryLayout* header = layout_of(file, RECORD_HEADER);
    // The count is tested before the loop indexes the fields. Order counts as well as presence:
    // the entry at position 0 must be number 1, and so on up to 4.
    bool ok = header != nullptr && header->fields.size() >= HEADER_FIELDS;
    for (int i = 0; ok && i < HEADER_FIELDS; ++i) {
        const FieldLayout& described = header->fields[i].layout;
        ok = described.number == i + 1 && described.type == 'L' && described.length == 4;
    }
    if (!ok) return problem.at(file, "record 1 must begin with the file header: fields 1, 2, 3 and 4 of type L, length 4");
    if (layout_of(file, RECORD_DATA) == nullptr) return problem.at(file, "record 2 is not described");
    return true;
}

bool check_data_file(const Dictionary& d, const DictionaryFile& file, const Problem& problem) {
    if (file.record_length < FILE_HEADER_BYTES)
        return problem.at(file, "a data file's record length must hold the 16-byte file header");
    if (!check_header_record(file, problem)) return false;
    // Declared outside the loop on purpose, so that a name in record 1 also clashes with the same
    // name in record 2.
    std::set<std::string> names;
    size_t fields = 0;
    for (const DictionaryLayout& layout : file.layouts) {
        if (!check_layout(file, layout, names, problem)) return false;
        fields += layout.fields.size();
    }
    // A name record holds 4 names and 255 can be numbered, so the limit is 1020 fields. Beyond it
    // the sequence byte in add_field_names would wrap around.
    if (fields > EXT_NAME_RECORDS_MAX * EXT_NAMES_PER_RECORD)
        return problem.at(file, "more than " + std::to_string(EXT_NAME_RECORDS_MAX * EXT_NAMES_PER_RECORD) + " fields");
    if (file.index_slots.size() > INDEX_SLOTS_MAX) return problem.at(file, "more than seven index slots");
    std::set<int> slots;
    for (const IndexSlot& slot : file.index_slots) {
        const DictionaryFile* index = dictionary_file(d, slot.file_number);
        const std::string which = "index slot " + std::to_string(slot.file_number);
        // Tested first because the lines below read through the pointer.
        if (index == nullptr) return problem.at(file, which + " names no file of the dictionary");
        if (index->kind != FILE_KIND_INDEX) return problem.at(file, which + " names a data file");
        if (!slots.insert(slot.file_number).second) return problem.at(file, which + " is given twice");
        if (!is_letter(slot.kind)) return problem.at(file, which + ": the index kind must be one letter");
        // indexed_data_file returns the first data file that claims the index, so a later claimant
        // sees another address here. The comparison needs file to be an element of d.files and not
        // a copy. The result is not null, since this file has the slot itself.
        if (indexed_data_file(d, slot.file_number) != &file)
            return problem.at(file, which + " belongs to data file " +
                                        std::to_string(indexed_data_file(d, slot.file_number)->number) + " already");
    }
    return true;
}

// The kind of the index slot of `data` that names `index`.
char slot_kind(const DictionaryFile& data, const DictionaryFile& index) {
    for (const IndexSlot& slot : data.index_slots)
        if (slot.file_number == index.number) return slot.kind;
    // Not reached for an index found through indexed_data_file, which has just matched one of the
    // slots searched here.
    return ' ';
}

// Fills in (source) or compares (registry) each key field's type and length from the data file,
// and checks the key role the data file gives it: a key of a primary index may be either, any
// other index needs "S" so that a rewrite notices the change and replaces the index entry.
bool resolve_index_keys(const Dictionary& d, DictionaryFile& index, const Problem& problem) {
    const DictionaryFile* data = indexed_data_file(d, index.number);
    if (data == nullptr) return problem.at(index, "no data file has this index in its index slots");
    // The first and single layout is what the loop below and the later index checks read as
    // layouts[0], so its presence has to be settled here.
    if (index.layouts.size() != 1 || index.layouts[0].record_type != RECORD_HEADER || index.layouts[0].fields.empty())
        return problem.at(index, "an index file needs its key fields");
    const char kind = slot_kind(*data, index);
    for (DictionaryField& key : index.layouts[0].fields) {
        const DictionaryField* field = field_of(layout_of(*data, RECORD_DATA), key.layout.number);
        if (field == nullptr) return problem.at(index, key, "is not a field of record 2 of data file " + std::to_string(data->number));
        // Keys from a registry bring their own type and length, and a difference means that index
        // and data file do not describe the same bytes.
        if (key.layout.type != 0 && (key.layout.type != field->layout.type || key.layout.length != field->layout.length))
            return problem.at(index, key, "type or length differs from the data file's field");
        if (field->layout.key_role != 'P' && field->layout.key_role != 'S')
            return problem.at(index, key, "needs key role P or S in data file " + std::to_string(data->number));
        // With slot kind S, a key field of role P is refused; under slot kind P either role
        // passes.
        if (kind != 'P' && field->layout.key_role != 'S')
            return problem.at(index, key, "is a key of a secondary index and needs key role S in data file " +
                                              std::to_string(data->number));
        key.layout.type = field->layout.type;
        key.layout.length = field->layout.length;
        // The role belongs to the data file's field, so the key itself carries none. Its name is
        // copied because neither the source nor the name records give one for an index key.
        key.layout.key_role = ' ';
        key.name = field->name;
    }
    return true;
}

bool check_index_file(const DictionaryFile& index, const Problem& problem) {
    if (!index.index_slots.empty()) return problem.at(index, "an index file has no index slots");
    // One field twice in a key would add its length twice without telling any two records apart.
    std::set<int> numbers;
    for (const DictionaryField& key : index.layouts[0].fields) {
        if (!numbers.insert(key.layout.number).second) return problem.at(index, key, "is a key field twice");
    }
    IndexHeader header;
    header.capacity = index.capacity;
    // The length is right only once resolve_index_keys has filled in the key fields, which
    // check_dictionary ensures by calling that first.
    header.key_length = static_cast<int16_t>(index_key_length(index));
    header.max_keys = index.max_keys;
    header.max_height = index.max_height;
    // Measured with the int result and not the narrowed header field, so that a very long key
    // cannot slip under the limit by wrapping.
    if (index_key_length(index) > INDEX_KEY_MAX)
        return problem.at(index, "the key of " + std::to_string(index_key_length(index)) + " bytes is longer than " +
                                     std::to_string(INDEX_KEY_MAX));
    if (!index_geometry_valid(header, index.record_length))
        return problem.at(index, "a node of " + std::to_string(index.record_length) + " bytes cannot hold " +
                                     std::to_string(index.max_keys) + " keys of " + std::to_string(index_key_length(index)) +
                                     " bytes (it needs " + std::to_string(node_size_for(header.key_length, index.max_keys)) +
                                     "), or the height is not 1 to 8");
    return true;
}

// A key role costs a saved copy in every record buffer and is only of use to an index.
bool check_key_roles_used(const Dictionary& d, const DictionaryFile& data, const Problem& problem) {
    for (const DictionaryField& field : layout_of(data, RECORD_DATA)->fields) {
        if (field.layout.key_role == ' ') continue;
        bool used = false;
        for (const IndexSlot& slot : data.index_slots) {
            const DictionaryFile* index = dictionary_file(d, slot.file_number);
            // The index pointer and layouts[0] are used untested: check_data_file has confirmed
            // the slot and resolve_index_keys the layout, which is why this check runs last.
            used = used || field_of(&index->layouts[0], field.layout.number) != nullptr;
        }
        if (!used) return problem.at(data, field, "has a key role but no index of the file uses it");
    }
    return true;
}

bool check_file_common(const DictionaryFile& file, const Problem& problem) {
    // Both limits matter for a registry and for a dictionary built elsewhere; parse_file has
    // already enforced them for a source.
    if (file.number < 1 || file.number > FILE_NUMBER_MAX) return problem.at(file, "the file number must be 1 to 99");
    if (file.name.empty() || file.name.size() > DICTIONARY_FILE_NAME_MAX || !is_printable_text(file.name))
        return problem.at(file, "the file name must be 1 to " + std::to_string(DICTIONARY_FILE_NAME_MAX) +
                                    " printable characters");
    if (file.kind != FILE_KIND_DATA && file.kind != FILE_KIND_INDEX) return problem.at(file, "the kind must be data or index");
    // Zero is refused for a file's path, although the work path of the application may be 0.
    if (file.path_number == 0) return problem.at(file, "the path number must be 1 to 255");
    if (file.capacity < 1) return problem.at(file, "the capacity must be at least 1");
    if (file.record_length > RECORD_LENGTH_MAX) return problem.at(file, "the record length is above 32767");
    return true;
}

bool check_dictionary(Dictionary& d, const Problem& problem) {
    // The passes build on one another and cannot be reordered: unique numbers make the lookups
    // reliable, data files are checked before indexes copy their fields, and key roles are
    // compared when each index is complete. The first fault ends the run, so error holds one
    // message.
    if (!check_application(d, problem)) return false;
    for (const DictionaryFile& file : d.files) {
        if (!check_file_common(file, problem)) return false;
    }
    for (const DictionaryFile& file : d.files) {
        if (file.kind == FILE_KIND_DATA && !check_data_file(d, file, problem)) return false;
    }
    for (DictionaryFile& file : d.files) {
        if (file.kind == FILE_KIND_INDEX && (!resolve_index_keys(d, file, problem) || !check_index_file(file, problem)))
            return false;
    }
    for (const DictionaryFile& file : d.files) {
        if (file.kind == FILE_KIND_DATA && !check_key_roles_used(d, file, problem)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Extension records

FileLayout file_layout_of(const DictionaryFile& file) {
    // Carries over what the plain registry records hold. Names, capacity and tree limits are left
    // behind here and go into the extension records.
    FileLayout described;
    described.number = file.number;
    described.record_length = file.record_length;
    described.kind = file.kind;
    described.path_number = file.path_number;
    described.index_slots = file.index_slots;
    for (const DictionaryLayout& layout : file.layouts) {
        RecordLayout registry_layout{layout.record_type, {}};
        for (const DictionaryField& field : layout.fields) registry_layout.fields.push_back(field.layout);
        described.layouts.push_back(std::move(registry_layout));
    }
    return described;
}

std::vector<const DictionaryFile*> files_in_order(const Dictionary& d) {
    // Holds pointers into d.files, valid as long as that vector is not changed. Sorting them
    // leaves the dictionary in its own order.
    std::vector<const DictionaryFile*> files;
    for (const DictionaryFile& file : d.files) files.push_back(&file);
    std::stable_sort(files.begin(), files.end(),
                     [](const DictionaryFile* a, const DictionaryFile* b) { return a->number < b->number; });
    return files;
}

std::vector<const DictionaryLayout*> layouts_in_order(const DictionaryFile& file) {
    std::vector<const DictionaryLayout*> layouts;
    for (const DictionaryLayout& layout : file.layouts) layouts.push_back(&layout);
    // Puts record 1 before record 2 even if the source describes them the other way round, so
    // registry names and printed source come out in one fixed order.
    std::stable_sort(layouts.begin(), layouts.end(), [](const DictionaryLayout* a, const DictionaryLayout* b) {
        return a->record_type < b->record_type;
    });
    return layouts;
}

void put_text(uint8_t* destination, int width, const std::string& text) {
    // A longer text is cut at the width and a shorter one leaves the rest as it was. Callers pass
    // records set to zero, so the rest is zero bytes.
    std::memcpy(destination, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(width)));
}

void add_file_extension(std::vector<RegistryRecord>& records, const DictionaryFile& file) {
    RegistryRecord record{};
    // File 5 gets 105. Byte 1 stays 0 from the initialisation, and read_extension recognises this
    // kind of record by that.
    record[0] = static_cast<uint8_t>(EXTENSION_BASE + file.number);
    store_be32(&record[EXT_CAPACITY], static_cast<uint32_t>(file.capacity));
    store_be16(&record[EXT_MAX_KEYS], static_cast<uint16_t>(file.max_keys));
    record[EXT_MAX_HEIGHT] = static_cast<uint8_t>(file.max_height);
    put_text(&record[EXT_FILE_NAME], DICTIONARY_FILE_NAME_MAX, file.name);
    records.push_back(record);
}

// The names of a data file's fields, four to a record, in registry order.
void add_field_names(std::vector<RegistryRecord>& records, const DictionaryFile& file) {
    // Starting with a full count makes the first field open a record, so a file without fields
    // gets none. With 6 fields, sequence 1 holds four names and sequence 2 the other two.
    int sequence = 0, used = EXT_NAMES_PER_RECORD;
    for (const DictionaryLayout* layout : layouts_in_order(file)) {
        for (const DictionaryField& field : layout->fields) {
            if (used == EXT_NAMES_PER_RECORD) {
                records.push_back(RegistryRecord{});
                records.back()[0] = static_cast<uint8_t>(EXTENSION_BASE + file.number);
                records.back()[1] = static_cast<uint8_t>(++sequence);
                used = 0;
            }
            // The address is computed anew for each field, as adding a record may move the ones
            // before.
            uint8_t* entry = &records.back()[EXT_NAMES + used * EXT_NAME_ENTRY_BYTES];
            // Record type and number together identify the field, since the same number can occur
            // in both record types.
            entry[0] = layout->record_type;
            store_be16(entry + 1, field.layout.number);
            put_text(entry + 3, DICTIONARY_NAME_MAX, field.name);
            // Raised with each name, so the last record has the right count even when it is not
            // full.
            records.back()[EXT_NAME_COUNT] = static_cast<uint8_t>(++used);
        }
    }
}

std::vector<RegistryRecord> extension_records(const Dictionary& d) {
    std::vector<RegistryRecord> records;
    for (const DictionaryFile* file : files_in_order(d)) {
        add_file_extension(records, *file);
        // Index keys have no names of their own to store; resolve_index_keys copies them from the
        // data file on reading.
        if (file->kind == FILE_KIND_DATA) add_field_names(records, *file);
    }
    RegistryRecord trailer{};
    trailer[0] = TRAILER;
    put_text(&trailer[TRAILER_APP_CODE], 4, d.app_code);
    trailer[TRAILER_WORK_PATH] = d.work_path;
    // The trailer must stay last: the reader refuses any record after it and takes its absence as
    // a sign that no dictionary was written.
    records.push_back(trailer);
    return records;
}

// ---------------------------------------------------------------------------------------------
// Registry reading

struct RegistryReader {
    Dictionary* dictionary;
    Problem problem;
    DictionaryLayout* layout = nullptr;  // layout the next continuing field record extends
    bool trailer_seen = false;
    // This and the next vector run parallel to dictionary->files; read_file_record adds to all
    // three together, and check_registry_counts relies on equal positions.
    std::vector<size_t> field_counts;    // per file, from the file records
    std::vector<int> key_save_lengths;

    bool fail(int32_t record, const std::string& message) {
        // No file is passed, so the message names the registry and the record number.
        return problem.at(0, 0, "record " + std::to_string(record) + ": " + message);
    }
    // The cast is sound because the dictionary is held through a non-const pointer.
    DictionaryFile* file(int number) { return const_cast<DictionaryFile*>(dictionary_file(*dictionary, number)); }
};

bool read_file_record(RegistryReader& r, int32_t n, const RegistryRecord& record) {
    // Numbers must rise strictly, which rules out duplicates as well: after file 5, another 5 is
    // refused just like a 3.
    if (!r.dictionary->files.empty() && r.dictionary->files.back().number >= record[FR_FILE_NUMBER])
        return r.fail(n, "file " + std::to_string(record[FR_FILE_NUMBER]) + " is out of order");
    DictionaryFile file;
    file.number = record[FR_FILE_NUMBER];
    file.record_length = load_be16(&record[FR_RECORD_LENGTH]);
    file.path_number = record[FR_PATH_NUMBER];
    file.kind = static_cast<char>(record[FR_KIND]);
    for (int i = 0; i < INDEX_SLOTS_MAX; ++i) {
        const uint8_t slot = record[FR_INDEX_SLOTS + 2 * i];
        // A slot of 0 or FFh ends the list, so the pairs behind it are not looked at.
        if (slot == 0 || slot == 0xFF) break;
        file.index_slots.push_back({slot, static_cast<char>(record[FR_INDEX_SLOTS + 2 * i + 1])});
    }
    r.dictionary->files.push_back(std::move(file));
    // Kept aside until all field records are in, for the two totals can be compared only then.
    r.field_counts.push_back(load_be16(&record[FR_FIELD_COUNT]));
    r.key_save_lengths.push_back(load_be16(&record[FR_KEY_SAVE_LENGTH]));
    r.layout = nullptr;
    return true;
}

bool read_field_record(RegistryReader& r, int32_t n, const RegistryRecord& record) {
    DictionaryFile* file = r.dictionary->files.empty() ? nullptr : &r.dictionary->files.back();
    const uint8_t type = record[FR_TYPE];
    // Field records belong to the file read last, so they have to follow their file record without
    // another file in between.
    if (file == nullptr || file->number != record[FR_FILE_NUMBER]) return r.fail(n, "a field record without its file record");
    if (type != RECORD_HEADER && type != RECORD_DATA) return r.fail(n, "record type " + std::to_string(type));
    // A field list longer than one record goes on in continuing records. The first opens the
    // layout, and the others add to it through r.layout and must be of the same type.
    if (record[FR_CONTINUES] == 0) {
        if (layout_of(*file, type) != nullptr) return r.fail(n, "a second field list of the same record type");
        file->layouts.push_back({type, {}});
        r.layout = &file->layouts.back();
    } else if (r.layout == nullptr || r.layout->record_type != type) {
        return r.fail(n, "a continuing field record without its first record");
    }
    // The stored count is cut to what one record can hold, so the loop stays inside the record
    // whatever the count says.
    const int entries = std::min<int>(load_be16(&record[FR_ENTRY_COUNT]), FIELD_ENTRIES_PER_RECORD);
    for (int i = 0; i < entries; ++i) {
        const uint8_t* entry = &record[FR_ENTRIES + i * FIELD_ENTRY_BYTES];
        DictionaryField field;
        field.layout.number = load_be16(entry);
        // Any byte other than P or S is read as no key role, written as a blank in memory.
        field.layout.key_role = entry[2] == 'P' || entry[2] == 'S' ? static_cast<char>(entry[2]) : ' ';
        field.layout.type = static_cast<char>(entry[3]);
        field.layout.length = entry[4];
        if (!is_letter(field.layout.type)) return r.fail(n, "a field whose type is not a letter");
        r.layout->fields.push_back(std::move(field));
    }
    return true;
}

DictionaryField* layout_field(DictionaryFile& file, uint8_t record_type, uint16_t number) {
    DictionaryLayout* layout = layout_of(file, record_type);
    // The file passed in is not const, so the cast gives back access the caller already had. A
    // missing layout gives null through field_of.
    return const_cast<DictionaryField*>(field_of(layout, number));
}

bool read_extension(RegistryReader& r, int32_t n, const RegistryRecord& record) {
    // The file is looked up by number, so its file record must have been read before. First byte
    // 112 belongs to file 12.
    DictionaryFile* file = r.file(record[0] - EXTENSION_BASE);
    if (file == nullptr) return r.fail(n, "an extension record of a file that is not registered");
    if (record[1] == 0) {
        file->capacity = static_cast<int32_t>(load_be32(&record[EXT_CAPACITY]));
        file->max_keys = static_cast<int16_t>(load_be16(&record[EXT_MAX_KEYS]));
        file->max_height = record[EXT_MAX_HEIGHT];
        file->name = stored_text(record.data(), EXT_FILE_NAME, DICTIONARY_FILE_NAME_MAX);
        return true;
    }
    // A count outside 1 to 4 would lead the loop past the entries of the record, so it is refused
    // and not cut down.
    const int count = record[EXT_NAME_COUNT];
    if (count < 1 || count > EXT_NAMES_PER_RECORD) return r.fail(n, "a field name record with " + std::to_string(count) + " names");
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = &record[EXT_NAMES + i * EXT_NAME_ENTRY_BYTES];
        // Names find their field by record type and number, so the sequence number in byte 1
        // serves to tell the record kinds apart and is not checked for gaps.
        DictionaryField* field = layout_field(*file, entry[0], load_be16(entry + 1));
        if (field == nullptr) return r.fail(n, "a name for a field the file does not have");
        field->name = stored_text(entry, 3, DICTIONARY_NAME_MAX);
    }
    return true;
}

bool read_trailer(RegistryReader& r, const RegistryRecord& record) {
    r.dictionary->app_code = stored_text(record.data(), TRAILER_APP_CODE, 4);
    r.dictionary->work_path = record[TRAILER_WORK_PATH];
    r.trailer_seen = true;
    // There is nothing to refuse, but the result lets the dispatcher return all readers alike.
    return true;
}

bool read_registry_record(RegistryReader& r, int32_t n, const RegistryRecord& record) {
    if (r.trailer_seen) return r.fail(n, "a record after the trailer");
    const uint8_t first = record[0];
    // The first byte picks the reader: 1 to 99 for a file and its fields, 101 to 199 for
    // extensions, 255 for the trailer. Within the first range a record type of 0 marks the file
    // record itself. A first byte of 100 fits none and is refused.
    if (first >= 1 && first <= FILE_NUMBER_MAX)
        return record[FR_TYPE] == 0 ? read_file_record(r, n, record) : read_field_record(r, n, record);
    if (first > EXTENSION_BASE && first <= EXTENSION_BASE + FILE_NUMBER_MAX) return read_extension(r, n, record);
    if (first == TRAILER && record[1] == 0) return read_trailer(r, record);
    return r.fail(n, "not a record of a dictionary registry");
}

// What the file records say against what the field records hold.
bool check_registry_counts(RegistryReader& r) {
    if (!r.trailer_seen) return r.problem.at(0, 0, "the trailer record is missing (not written from a dictionary)");
    for (size_t i = 0; i < r.dictionary->files.size(); ++i) {
        DictionaryFile& file = r.dictionary->files[i];
        size_t fields = 0;
        for (const DictionaryLayout& layout : file.layouts) {
            fields += layout.fields.size();
            for (const DictionaryField& field : layout.fields) {
                // Index keys are still nameless at this point, as check_dictionary fills them in
                // afterwards, so the test applies to data files alone.
                if (field.name.empty() && file.kind == FILE_KIND_DATA)
                    return r.problem.at(file, field, "has no name record");
            }
        }
        if (fields != r.field_counts[i]) return r.problem.at(file, "the field count differs from the field records");
        // The length is worked out again from the fields just read, with the same conversion the
        // writer uses, so a lost or altered key role shows up.
        if (r.key_save_lengths[i] != key_save_length_of(file_layout_of(file)))
            return r.problem.at(file, "the key-save length differs from the key fields");
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Source text

void append_file_text(std::string& out, const DictionaryFile& file) {
    // Has to stay in step with the parse functions: the words follow the order parse_file expects,
    // and quoting lets a file name contain blanks.
    out += "\nfile " + std::to_string(file.number) + " " + source_quote(file.name) +
           (file.kind == FILE_KIND_INDEX ? " index" : " data") + " length " + std::to_string(file.record_length) +
           " path " + std::to_string(file.path_number) + " capacity " + std::to_string(file.capacity);
    if (file.kind == FILE_KIND_INDEX) {
        out += " keys " + std::to_string(file.max_keys) + " height " + std::to_string(file.max_height) + "\n";
        // A key is written by number alone, as its type and length are taken from the data file
        // when the text is compiled again.
        for (const DictionaryField& key : file.layouts[0].fields) out += "  key " + std::to_string(key.layout.number) + "\n";
        return;
    }
    out += "\n";
    for (const IndexSlot& slot : file.index_slots)
        out += "  index " + std::to_string(slot.file_number) + " " + std::string(1, slot.kind) + "\n";
    for (const DictionaryLayout* layout : layouts_in_order(file)) {
        out += "  record " + std::to_string(layout->record_type) + "\n";
        for (const DictionaryField& field : layout->fields) {
            out += "    field " + std::to_string(field.layout.number) + " " + field.name + " " +
                   std::string(1, field.layout.type) + " " + std::to_string(field.layout.length);
            // The blank role means no key and is left out, which gives the five-word form of the
            // field line.
            if (field.layout.key_role != ' ') out += std::string(" ") + field.layout.key_role;
            out += "\n";
        }
    }
}

}  // namespace

bool compile_dictionary(const std::vector<SourceLine>& lines, Dictionary* dictionary, std::string* error) {
    *dictionary = Dictionary{};
    if (lines.empty()) {
        *error = "the dictionary source is empty";
        return false;
    }
    using Statement = bool (*)(Parser&, const SourceLine&);
    // Adding a statement means adding a row here; each function receives the whole line, with its
    // own keyword as word 0.
    static const struct {
        const char* word;
        Statement parse;
    } statements[] = {{"application", parse_application}, {"work-path", parse_work_path}, {"file", parse_file},
                      {"index", parse_index_slot},         {"record", parse_record},       {"field", parse_field},
                      {"key", parse_key}};
    Parser parser{dictionary, error};
    for (const SourceLine& line : lines) {
        Statement parse = nullptr;
        for (const auto& s : statements)
            if (line.words[0] == s.word) parse = s.parse;
        if (parse == nullptr) return parser.fail(line, "unknown statement \"" + line.words[0] + "\"");
        if (!parse(parser, line)) return false;
    }
    // Reached without an application only if the source has no file line, because parse_file
    // already insists on one.
    if (!parser.application_seen) return parser.fail(lines[0], "the application is not named");
    // Parsing alone leaves index keys without type and length, so the dictionary is complete only
    // when this call succeeds. After a failure it may be partly filled.
    return check_dictionary(*dictionary, Problem{lines[0].file, error});
}

bool read_dictionary_source(const std::string& path, Dictionary* dictionary, std::string* error) {
    std::vector<SourceLine> lines;
    // The text is compiled only if it could be read; either step leaves its own message in error.
    return read_source(path, &lines, error) && compile_dictionary(lines, dictionary, error);
}

std::string dictionary_source_text(const Dictionary& dictionary) {
    std::string out = "application " + dictionary.app_code + "\n";
    if (dictionary.work_path != 0) out += "work-path " + std::to_string(dictionary.work_path) + "\n";
    // Files come out by rising number and not in the order of the source they came from.
    for (const DictionaryFile* file : files_in_order(dictionary)) append_file_text(out, *file);
    return out;
}

std::vector<FileLayout> registry_file_layouts(const Dictionary& dictionary) {
    std::vector<FileLayout> layouts;
    for (const DictionaryFile& file : dictionary.files) layouts.push_back(file_layout_of(file));
    return layouts;
}

int16_t write_dictionary_registry(const std::string& path, const Dictionary& dictionary) {
    // The dictionary should have passed check_dictionary, since numbers, name counts and heights
    // are narrowed to their stored widths here without another test.
    return write_registry(path.c_str(), registry_file_layouts(dictionary), extension_records(dictionary));
}

int16_t read_dictionary_registry(const std::string& path, Dictionary* dictionary, std::string* error) {
    *dictionary = Dictionary{};
    // svc_open takes a pointer to writable characters, so it is given a copy of the path.
    std::string name = path;
    int16_t handle = -1;
    int16_t rc = svc_open(name.data(), OPEN_SHARED, &handle);
    if (rc != RC_OK) {
        *error = path + ": cannot be opened (" + std::to_string(rc) + ")";
        return rc;
    }
    RegistryReader reader{dictionary, Problem{path, error}, nullptr, false, {}, {}};
    uint8_t bytes[FILE_HEADER_BYTES];
    rc = svc_read(bytes, 0, FILE_HEADER_BYTES, handle);
    const FileHeader header = decode_file_header(bytes);
    bool ok = rc == RC_OK;
    // Checked before the loop, which takes this count as its end. An empty registry is refused
    // too, since at least a trailer has to be there.
    if (ok && (header.highest_used < 1 || header.highest_used > REGISTRY_RECORDS_MAX))
        ok = reader.problem.at(0, 0, "the header counts " + std::to_string(header.highest_used) + " records");
    RegistryRecord record;
    // Record 0 is the file header read above, so the dictionary records begin at 1.
    for (int32_t n = 1; ok && n <= header.highest_used; ++n) {
        rc = svc_read(record.data(), n, REGISTRY_RECORD_BYTES, handle);
        // rc tells a failed read from bad content: if the content is refused, rc is still RC_OK
        // and the reader's message is not replaced below.
        ok = rc == RC_OK && read_registry_record(reader, n, record);
    }
    // Closed before any of the results are judged, so the handle is released on the failure paths
    // as well.
    svc_close(handle);
    if (rc != RC_OK) {
        *error = path + ": cannot be read (" + std::to_string(rc) + ")";
        return rc;
    }
    // The order keeps the first message: counts are compared only if all records were accepted,
    // and the full check runs only on matching counts.
    if (!ok || !check_registry_counts(reader) || !check_dictionary(*dictionary, reader.problem))
        return RC_BAD_REGISTRY_ENTRY;
    return RC_OK;
}

const DictionaryFile* dictionary_file(const Dictionary& dictionary, int file_number) {
    for (const DictionaryFile& file : dictionary.files)
        if (file.number == file_number) return &file;
    return nullptr;
}

const DictionaryField* dictionary_field(const Dictionary& dictionary, int file_number, int record_type,
                                        int field_number) {
    const DictionaryFile* file = dictionary_file(dictionary, file_number);
    if (file == nullptr) return nullptr;
    for (const DictionaryLayout& layout : file->layouts) {
        // Record type 0 searches the layouts in their stored order. As a number may occur in both
        // record types, the first match decides.
        if (record_type != 0 && layout.record_type != record_type) continue;
        if (const DictionaryField* field = field_of(&layout, static_cast<uint16_t>(field_number))) return field;
    }
    return nullptr;
}

const DictionaryFile* indexed_data_file(const Dictionary& dictionary, int index_file_number) {
    for (const DictionaryFile& file : dictionary.files) {
        if (file.kind != FILE_KIND_DATA) continue;
        // At most one data file can match in a checked dictionary; while checking, the first match
        // counts as the owner.
        for (const IndexSlot& slot : file.index_slots)
            if (slot.file_number == index_file_number) return &file;
    }
    return nullptr;
}

int index_key_length(const DictionaryFile& index) {
    // The four bytes of the record number are counted in: keys of 10 and 4 bytes give 18. An index
    // from source text needs resolve_index_keys first, as its fields have no lengths of their own.
    int length = RECORD_NUMBER_BYTES;
    for (const DictionaryLayout& layout : index.layouts)
        for (const DictionaryField& key : layout.fields) length += key.layout.length;
    return length;
}

IndexFileShape index_file_shape(const DictionaryFile& index) {
    // The narrowing to 16 bits holds for a checked dictionary, where the key length is within
    // INDEX_KEY_MAX.
    return IndexFileShape{index.record_length, static_cast<int16_t>(index_key_length(index)), index.max_keys,
                          index.max_height, index.capacity};
}

}  // namespace kv
