/*
 * Compiles screen source lines into the form records of a screen format file, and binds the
 * reverse direction to the same file kind. Each statement is checked on its own and collected in a
 * draft of the current group; a check or list is tied to its field only when the program is
 * finished, so it may stand before that field in the source. A program is finished by the next
 * program statement or by the end of the lines, and only then joins the result. The drafts point
 * into the caller's lines, which must stay in place until parsing ends.
 */
#include "sources/screen_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/stored_numbers.h"
#include "sources/form_source.h"
#include "system/console.h"

namespace kv {

namespace {

constexpr long SCREEN_LAST_ROW = 24;
// The number of repeats is stored in one byte of each repeat record, so 255 is the most it can
// hold.
constexpr int MAX_REPEATS = 255;
constexpr int LAST_GROUP = 254;

std::string number(long value) { return std::to_string(value); }

// An optional last word (such as "highlighted"); false only when something else stands there.
bool optional_last_word(const SourceLine& line, size_t word, std::string_view flag, bool* present,
                        std::string* error) {
    *present = word < line.words.size() && line.words[word] == flag;
    // When the flag is missing, the end is expected at the word itself, so a misspelt flag is
    // reported instead of being passed over.
    return expect_end(line, word + (*present ? 1 : 0), error);
}

bool data_field_known(const SourceLine& line, const FormDictionary& dictionary,
                      const std::string& app, int file, int field, std::string* error) {
    if (find_form_field(dictionary, app, file, RECORD_TYPE_DATA, field) != nullptr) {
        return true;
    }
    return source_fault(
        line,
        form_file_name(app, file) + " data field " + number(field) + " is not in the dictionary",
        error);
}

// ---- screens: drafts of the program being read ------------------------------------------------

struct Placed {
    // Kept so that a fault found while the group is being finished can still name the statement
    // that caused it.
    const SourceLine* line;
    FormRecord record;
};

// Everything read for one group, kept apart by kind because finish_group writes the kinds in a
// fixed order, whatever their order in the source. The header also supplies the group number for
// the records placed in it.
struct GroupDraft {
    const SourceLine* line = nullptr;
    FormRecord header{};
    std::vector<FormRecord> drawings;  // labels and lines, in source order
    // The first of these is the anchor of the repeats: their offsets are measured from its
    // position.
    std::vector<Placed> fields;        // in entry order
    std::vector<Placed> checks;
    std::vector<Placed> lists;
    std::vector<Placed> repeats;  // one position each (row and column)
};

struct ScreenParser {
    const std::string& app;
    const FormDictionary& dictionary;
    std::vector<ProgramForms>* programs;
    // Null while no program is open. parse_group uses this to refuse a group without a program,
    // and finish_program to see that there is nothing to finish.
    const SourceLine* program_line = nullptr;
    ProgramForms program{};
    std::vector<GroupDraft> groups{};
};

// Starts from an all-zero record, so bytes that a statement does not set stay zero. The values are
// cut to one byte without a check; callers pass numbers already limited by source_number.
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

// Rows and columns count from 0. Both words must lie on the screen, but whether the item's width
// also fits is left to fits_row.
bool position_words(const SourceLine& line, size_t first, long* row, long* col,
                    std::string* error) {
    return source_number(line, first, 0, SCREEN_LAST_ROW, row, error) &&
           source_number(line, first + 1, 0, SCREEN_COLS - 1, col, error);
}

bool fits_row(const SourceLine& line, long col, long width, std::string* error) {
    // The sum is the column after the last character, so equality is allowed: 5 characters at
    // column SCREEN_COLS - 5 just fit.
    if (col + width <= SCREEN_COLS) return true;
    return source_fault(line, "it runs past column " + number(SCREEN_COLS - 1), error);
}

// Statements belong to the group opened last. The pointer is good only until another group is
// added, as the vector may then move its elements. On null the fault is already set, so callers
// test for null first and return without a message of their own.
GroupDraft* current_group(ScreenParser& parser, const SourceLine& line, std::string* error) {
    if (!parser.groups.empty()) return &parser.groups.back();
    source_fault(line, "\"" + line.words[0] + "\" belongs to a group", error);
    return nullptr;
}

bool parse_program(const SourceLine& line, ScreenParser& parser, std::string* error);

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
    // Only the groups of the open program are compared, because finish_program empties the list.
    // Another program may use the same group number.
    for (const GroupDraft& other : parser.groups) {
        if (other.header[STORED_GROUP] == group) {
            return source_fault(line, "group " + number(group) + " is given twice", error);
        }
    }
    // Equal ends are accepted, so an area may be a single row, a single column or one cell.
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

bool parse_label(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    std::string text;
    bool highlighted = false;
    // The order of these tests matters: fits_row uses the column and text that the tests before it
    // have filled in, and the first failure stops the chain with its own message.
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !bounded_text(line, 3, "a label", 1, FORM_LABEL_CHARS, &text, error) ||
        !optional_last_word(line, 4, "highlighted", &highlighted, error) ||
        !fits_row(line, col, static_cast<long>(text.size()), error)) {
        return false;
    }
    FormRecord record = placed_record(*group, FORM_LABEL, row, col);
    record[FORM_HIGHLIGHT] = highlighted ? HIGHLIGHTED : ' ';
    put_form_text(&record, FORM_LABEL_TEXT, text);
    group->drawings.push_back(record);
    return true;
}

// "ROW COL to LAST-ROW" of lines and number columns.
bool line_extent(const SourceLine& line, long* row, long* col, long* last_row, std::string* error) {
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
        !source_number(line, 5, 0, SCREEN_COLS - 1, &last_col, error) ||
        !bounded_text(line, 6, "a line text", 1, LINE_TEXT_CHARS, &text, error) ||
        !optional_last_word(line, 7, "highlighted", &highlighted, error)) {
        return false;
    }
    // Equal rows make a line along the row, where one character is repeated up to the last column,
    // and a single cell is allowed. Otherwise the line runs down a column: its text may have
    // several characters, but it must keep its column and fit the row.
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
    // Number columns share this record kind and are told apart by a step above NUMBER_COLUMN_STEP.
    record[FORM_LINE_STEP] = 1;
    record[FORM_LINE_LAST_ROW] = static_cast<uint8_t>(last_row);
    record[FORM_LINE_LAST_COL] = static_cast<uint8_t>(last_col);
    put_form_text(&record, FORM_LINE_TEXT, text);
    group->drawings.push_back(record);
    return true;
}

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
    // The number grows by one for each full step, and the division drops a rest. Rows 5 to 14 from
    // 1 every 3 give 1 + 9 / 3 = 4. As the last number is the largest, checking its width covers
    // the others.
    const long last = first + (last_row - row) / every;
    if (number(last).size() > static_cast<size_t>(width)) {
        return source_fault(line, "the number " + number(last) + " is wider than " + number(width),
                            error);
    }
    FormRecord record = placed_record(*group, FORM_LINE, row, col);
    record[FORM_HIGHLIGHT] = highlighted ? HIGHLIGHTED : ' ';
    // The distance is stored as its complement to 256: every 1 becomes 255 and every 3 becomes
    // 253.
    record[FORM_LINE_STEP] = static_cast<uint8_t>(256 - every);
    record[FORM_LINE_LAST_ROW] = static_cast<uint8_t>(last_row);
    record[FORM_LINE_LAST_COL] = static_cast<uint8_t>(col);
    put_form_text(&record, FORM_LINE_TEXT, number(first));
    record[FORM_LINE_NUMBER_WIDTH] = static_cast<uint8_t>(width);
    group->drawings.push_back(record);
    return true;
}

