/*
 * Compiles report sources into report formats and writes formats back as source. A table sends
 * each line to the routine for its first word, and ReportParser carries what is open between
 * lines: a program, then a format, then a section, then items. Sections have no structure of their
 * own in the result: their header, repeat offsets and items are records in one list per format,
 * tied together by section number. The way back walks that list in order, so an item must follow
 * the header of its section.
 */
#include "sources/report_source.h"

#include <algorithm>

#include "sources/form_source.h"

namespace kv {

namespace {

constexpr long MAX_NUMBER = 255;

std::string number(long value) { return std::to_string(value); }

// The section being read: its number, lines and the largest column offset across.
struct SectionDraft {
    uint8_t number = 0;
    uint8_t lines = 0;
    // Stays 0 for a section without offsets across, so ends_within_line needs no separate case for
    // it.
    int widest_offset = 0;
};

// The three flags nest: a new program closes the open format and section, and a new format closes
// the open section. The references must stay valid for as long as the parser is used.
struct ReportParser {
    const std::string& app;
    const FormDictionary& dictionary;
    std::vector<ReportFormat>* formats;
    bool in_program = false;
    uint8_t program = 0;
    bool in_format = false;  // the format being read is the last of `formats`
    bool in_section = false;
    SectionDraft section{};

    // Valid only while in_format is set, which ensures that `formats` has a last element. Adding a
    // format may move the elements, so do not keep the reference across that.
    ReportFormat& format() const { return formats->back(); }
};

FormRecord section_record(const SectionDraft& section, long line, uint8_t kind, long column) {
    FormRecord record{};
    record[REPORT_SECTION] = section.number;
    record[REPORT_LINE] = static_cast<uint8_t>(line);
    record[REPORT_KIND] = kind;
    record[REPORT_COLUMN] = static_cast<uint8_t>(column);
    return record;
}

bool parse_program(const SourceLine& line, ReportParser& parser, std::string* error) {
    long program = 0;
    // A program counts as given once `formats` holds a format of it. The list also carries the
    // formats of source files compiled earlier in the same run, so a number is caught across files
    // too.
    const auto given = [&](long number) {
        return std::any_of(parser.formats->begin(), parser.formats->end(),
                           [&](const ReportFormat& format) { return format.program == number; });
    };
    if (!parse_program_line(line, parser.app, "reports", given, &program, error)) return false;
    parser.in_program = true;
    parser.program = static_cast<uint8_t>(program);
    // Closing both here makes a "section" or item line fault until the new program has a format of
    // its own.
    parser.in_format = false;
    parser.in_section = false;
    return true;
}

bool parse_format(const SourceLine& line, ReportParser& parser, std::string* error) {
    if (!parser.in_program) return source_fault(line, "a format belongs to a program", error);
    long number_given = 0, page = 0, width = 0, bottom = 0;
    std::string title;
    if (!source_number(line, 1, 1, MAX_NUMBER, &number_given, error) ||
        !bounded_text(line, 2, "a title", 0, REPORT_TITLE_CHARS, &title, error) ||
        !expect_word(line, 3, "page", error) ||
        !source_number(line, 4, 1, MAX_NUMBER, &page, error) ||
        !expect_word(line, 5, "width", error) ||
        !source_number(line, 6, 1, REPORT_MAX_LINE_WIDTH, &width, error)) {
        return false;
    }
    size_t word = 7;
    if (word < line.words.size() && line.words[word] == "bottom") {
        // At least one line of the page must remain above the bottom lines: a page of 66 allows 0
        // to 65. Without the word "bottom" the value stays 0.
        if (!source_number(line, word + 1, 0, page - 1, &bottom, error)) return false;
        word += 2;
    }
    if (!expect_end(line, word, error)) return false;
    // Numbers run without gaps from 1 in each program: after format 2 only 3 is accepted.
    // parse_program clears in_format, which starts the count again.
    const long expected = parser.in_format ? parser.format().number + 1 : 1;
    if (number_given != expected) {
        return source_fault(line,
                            "format " + number(number_given) + " should be " + number(expected) +
                                ": the list of formats stops at the first missing number",
                            error);
    }
    ReportFormat format;
    format.program = parser.program;
    format.number = static_cast<uint8_t>(number_given);
    format.page_length = static_cast<uint8_t>(page);
    format.line_width = static_cast<uint8_t>(width);
    format.bottom_lines = static_cast<uint8_t>(bottom);
    format.title = title;
    // The format is added before in_format is set, because the flag promises that the last element
    // is the one being read.
    parser.formats->push_back(std::move(format));
    parser.in_format = true;
    parser.in_section = false;
    return true;
}

// "across OFFSET..." of a repeat section: ascending offsets, at most 27.
bool parse_across(const SourceLine& line, size_t first, const ReportFormat& format,
                  FormRecord* repeat, std::string* error) {
    // The caller has already matched the word before `first`, so the subtraction cannot wrap. With
    // nothing after "across" the count is 0 and is refused.
    const size_t count = line.words.size() - first;
    if (count == 0 || count > REPORT_MAX_REPEATS) {
        return source_fault(line, "across takes 1 to " + number(REPORT_MAX_REPEATS) + " offsets",
                            error);
    }
    // Starting at -1 lets the first offset be 0. Equal offsets are refused as well, since two
    // copies would print in the same place.
    long previous = -1;
    for (size_t i = 0; i < count; ++i) {
        long offset = 0;
        if (!source_number(line, first + i, 0, format.line_width - 1, &offset, error)) return false;
        if (offset <= previous) return source_fault(line, "the offsets across must ascend", error);
        (*repeat)[REPORT_REPEAT_OFFSETS + i] = static_cast<uint8_t>(offset);
        previous = offset;
    }
    (*repeat)[REPORT_REPEATS] = static_cast<uint8_t>(count);
    return true;
}

bool parse_section(const SourceLine& line, ReportParser& parser, std::string* error) {
    if (!parser.in_format) return source_fault(line, "a section belongs to a format", error);
    long number_given = 0, lines = 0;
    std::string type;
    if (!source_number(line, 1, 1, MAX_NUMBER, &number_given, error) ||
        !source_word(line, 2, "\"normal\" or \"repeat\"", &type, error) ||
        !expect_word(line, 3, "lines", error) ||
        !source_number(line, 4, 1, MAX_NUMBER, &lines, error)) {
        return false;
    }
    if (type != "normal" && type != "repeat") {
        return source_fault(line, "\"normal\" or \"repeat\" expected", error);
    }
    // A section stores its header as soon as it is read, so this search also finds sections that
    // have no items.
    for (const FormRecord& record : parser.format().records) {
        if (record[REPORT_SECTION] == number_given) {
            return source_fault(line, "section " + number(number_given) + " is given twice", error);
        }
    }
    // Built as a local draft and handed to the parser only at the end, when the whole line has
    // been accepted.
    SectionDraft section{static_cast<uint8_t>(number_given), static_cast<uint8_t>(lines), 0};
    FormRecord header = section_record(section, 0, REPORT_HEADER, 0);
    header[REPORT_SECTION_TYPE] = type == "repeat" ? SECTION_REPEAT : SECTION_NORMAL;
    header[REPORT_SECTION_LINES] = static_cast<uint8_t>(lines);
    parser.format().records.push_back(header);
    // Words 0 to 4 are the required part. Anything further must be the offsets across of a repeat
    // section, and the message here replaces the one from expect_word.
    if (line.words.size() > 5) {
        if (type != "repeat" || !expect_word(line, 5, "across", error)) {
            return source_fault(line, "only a repeat section has offsets across", error);
        }
        FormRecord repeat = section_record(section, 0, REPORT_REPEAT, 0);
        if (!parse_across(line, 6, parser.format(), &repeat, error)) return false;
        // The offsets ascend, so the last is the largest. "across 0 40 80" stores a count of 3,
        // and the element at index 2 gives 80.
        section.widest_offset = repeat[REPORT_REPEAT_OFFSETS + repeat[REPORT_REPEATS] - 1];
        parser.format().records.push_back(repeat);
    }
    parser.section = section;
    parser.in_section = true;
    return true;
}

// "LINE COLUMN" of an item: a line of the section, a column of the line.
bool item_position(const SourceLine& line, const ReportParser& parser, long* item_line,
                   long* column, std::string* error) {
    // An open section implies an open format, so the calls to format() below and in the item
    // routines need no check of their own.
    if (!parser.in_section) {
        return source_fault(line, "\"" + line.words[0] + "\" belongs to a section", error);
    }
    return source_number(line, 1, 1, parser.section.lines, item_line, error) &&
           source_number(line, 2, 1, parser.format().line_width, column, error);
}

// The item's last column must lie within the line width at every offset across.
bool ends_within_line(const SourceLine& line, const ReportParser& parser, long last_column,
                      std::string* error) {
    // Checking the widest offset covers the smaller ones. An item ending at column 39 with offsets
    // 0, 40 and 80 reaches 119, which fits a line width of 120 but not one of 118.
    const long end = last_column + parser.section.widest_offset;
    if (end <= parser.format().line_width) return true;
    return source_fault(line,
                        "the item ends at column " + number(end) + ", beyond the line width " +
                            number(parser.format().line_width),
                        error);
}

bool parse_text(const SourceLine& line, ReportParser& parser, std::string* error) {
    long item_line = 0, column = 0;
    std::string text;
    // The order matters: the end of the item is computed from the column and text that the earlier
    // steps read. Five characters from column 10 end at 10 + 5 - 1 = 14.
    if (!item_position(line, parser, &item_line, &column, error) ||
        !bounded_text(line, 3, "a text", 1, REPORT_TEXT_CHARS, &text, error) ||
        !expect_end(line, 4, error) ||
        !ends_within_line(line, parser, column + static_cast<long>(text.size()) - 1, error)) {
        return false;
    }
    FormRecord record = section_record(parser.section, item_line, REPORT_ITEM_TEXT, column);
    put_form_text(&record, REPORT_TEXT, text);
    parser.format().records.push_back(record);
    return true;
}

bool parse_rule(const SourceLine& line, ReportParser& parser, std::string* error) {
    long item_line = 0, column = 0, last = 0;
    std::string character;
    // The last column may equal the first, which gives a rule of one character. It is bounded by
    // the line width here, and ends_within_line then adds the offsets across.
    if (!item_position(line, parser, &item_line, &column, error) ||
        !expect_word(line, 3, "to", error) ||
        !source_number(line, 4, column, parser.format().line_width, &last, error) ||
        !source_word(line, 5, "the rule's character", &character, error) ||
        !expect_end(line, 6, error) || !ends_within_line(line, parser, last, error)) {
        return false;
    }
    if (character.size() != 1) return source_fault(line, "a rule repeats one character", error);
    FormRecord record = section_record(parser.section, item_line, REPORT_ITEM_RULE, column);
    record[REPORT_RULE_LAST] = static_cast<uint8_t>(last);
    record[REPORT_RULE_CHAR] = static_cast<uint8_t>(character[0]);
    parser.format().records.push_back(record);
    return true;
}

bool parse_report_field(const SourceLine& line, ReportParser& parser, std::string* error) {
    long item_line = 0, column = 0;
    if (!item_position(line, parser, &item_line, &column, error)) return false;
    // The record is made first because parse_field fills in the rest of it, including the width
    // that the check of the last column reads afterwards.
    FormRecord record = section_record(parser.section, item_line, REPORT_ITEM_FIELD, column);
    if (!parse_field(line, 3, FieldUse::report, parser.dictionary, &record, error) ||
        !ends_within_line(line, parser, column + record[FIELD_WIDTH] - 1, error)) {
        return false;
    }
    parser.format().records.push_back(record);
    return true;
}

// The first words a report source may use. A new statement needs its routine here and, to survive
// the way back, a matching case in the functions below.
constexpr FormStatement<ReportParser> REPORT_STATEMENTS[] = {
    {"program", parse_program}, {"format", parse_format}, {"section", parse_section},
    {"text", parse_text},       {"rule", parse_rule},     {"field", parse_report_field},
};

// ---- the way back ---------------------------------------------------------------------------

std::string item_head(const char* word, const FormRecord& record) {
    // Ends with a blank so that the caller can add the item's own words directly. Line and column
    // come first, as item_position expects.
    return std::string("    ") + word + " " + number(record[REPORT_LINE]) + " " +
           number(record[REPORT_COLUMN]) + " ";
}

std::string section_source(const ReportFormat& format, const FormRecord& header) {
    const bool repeat = header[REPORT_SECTION_TYPE] == SECTION_REPEAT;
    std::string text = "  section " + number(header[REPORT_SECTION]) +
                       (repeat ? " repeat" : " normal") + " lines " +
                       number(header[REPORT_SECTION_LINES]);
    // Looks for the repeat record by section number through the whole format, so it need not stand
    // directly after the header. A section without one gets no "across".
    for (const FormRecord& record : format.records) {
        if (record[REPORT_SECTION] != header[REPORT_SECTION] || record[REPORT_LINE] != 0 ||
            record[REPORT_KIND] != REPORT_REPEAT) {
            continue;
        }
        // The count is a byte that may come from a file, so it is held to the number of offsets a
        // record has room for.
        const int count = std::min<int>(record[REPORT_REPEATS], REPORT_MAX_REPEATS);
        text += " across";
        for (int i = 0; i < count; ++i) text += " " + number(record[REPORT_REPEAT_OFFSETS + i]);
    }
    return text + "\n";
}

std::string item_source(const FormRecord& record) {
    switch (record[REPORT_KIND]) {
    case REPORT_ITEM_TEXT:
        // The text takes up the rest of the record from REPORT_TEXT on, hence the length passed.
        return item_head("text", record) +
               source_quote(
                   stored_text(record.data(), REPORT_TEXT, FORM_RECORD_BYTES - REPORT_TEXT)) +
               "\n";
    case REPORT_ITEM_RULE:
        return item_head("rule", record) + "to " + number(record[REPORT_RULE_LAST]) + " " +
               source_quote(std::string(1, static_cast<char>(record[REPORT_RULE_CHAR]))) + "\n";
    case REPORT_ITEM_FIELD:
        return item_head("field", record) + field_source(record, FieldUse::report) + "\n";
    // A kind with no statement in the source form adds nothing to the text.
    default: return "";
    }
}

std::string format_source(const ReportFormat& format) {
    std::string text = "\nformat " + number(format.number) + " " + source_quote(format.title) +
                       " page " + number(format.page_length) + " width " +
                       number(format.line_width);
    // Left out when 0, which is also what parse_format assumes without the word.
    if (format.bottom_lines != 0) text += " bottom " + number(format.bottom_lines);
    text += "\n";
    for (const FormRecord& record : format.records) {
        if (record[REPORT_LINE] == 0 && record[REPORT_KIND] == REPORT_HEADER) {
            text += section_source(format, record);
        } else if (record[REPORT_LINE] != 0) {
            text += item_source(record);
        }
    }
    return text;
}

}  // namespace

bool parse_reports(const std::vector<SourceLine>& lines, const std::string& app,
                   const FormDictionary& dictionary, std::vector<ReportFormat>* formats,
                   std::string* error) {
    // `formats` is not cleared, because compile_form_file calls this once per source file and
    // collects the results in one list. The parser's state does start afresh, so each file needs
    // its own "program" line.
    ReportParser parser{.app = app, .dictionary = dictionary, .formats = formats};
    return parse_statements(lines, REPORT_STATEMENTS, parser, "report source", error);
}

std::string report_source_text(const std::string& app, const std::vector<ReportFormat>& formats) {
    std::string text;
    const ReportFormat* previous = nullptr;
    for (const ReportFormat& format : formats) {
        // A "program" line is written whenever the number changes from one format to the next. The
        // formats of a program must therefore stand together, or its line would appear twice and
        // parse_reports would refuse the text.
        if (previous == nullptr || previous->program != format.program) {
            if (previous != nullptr) text += "\n";
            text += "program " + app + " " + number(format.program) + "\n";
        }
        text += format_source(format);
        previous = &format;
    }
    return text;
}

namespace {

// The values follow the member order of FormFileKind: name, parse, source_text, write, read,
// damaged.
constexpr FormFileKind<ReportFormat> REPORT_FORMAT_FILE = {
    "report format file",     parse_reports,           report_source_text,
    write_report_format_file, read_report_format_file, REPORT_FILE_DAMAGED,
};

}  // namespace

bool compile_reports(const std::vector<std::string>& source_paths, const std::string& app,
                     const FormDictionary& dictionary, const std::string& format_file_path,
                     std::string* error) {
    // Formats end up in the order of `source_paths`, and the file is written only after the last
    // source has parsed.
    return compile_form_file(REPORT_FORMAT_FILE, source_paths, app, dictionary, format_file_path,
                             error);
}

bool decompile_reports(const std::string& format_file_path, const std::string& app,
                       std::string* source, std::string* error) {
    // `app` comes from the caller and goes into the "program" lines; it is not compared with
    // anything in the file.
    return decompile_form_file(REPORT_FORMAT_FILE, format_file_path, app, source, error);
}

}  // namespace kv
