/*
 * Turns stored screen form records back into the source statements that parse_screens reads. The
 * walk goes program by program and record by record in stored order, and the record's kind byte
 * chooses the statement. The only state carried between records is the count of repeat positions
 * still to print, because a group's positions can spread over several records. A record whose kind
 * the switch does not name adds nothing to the text.
 */
#include "sources/screen_source.h"

#include <algorithm>
#include <cstdlib>

#include "base/stored_numbers.h"

namespace kv {

namespace {

std::string number(long value) { return std::to_string(value); }

std::string position(const FormRecord& record) {
    return number(record[STORED_ROW]) + " " + number(record[STORED_COL]);
}

std::string highlight_word(const FormRecord& record) {
    // Both bytes print the same word, and compiling that word stores HIGHLIGHTED, so an 'h' comes
    // back as HIGHLIGHTED.
    const uint8_t byte = record[FORM_HIGHLIGHT];
    return byte == HIGHLIGHTED || byte == 'h' ? " highlighted" : "";
}

std::string drawing_source(const FormRecord& record) {
    if (record[STORED_KIND] == FORM_LABEL) {
        return "label " + position(record) + " " +
               source_quote(stored_text(record.data(), FORM_LABEL_TEXT, FORM_LABEL_CHARS)) +
               highlight_word(record);
    }
    const std::string extent = position(record) + " to " + number(record[FORM_LINE_LAST_ROW]);
    const std::string text = stored_text(record.data(), FORM_LINE_TEXT, LINE_TEXT_CHARS);
    // The step byte tells a number column from a plain line. It holds 256 minus the row distance,
    // so a stored 254 prints as "every 2".
    if (record[FORM_LINE_STEP] > NUMBER_COLUMN_STEP) {
        return "numbers " + extent + " from " + number(std::atol(text.c_str())) + " width " +
               number(record[FORM_LINE_NUMBER_WIDTH]) + " every " +
               number(256 - record[FORM_LINE_STEP]) + highlight_word(record);
    }
    return "line " + extent + " " + number(record[FORM_LINE_LAST_COL]) + " " + source_quote(text) +
           highlight_word(record);
}

std::string check_source(const FormRecord& record) {
    const std::string head = "check " + position(record) + " ";
    const std::string file =
        source_quote(stored_text(record.data(), CHECK_FIRST, APP_CODE_CHARS + 1)) + " " +
        number(record[CHECK_FILE_NUMBER]);
    // Some checks are known by two type bytes, which print the same words. A byte that no case
    // names prints as a range.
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
        const std::string list = stored_text(record.data(), CHECK_LIST, CHECK_LIST_BYTES);
        size_t start = 0;
        // The count or the end of the text stops the loop, whichever comes first. With count 3 and
        // "A|B|", start reaches 4 after the second item and two items are printed.
        for (int item = 0; item < record[CHECK_LIST_COUNT] && start < list.size(); ++item) {
            size_t end = std::min(list.find('|', start), list.size());
            items += " " + source_quote(list.substr(start, end - start));
            start = end + 1;
        }
        return head + items;
    }
    default:
        return head + "range " +
               source_quote(stored_text(record.data(), CHECK_FIRST, CHECK_TEXT_CHARS)) + " " +
               source_quote(stored_text(record.data(), CHECK_SECOND, CHECK_TEXT_CHARS));
    }
}

std::string repeat_source(const FormRecord& record, int* left) {
    std::string text;
    // The caller's count runs down across records: of 14 positions, the first record prints twelve
    // and the next one the remaining two.
    for (int pair = 0; pair<REPEAT_PAIRS_PER_RECORD&& * left> 0; ++pair, --*left) {
        text += "  repeat " + number(record[REPEAT_PAIRS + 1 + 2 * pair]) + " " +
                number(record[REPEAT_PAIRS + 2 + 2 * pair]) + "\n";
    }
    return text;
}

std::string list_source(const FormRecord& record) {
    std::string app = stored_text(record.data(), LIST_APP_CODE, APP_CODE_CHARS + 1);
    if (app.find_first_not_of(' ') == std::string::npos) app = "-";
    std::string text = "list " + position(record) + " file " + source_quote(app) + " " +
                       number(record[LIST_DATA_FILE]) + " show " +
                       number(load_be16(&record[LIST_SHOWN_FIELD]));
    // The key number is read as signed and its sign dropped, so a stored 0xFFFB prints as key 5.
    const int key = std::abs(static_cast<int16_t>(load_be16(&record[LIST_KEY_FIELD])));
    if (record[LIST_INDEX_FILE] != 0 && key != 0) {
        text += " index " + number(record[LIST_INDEX_FILE]) + " key " + number(key);
    }
    return text + (record[LIST_RIGHT] == 'R' ? " right" : "");
}

std::string group_source(const FormRecord& header) {
    return "group " + number(header[STORED_GROUP]) + " area " + position(header) + " " +
           number(header[FORM_AREA_LAST_ROW]) + " " + number(header[FORM_AREA_LAST_COL]);
}

std::string program_source(const std::string& app, const ProgramForms& program) {
    std::string text = "program " + app + " " + number(program.program) + "\n";
    int repeats_left = 0;
    for (const FormRecord& record : program.records) {
        switch (record[STORED_KIND]) {
        case FORM_HEADER:
            text += "\n" + group_source(record) + "\n";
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
            // The total is taken only when no positions are pending, since the compiler writes the
            // same total into each repeat record of a group. Taking it again at a second record
            // would print pairs beyond the last position.
            if (repeats_left == 0) repeats_left = record[REPEAT_PAIRS];
            text += repeat_source(record, &repeats_left);
            break;
        case FORM_LOOK_UP: text += "  " + list_source(record) + "\n"; break;
        }
    }
    return text;
}

}  // namespace

std::string screen_source_text(const std::string& app, const std::vector<ProgramForms>& programs) {
    std::string text;
    for (const ProgramForms& program : programs) {
        if (!text.empty()) text += "\n";
        text += program_source(app, program);
    }
    return text;
}

}  // namespace kv