bool parse_screen_field(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    if (group == nullptr || !position_words(line, 1, &row, &col, error)) return false;
    FormRecord record = placed_record(*group, FORM_FIELD, row, col);
    // parse_field must run before fits_row, because it sets the width that fits_row tests.
    if (!parse_field(line, 3, FieldUse::screen, parser.dictionary, &record, error) ||
        !fits_row(line, col, record[FIELD_WIDTH], error)) {
        return false;
    }
    for (const Placed& other : group->fields) {
        // A position must name one field only, as checks and lists carry no field name and find
        // their field by row and column.
        if (other.record[STORED_ROW] == row && other.record[STORED_COL] == col) {
            return source_fault(
                line, "another field of the group stands at " + number(row) + " " + number(col),
                error);
        }
        // Only variables are limited to one appearance in a group; a field from another source may
        // be shown again at a different position.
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
    std::string app;
    long file = 0;
    if (!app_code_word(line, 4, &app, error) || !source_number(line, 5, 1, 255, &file, error) ||
        !expect_end(line, 6, error)) {
        return false;
    }
    // A key check names an index file and the record checks name a data file, so the number is
    // looked up among the files of that sort only.
    const bool known = index ? has_index_file(dictionary, app, static_cast<int>(file))
                             : has_data_file(dictionary, app, static_cast<int>(file));
    if (!known) {
        return source_fault(line,
                            form_file_name(app, static_cast<int>(file)) + " is no " +
                                (index ? "index file" : "data file") + " of the dictionary",
                            error);
    }
    put_form_text(record, CHECK_FIRST, app);
    (*record)[CHECK_FILE_NUMBER] = static_cast<uint8_t>(file);
    return true;
}

// Joins the items into one text with a "|" after each, the last included. The items A, B and CC
// become "A|B|CC|", which takes 7 of the CHECK_LIST_BYTES bytes.
bool check_items(const SourceLine& line, FormRecord* record, std::string* error) {
    std::string list;
    size_t count = 0;
    for (size_t word = 4; word < line.words.size(); ++word, ++count) {
        const std::string& item = line.words[word];
        // A "|" inside an item would split it in two when the list is read back. The explicit
        // length 2 is needed to get the zero byte into the search set, as a plain literal would
        // end before it.
        if (item.empty() || item.find_first_of(std::string("|\0", 2)) != std::string::npos) {
            return source_fault(line, "item \"" + item + "\" is empty or holds \"|\"", error);
        }
        list += item + "|";
    }
    if (count == 0) return source_fault(line, "one-of needs items", error);
    if (list.size() > CHECK_LIST_BYTES) {
        return source_fault(line,
                            "the items take " + number(static_cast<long>(list.size())) +
                                " bytes with their \"|\", at most " + number(CHECK_LIST_BYTES),
                            error);
    }
    (*record)[CHECK_LIST_COUNT] = static_cast<uint8_t>(count);
    put_form_text(record, CHECK_LIST, list);
    return true;
}

// Either bound may be empty at this point, since the type of the field is not yet known.
// finish_check later refuses empty bounds where the field needs numbers.
bool check_range(const SourceLine& line, FormRecord* record, std::string* error) {
    std::string low, high;
    if (!bounded_text(line, 4, "a low bound", 0, CHECK_TEXT_CHARS, &low, error) ||
        !bounded_text(line, 5, "a high bound", 0, CHECK_TEXT_CHARS, &high, error) ||
        !expect_end(line, 6, error)) {
        return false;
    }
    put_form_text(record, CHECK_FIRST, low);
    put_form_text(record, CHECK_SECOND, high);
    return true;
}

// The kind word sets the type byte and selects the helper that reads the remaining words from word
// 4 on. The record still lacks its field number, which finish_check fills in, and it joins the
// group only if the helper succeeded.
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
    if (parsed) group->checks.push_back({&line, record});
    return parsed;
}

bool parse_repeat(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0;
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !expect_end(line, 3, error)) {
        return false;
    }
    // Testing for equality is enough because positions are added one at a time.
    if (group->repeats.size() == MAX_REPEATS) {
        return source_fault(line, "a group repeats at most 255 times", error);
    }
    group->repeats.push_back({&line, placed_record(*group, FORM_REPEAT, row, col)});
    return true;
}

bool parse_list(const SourceLine& line, ScreenParser& parser, std::string* error) {
    GroupDraft* group = current_group(parser, line, error);
    long row = 0, col = 0, file = 0, shown = 0;
    std::string app;
    // The word "-" stands for no application code. It is tested before app_code_word, so that it
    // is not judged as a code.
    if (group == nullptr || !position_words(line, 1, &row, &col, error) ||
        !expect_word(line, 3, "file", error) ||
        !source_word(line, 4, "an application code", &app, error) ||
        (app != "-" && !app_code_word(line, 4, &app, error)) ||
        !source_number(line, 5, 1, 255, &file, error) || !expect_word(line, 6, "show", error) ||
        !source_number(line, 7, 1, 0xFFFF, &shown, error)) {
        return false;
    }
    FormRecord record = placed_record(*group, FORM_LOOK_UP, row, col);
    // For "-" the code bytes stay zero, and finish_list then takes the application from the field
    // at the list's position.
    if (app != "-") put_form_text(&record, LIST_APP_CODE, app);
    record[LIST_DATA_FILE] = static_cast<uint8_t>(file);
    store_be16(&record[LIST_SHOWN_FIELD], static_cast<uint16_t>(shown));
    size_t word = 8;
    if (word < line.words.size() && line.words[word] == "index") {
        long index = 0, key = 0;
        if (!source_number(line, word + 1, 1, 255, &index, error) ||
            !expect_word(line, word + 2, "key", error) ||
            !source_number(line, word + 3, 1, 0x7FFF, &key, error)) {
            return false;
        }
        record[LIST_INDEX_FILE] = static_cast<uint8_t>(index);
        store_be16(&record[LIST_KEY_FIELD], static_cast<uint16_t>(key));
        // The index clause takes four words, so "right" is looked for at word 12 after it and at
        // word 8 without it.
        word += 4;
    }
    bool right = false;
    if (!optional_last_word(line, word, "right", &right, error)) return false;
    record[LIST_RIGHT] = right ? 'R' : 0;
    group->lists.push_back({&line, record});
    return true;
}

// ---- screens: finishing a group -------------------------------------------------------------

const Placed* field_at(const GroupDraft& group, const FormRecord& record) {
    // The first match is the only one, since parse_screen_field refuses a second field at the same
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
    const Placed* field = field_at(group, item.record);
    if (field == nullptr) {
        source_fault(*item.line,
                     std::string("no field of the group stands at the ") + what + "'s position",
                     error);
        return nullptr;
    }
    // The search covers the items before this one and stops at the item itself, recognised by its
    // address. The caller must therefore pass an element of the vector, not a copy. Of two checks
    // on one field, the later is reported.
    for (const Placed& other : placed) {
        if (&other == &item) break;
        if (field_at(group, other.record) == field) {
            source_fault(*item.line, std::string("the field has a ") + what + " already", error);
            return nullptr;
        }
    }
    return field;
}

bool is_number_text(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // The text is a number when strtod stops at its very end: "12.5" passes, while "12a" stops at
    // the "a". An empty text also leaves the pointer at the end, so it needs its own test.
    return !text.empty() && *end == 0;
}

// Ties a check to the field at its position and applies the rules that depend on that field. It
// changes the draft record, so it must run before finish_group copies the checks out.
bool finish_check(const GroupDraft& group, Placed& check, std::string* error) {
    const Placed* field = served_field(group.checks, check, group, "check", error);
    if (field == nullptr) return false;
    if (field->record[FIELD_CHECKED] != 'Y') {
        return source_fault(*check.line, "the field is not marked checked", error);
    }
    // Both records hold the field number in the same byte order, so the two bytes are copied
    // without conversion.
    std::memcpy(&check.record[CHECK_FIELD_NUMBER], &field->record[FIELD_NUMBER], 2);
    const uint8_t type = field->record[FIELD_TYPE];
    if (check.record[CHECK_TYPE] != CHECK_RANGE) return true;
    if (type == 'J') return source_fault(*check.line, "a date field has no range check", error);
    // Types 'T' and 'C' take any text as bounds, even an empty one. The remaining types need
    // numbers on both sides.
    const bool numbers = type != 'T' && type != 'C';
    if (numbers &&
        (!is_number_text(stored_text(check.record.data(), CHECK_FIRST, CHECK_TEXT_BYTES)) ||
         !is_number_text(stored_text(check.record.data(), CHECK_SECOND, CHECK_TEXT_BYTES)))) {
        return source_fault(*check.line, "the bounds of a number field are numbers", error);
    }
    return true;
}

bool finish_list(const GroupDraft& group, const Placed& list, const FormDictionary& dictionary,
                 std::string* error) {
    const Placed* field = served_field(group.lists, list, group, "list", error);
    if (field == nullptr) return false;
    std::string app = stored_text(list.record.data(), LIST_APP_CODE, APP_CODE_CHARS + 1);
    // The list's own application code wins, and the field's code is used only when the list has
    // none. If both are empty there is no dictionary entry to look in, so the source must name the
    // application.
    if (app.empty()) app = stored_text(field->record.data(), FIELD_APP_CODE, APP_CODE_CHARS + 1);
    if (app.empty()) {
        return source_fault(*list.line, "the list of a variable names its application", error);
    }
    const int file = list.record[LIST_DATA_FILE];
    const int index = list.record[LIST_INDEX_FILE];
    if (!has_data_file(dictionary, app, file)) {
        return source_fault(
            *list.line, form_file_name(app, file) + " is no data file of the dictionary", error);
    }
    // The index is looked up together with its data file, so an index that exists but belongs to
    // another file is refused.
    if (index != 0 && dictionary.indexes.count({app, file, index}) == 0) {
        return source_fault(
            *list.line, form_file_name(app, index) + " is no index of " + form_file_name(app, file),
            error);
    }
    if (!data_field_known(*list.line, dictionary, app, file,
                          load_be16(&list.record[LIST_SHOWN_FIELD]), error)) {
        return false;
    }
    // Without an index the key field is zero and is not looked up.
    return index == 0 || data_field_known(*list.line, dictionary, app, file,
                                          load_be16(&list.record[LIST_KEY_FIELD]), error);
}

// The repeat records (twelve positions to a record) at the first field's position; every
// field must stay on the screen at every repeat.
bool repeat_records(GroupDraft& group, std::vector<FormRecord>* records, std::string* error) {
    if (group.repeats.empty()) return true;
    if (group.fields.empty()) {
        return source_fault(*group.repeats[0].line, "repeat positions need a field", error);
    }
    FormRecord& first = group.fields[0].record;
    // This changes the first field's draft record, so repeat_records must run before the fields
    // are copied to the output.
    store_be32(&first[FIELD_REPEATS], static_cast<uint32_t>(group.repeats.size()));
    for (size_t k = 0; k < group.repeats.size(); ++k) {
        const FormRecord& position = group.repeats[k].record;
        // The offset moves the whole group. With the first field at 5 10 and a repeat at 7 10, a
        // field at 5 30 is tested at 7 30. Offsets can be negative, hence the tests against zero
        // below.
        const int row_offset = position[STORED_ROW] - first[STORED_ROW];
        const int col_offset = position[STORED_COL] - first[STORED_COL];
        for (const Placed& field : group.fields) {
            const int row = field.record[STORED_ROW] + row_offset;
            const int col = field.record[STORED_COL] + col_offset;
            if (row < 0 || row > SCREEN_LAST_ROW || col < 0 ||
                col + field.record[FIELD_WIDTH] > SCREEN_COLS) {
                return source_fault(*group.repeats[k].line,
                                    "the field of line " + number(field.line->number) +
                                        " leaves the screen at this repeat",
                                    error);
            }
        }
        if (k % REPEAT_PAIRS_PER_RECORD == 0) {
            records->push_back(
                placed_record(group, FORM_REPEAT, first[STORED_ROW], first[STORED_COL]));
            records->back()[REPEAT_PAIRS] = static_cast<uint8_t>(group.repeats.size());
        }
        const size_t pair = k % REPEAT_PAIRS_PER_RECORD;
        // The pairs follow the count byte, row before column. Repeat 13, counted from 0, is pair 1
        // of the second record, with its row at REPEAT_PAIRS + 3 and its column at REPEAT_PAIRS +
        // 4.
        records->back()[REPEAT_PAIRS + 1 + 2 * pair] = position[STORED_ROW];
        records->back()[REPEAT_PAIRS + 2 + 2 * pair] = position[STORED_COL];
    }
    return true;
}

// The group's records in file order after its checks and lists are resolved.
bool finish_group(GroupDraft& group, const FormDictionary& dictionary,
                  std::vector<FormRecord>* records, std::string* error) {
    for (Placed& check : group.checks) {
        if (!finish_check(group, check, error)) return false;
    }
    for (const Placed& list : group.lists) {
        if (!finish_list(group, list, dictionary, error)) return false;
    }
    std::vector<FormRecord> repeats;
    if (!repeat_records(group, &repeats, error)) return false;
    records->push_back(group.header);
    records->insert(records->end(), group.drawings.begin(), group.drawings.end());
    for (const Placed& field : group.fields) records->push_back(field.record);
    for (const Placed& check : group.checks) records->push_back(check.record);
    records->insert(records->end(), repeats.begin(), repeats.end());
    for (const Placed& list : group.lists) records->push_back(list.record);
    return true;
}

// Closes the open program and leaves the parser ready for the next. With no program open it
// succeeds at once, as happens at the first program statement.
bool finish_program(ScreenParser& parser, std::string* error) {
    if (parser.program_line == nullptr) return true;
    for (GroupDraft& group : parser.groups) {
        if (!finish_group(group, parser.dictionary, &parser.program.records, error)) return false;
    }
    // One is added to the count before it is compared with 0xFFFF, so 65534 records pass and 65535
    // are refused.
    if (parser.program.records.size() + 1 > 0xFFFF) {
        return source_fault(*parser.program_line, "the program has more than 65534 records", error);
    }
    parser.programs->push_back(std::move(parser.program));
    // The moved program is replaced by a fresh one, so that no records or number carry over into
    // the next program.
    parser.program = ProgramForms{};
    parser.groups.clear();
    parser.program_line = nullptr;
    return true;
}

bool parse_program(const SourceLine& line, ScreenParser& parser, std::string* error) {
    long program = 0;
    const auto given = [&](long number) {
        return std::any_of(parser.programs->begin(), parser.programs->end(),
                           [&](const ProgramForms& other) { return other.program == number; });
    };
    // The open program must be finished first: only then is it in the list that `given` searches.
    // In the other order, the same number used twice in a row would not be noticed.
    if (!finish_program(parser, error) ||
        !parse_program_line(line, parser.app, "screens", given, &program, error)) {
        return false;
    }
    parser.program_line = &line;
    parser.program.program = static_cast<uint8_t>(program);
    return true;
}

// Maps the first word of a line to its handler. The handlers count that keyword as word 0 and read
// their own words from 1.
constexpr FormStatement<ScreenParser> SCREEN_STATEMENTS[] = {
    {"program", parse_program}, {"group", parse_group},     {"label", parse_label},
    {"line", parse_line},       {"numbers", parse_numbers}, {"field", parse_screen_field},
    {"check", parse_check},     {"repeat", parse_repeat},   {"list", parse_list},
};

}  // namespace

bool parse_screens(const std::vector<SourceLine>& lines, const std::string& app,
                   const FormDictionary& dictionary, std::vector<ProgramForms>* programs,
                   std::string* error) {
    ScreenParser parser{.app = app, .dictionary = dictionary, .programs = programs};
    // The last program has no program statement after it, so it is finished here. On failure,
    // programs completed earlier remain in the caller's vector.
    return parse_statements(lines, SCREEN_STATEMENTS, parser, "screen source", error) &&
           finish_program(parser, error);
}

namespace {

constexpr FormFileKind<ProgramForms> SCREEN_FORMAT_FILE = {
    "screen format file",     parse_screens,           screen_source_text,
    write_screen_format_file, read_screen_format_file, SCREEN_FILE_DAMAGED,
};

}  // namespace

bool compile_screens(const std::vector<std::string>& source_paths, const std::string& app,
                     const FormDictionary& dictionary, const std::string& format_file_path,
                     std::string* error) {
    return compile_form_file(SCREEN_FORMAT_FILE, source_paths, app, dictionary, format_file_path,
                             error);
}

bool decompile_screens(const std::string& format_file_path, const std::string& app,
                       std::string* source, std::string* error) {
    return decompile_form_file(SCREEN_FORMAT_FILE, format_file_path, app, source, error);
}

}  // namespace kv
