#include "reports/report_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "files/message_file.h"
#include "files/report_format_file.h"
#include "platform/fake/fake_os.h"
#include "records/field_access.h"
#include "reports/report_output.h"
#include "screen/screen_format.h"
#include "system/memory.h"
#include "system/sys_service.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/data_fixture.h"
#include "tests/support/message_line.h"

namespace kv {
namespace {

using test::FieldDef;

// ---- stored records of a report format (bytes 2 to 5: section, line, kind, column) ------------

FormRecord at(uint8_t section, uint8_t line, uint8_t kind, uint8_t column) {
    FormRecord record{};
    record[REPORT_SECTION] = section;
    record[REPORT_LINE] = line;
    record[REPORT_KIND] = kind;
    record[REPORT_COLUMN] = column;
    return record;
}

FormRecord section(uint8_t number, char type, uint8_t lines) {
    FormRecord record = at(number, 0, REPORT_HEADER, 0);
    record[REPORT_SECTION_TYPE] = static_cast<uint8_t>(type);
    record[REPORT_SECTION_LINES] = lines;
    return record;
}

FormRecord across(uint8_t number, const std::vector<uint8_t>& offsets) {
    FormRecord record = at(number, 0, REPORT_REPEAT, 0);
    record[REPORT_REPEATS] = static_cast<uint8_t>(offsets.size());
    std::memcpy(&record[REPORT_REPEAT_OFFSETS], offsets.data(), offsets.size());
    return record;
}

// As much of the text as the record holds (26 bytes: a longer text has no NUL).
FormRecord text(uint8_t number, uint8_t line, uint8_t column, const std::string& t) {
    FormRecord record = at(number, line, REPORT_ITEM_TEXT, column);
    const size_t room = FORM_RECORD_BYTES - REPORT_TEXT;
    std::memcpy(&record[REPORT_TEXT], t.data(), std::min(t.size(), room));
    return record;
}

FormRecord rule(uint8_t number, uint8_t line, uint8_t column, uint8_t last, char c) {
    FormRecord record = at(number, line, REPORT_ITEM_RULE, column);
    record[REPORT_RULE_LAST] = last;
    record[REPORT_RULE_CHAR] = static_cast<uint8_t>(c);
    return record;
}

// A field item: bytes 8 to 35 of the screen field record (byte 22 the display mode).
FormRecord field(uint8_t number, uint8_t line, uint8_t column, FieldDef def) {
    FormRecord record = at(number, line, REPORT_ITEM_FIELD, column);
    const FormRecord screen = test::field(def);
    std::memcpy(&record[8], &screen[8], FORM_RECORD_BYTES - 8);
    return record;
}

ReportFormat format(uint8_t number, uint8_t width, std::vector<FormRecord> records,
                    const std::string& title = "Test") {
    ReportFormat f;
    f.program = test::TEST_PROGRAM;
    f.number = number;
    f.page_length = 60;
    f.line_width = width;
    f.title = title;
    f.records = std::move(records);
    return f;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// `text` placed at 1-based column `column` of a blank line of `width`.
std::string line_with(size_t width, std::initializer_list<std::pair<size_t, std::string>> parts) {
    std::string line = blanks(width);
    for (const auto& [column, part] : parts) line.replace(column - 1, part.size(), part);
    return line;
}

enum class Form { full, by_record };

class ReportFormatTest : public ::testing::Test, public test::FormFixture {
protected:
    ReportFormatTest() {
        std::vector<MessageEntry> messages;
        for (int number : {1, 5, 6, 12, 26, 34, 35, 42, 46, 52, 55, 56, 62, 72}) {
            messages.push_back({number, ' ', ' ', {"Message " + std::to_string(number)}});
        }
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), messages), 0);
        reset_report_control();
        print_settings() = PrintSettings{};
        repeat_column() = 0;
        print_settings().selected_format = 1;
    }
    ~ReportFormatTest() override {
        close_output_file();
        free_report_format();
        release_arena();
        reset_report_control();
        print_settings() = PrintSettings{};
    }

    std::string report_path() const { return dir.path("KVAR00PL.DAT"); }

    void write_formats(const std::vector<ReportFormat>& formats) {
        ASSERT_EQ(write_report_format_file(report_path(), formats), 0);
    }

    // Takes the whole arena except `blocks` free blocks of `room` bytes each, kept apart by blocks
    // in use: the format table of a small format fits none of them, while the variable area, the
    // entries and the map each fit one.
    void crowd_arena(uint16_t room, int blocks) {
        fill_arena();
        // The free blocks are laid out in the largest block taken, the rest of it taken again.
        auto by_size = [](const auto& a, const auto& b) { return a.second < b.second; };
        auto largest = std::max_element(crowd.begin(), crowd.end(), by_size);
        ASSERT_NE(largest, crowd.end());
        ASSERT_GT(largest->second, uint32_t(blocks) * (room + 12));
        mem_free(largest->first);
        crowd.erase(largest);
        std::vector<void*> kept;
        for (int i = 0; i < blocks; ++i) {
            kept.push_back(mem_alloc(room));
            crowd.push_back({mem_alloc(6), 6});
        }
        fill_arena();
        for (void* block : kept) mem_free(block);
    }
    void fill_arena() {
        for (uint32_t size = 0x8000; size > 0; size /= 2) {
            while (void* block = mem_alloc(static_cast<uint16_t>(size)))
                crowd.push_back({block, size});
        }
    }
    void release_arena() {
        for (const auto& [block, size] : crowd) mem_free(block);
        crowd.clear();
    }

    static Form loaded_form() {
        const ReportControl& control = report_control();
        return control.format_table == nullptr && control.format_handle >= 0 ? Form::by_record
                                                                               : Form::full;
    }

    // Frees the format and makes the arena ready for loading in the form asked for.
    void prepare(Form form) {
        free_report_format();
        release_arena();
        if (form == Form::by_record) crowd_arena(300, 4);
    }
    // Loads the selected format in the form asked for and checks that it is held in that form.
    void load_in(Form form) {
        prepare(form);
        ASSERT_EQ(load_report_format(), 0);
        ASSERT_EQ(loaded_form(), form);
    }

    // Messages shown since the last look.
    std::string new_messages() {
        const std::string& all = console.written();
        std::string part = all.substr(std::min(messages_seen, all.size()));
        messages_seen = all.size();
        ctx.message_pending = false;
        return part;
    }
    bool message_shown(int place, int number) {
        return test::shows_message(new_messages(), place, number);
    }
    bool any_message_shown() { return new_messages().find(":02.00:") != std::string::npos; }

    // Sends the printed lines to a file of the test's directory.
    void print_to_file() {
        close_output_file();
        output_path = dir.path("REPORT.TXT");
        std::ofstream(output_path, std::ios::trunc).close();
        std::snprintf(print_settings().output_file_name, sizeof print_settings().output_file_name,
                      "%s", output_path.c_str());
        report_control().device = DEVICE_FILE;
        report_control().output_handle = OUTPUT_FILE_SELECTED;
        print_settings().line_count = 0;
        begin_output();
    }

    // The lines printed to the file so far (the file is closed).
    std::vector<std::string> printed() {
        close_output_file();
        std::ifstream in(output_path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> lines;
        const std::string bytes = all.str();
        for (size_t start = 0; start < bytes.size();) {
            const size_t end = bytes.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(bytes.substr(start) + "<no line end>");
                break;
            }
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    void close_output_file() {
        flush_report_output();
        int16_t& handle = report_control().output_handle;
        if (handle >= 0 && handle != OUTPUT_FILE_SELECTED) svc_close(handle);
        if (handle >= 0) handle = OUTPUT_FILE_SELECTED;
    }

    std::string output_path;
    std::vector<std::pair<void*, uint32_t>> crowd;  // blocks taken, with their sizes
    size_t messages_seen = 0;
};

// ---- loading in both forms --------------------------------------------------------------------

// A page heading with the company name and page number, a detail section of three lines with
// items on line 2 only (a field of the data record and a signed amount shown twice), and a label
// section of three repeats across.
ReportFormat customer_list() {
    return format(1, 40,
                  {section(1, 'N', 2),
                   text(1, 1, 1, "CUSTOMERS OF"),
                   text(1, 1, 30, "PAGE"),
                   field(1, 1, 14, {.number = 1, .width = 10}),
                   field(1, 1, 35, {.number = 2, .width = 4, .type = 'D'}),
                   rule(1, 2, 1, 40, '-'),
                   section(2, 'N', 3),
                   field(2, 2, 1, {.number = 2, .source = 'D', .width = 8}),
                   field(2, 2, 12, {.number = 4, .width = 9, .type = 'D', .decimals = 2,
                                    .style = 'D'}),
                   field(2, 2, 24, {.number = 7, .width = 6}),
                   field(2, 2, 32, {.number = 4, .width = 9, .type = 'D', .decimals = 2,
                                    .style = 'D'}),
                   section(3, 'R', 1),
                   across(3, {0, 14, 27}),
                   field(3, 1, 2, {.number = 1, .width = 12})},
                  "Customers");
}

TEST_F(ReportFormatTest, FullAndRecordByRecordFormsPrintTheSame) {
    write_formats({customer_list()});
    const int16_t file = open_data_file({{1, 'T', 6}, {2, 'T', 8}});
    ASSERT_EQ(put_field(2, 2, "SMITH", file), 0);

    char company[16] = "ACME";
    double page = 3;
    double amount = -12.5;
    char code[8] = "AB";
    char label[16] = {};
    std::vector<std::string> results[2];
    for (Form form : {Form::full, Form::by_record}) {
        SCOPED_TRACE(form == Form::full ? "in full" : "record by record");
        load_in(form);
        EXPECT_EQ(print_settings().line_width, 40);
        EXPECT_EQ(print_settings().page_length, 60);
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 1, 1, company), 0);
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 1, 2, &page), 0);
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 2, 4, &amount), 0);
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 2, 7, code), 0);
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 3, 1, label), 0);

        print_to_file();
        EXPECT_EQ(print_section(1, 0, ITEM_NORMAL), 0);
        EXPECT_EQ(print_section(2, 0, ITEM_NORMAL), 0);
        for (const char* name : {"FIRST", "SECOND", "THIRD"}) {
            std::snprintf(label, sizeof label, "%s", name);
            EXPECT_EQ(print_section(3, 1, ITEM_NORMAL), 0);
        }
        results[static_cast<int>(form)] = printed();
        EXPECT_FALSE(any_message_shown());
    }
    // Under item mode "N" a signed amount shows negated: -12.50 prints without its minus.
    const std::vector<std::string> expected = {
        line_with(40, {{1, "CUSTOMERS OF"}, {14, "ACME      "}, {30, "PAGE"}, {35, "  3 "}}),
        std::string(40, '-'),
        blanks(40),
        line_with(40, {{1, "SMITH   "}, {12, "  12.50 "}, {24, "AB    "}, {32, "  12.50 "}}),
        blanks(40),
        line_with(40, {{2, "FIRST"}, {16, "SECOND"}, {29, "THIRD"}}),
    };
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

TEST_F(ReportFormatTest, AFormatTooLargeForTheArenaIsPrintedRecordByRecord) {
    // Sections 2 to 9 hold 230 one-character variables each: some 1850 records, more than one
    // block of the arena can hold.
    std::vector<FormRecord> records = {section(1, 'N', 1), text(1, 1, 1, "HEADING")};
    for (uint8_t s = 2; s <= 9; ++s) {
        records.push_back(section(s, 'N', 1));
        for (uint8_t v = 1; v <= 230; ++v)
            records.push_back(field(s, 1, v, {.number = v, .width = 1}));
    }
    write_formats({format(1, 240, records)});
    ASSERT_EQ(load_report_format(), 0);
    ASSERT_EQ(loaded_form(), Form::by_record);

    char first[2] = "A";
    char last[2] = "Z";
    ASSERT_EQ(bind_variable(VARIABLE_REPORT, 9, 1, first), 0);
    ASSERT_EQ(bind_variable(VARIABLE_REPORT, 9, 230, last), 0);
    print_to_file();
    print_section(1, 0, ITEM_NORMAL);
    print_section(9, 0, ITEM_NORMAL);
    print_section(8, 0, ITEM_NORMAL);
    EXPECT_EQ(printed(), (std::vector<std::string>{line_with(240, {{1, "HEADING"}}),
                                                   line_with(240, {{1, "A"}, {230, "Z"}}),
                                                   blanks(240)}));
}

TEST_F(ReportFormatTest, EachSectionHasOneSlotPerVariableNumber) {
    write_formats({format(1, 40,
                          {section(1, 'N', 1),
                           field(1, 1, 1, {.number = 4, .width = 5}),
                           field(1, 1, 10, {.number = 7, .width = 5}),
                           field(1, 1, 20, {.number = 4, .width = 5}),
                           section(2, 'N', 1),
                           field(2, 1, 1,
                                 {.number = 4, .width = 5, .type = 'I', .rounding = 'U'})})});
    for (Form form : {Form::full, Form::by_record}) {
        SCOPED_TRACE(form == Form::full ? "in full" : "record by record");
        load_in(form);
        uint8_t* area = report_control().variable_area;
        EXPECT_EQ(variable_buffer(VARIABLE_REPORT, 1, 4), area);
        EXPECT_EQ(variable_buffer(VARIABLE_REPORT, 1, 7), area + 8);
        EXPECT_EQ(variable_buffer(VARIABLE_REPORT, 2, 4), area + 16);

        // Binding variable 4 of section 1 serves both its fields; section 2's keeps its slot.
        char shared[8] = "XY";
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 1, 4, shared), 0);
        std::memcpy(area + 8, "Q", 2);
        print_to_file();
        print_section(1, 0, ITEM_NORMAL);
        print_section(2, 0, ITEM_NORMAL);
        EXPECT_EQ(printed(), (std::vector<std::string>{
                                 line_with(40, {{1, "XY   "}, {10, "Q    "}, {20, "XY   "}}),
                                 line_with(40, {{1, "   0 "}})}));

        const bool full = form == Form::full;
        EXPECT_EQ(find_report_variable(1, 9), nullptr);
        EXPECT_TRUE(full ? message_shown(PLACE_BIND_VARIABLE, MSG_NO_VARIABLE)
                         : message_shown(PLACE_VARIABLE_ENTRY, MSG_NO_ENTRY_VARIABLE));
        EXPECT_EQ(find_report_variable(5, 4), nullptr);
        EXPECT_TRUE(full ? message_shown(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD)
                         : message_shown(PLACE_VARIABLE_ENTRY, MSG_NO_SECTION));
    }
    // The entries of the record-by-record form, in order, then the end entry.
    const uint8_t* entry = report_control().variable_entries;
    const std::vector<std::vector<uint8_t>> entries = {
        {'V', 1, 0, 4, 5, 0, 'S'}, {'V', 1, 0, 7, 5, 0, 'S'}, {'V', 2, 0, 4, 5, 0, 'U'}};
    for (const std::vector<uint8_t>& want : entries) {
        const std::vector<uint8_t> got = {entry[0], entry[1], entry[2], entry[3],
                                          entry[8], entry[9], entry[10]};
        EXPECT_EQ(got, want);
        entry += VARIABLE_ENTRY_BYTES;
    }
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + VARIABLE_ENTRY_BYTES),
              std::vector<uint8_t>(VARIABLE_ENTRY_BYTES, 0xFF));

    EXPECT_EQ(free_report_format(), 0);
    EXPECT_TRUE(report_control_cleared());
    EXPECT_EQ(find_report_variable(1, 4), nullptr);
    EXPECT_TRUE(message_shown(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD));
}

// ---- section printing -------------------------------------------------------------------------

TEST_F(ReportFormatTest, ItemsArePlacedByColumnWithinTheLineWidth) {
    struct Case {
        const char* what;
        std::vector<FormRecord> items;  // on line 1 of section 1
        char mode;
        std::string line;  // of width 30
    };
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    const FieldDef name{.number = 1, .width = 8};
    const Case cases[] = {
        {"a text at its column", {text(1, 1, 5, "ABC")}, 'N', line_with(30, {{5, "ABC"}})},
        {"at most 24 characters of a text", {text(1, 1, 1, thirty)}, 'N',
         line_with(30, {{1, thirty.substr(0, 24)}})},
        {"a text cut at the line width", {text(1, 1, 28, "ABCDEF")}, 'N',
         line_with(30, {{28, "ABC"}})},
        {"a text starting past the line width", {text(1, 1, 31, "ABC")}, 'N', blanks(30)},
        {"column 0 is no column", {text(1, 1, 0, "ABC")}, 'N', blanks(30)},
        {"a later item overwrites only its own characters",
         {text(1, 1, 1, "AAAAAA"), text(1, 1, 3, "BB")}, 'N', line_with(30, {{1, "AABBAA"}})},
        {"a rule", {rule(1, 1, 5, 8, '=')}, 'N', line_with(30, {{5, "===="}})},
        {"a rule cut at the line width", {rule(1, 1, 25, 200, '*')}, 'N',
         line_with(30, {{25, "******"}})},
        {"a rule ending before its column", {rule(1, 1, 9, 8, '*')}, 'N', blanks(30)},
        {"a field over its width", {field(1, 1, 3, name)}, 'N',
         line_with(30, {{3, "HELLO   "}})},
        {"a field cut at the line width", {field(1, 1, 27, name)}, 'N',
         line_with(30, {{27, "HELL"}})},
        {"a field sample", {field(1, 1, 3, name)}, ITEM_SAMPLE,
         line_with(30, {{3, "XXXXXXXX"}})},
        {"lines only", {text(1, 1, 1, "ABC"), field(1, 1, 5, name)}, ITEM_LINES_ONLY, blanks(30)},
        {"an unknown kind", {at(1, 1, 9, 1)}, 'N', blanks(30)},
    };
    char hello[16] = "HELLO";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FormRecord> records = {section(1, 'N', 1)};
        records.insert(records.end(), c.items.begin(), c.items.end());
        write_formats({format(1, 30, records)});
        ASSERT_EQ(load_report_format(), 0);
        bind_variable(VARIABLE_REPORT, 1, 1, hello);
        print_to_file();
        print_section(1, 0, c.mode);
        EXPECT_EQ(printed(), std::vector<std::string>{c.line});
    }
}

TEST_F(ReportFormatTest, NormalSectionsPrintAllTheirLines) {
    write_formats({format(1, 20,
                          {section(1, 'N', 4), text(1, 1, 1, "ONE"), text(1, 3, 2, "THREE"),
                           text(1, 3, 10, "AGAIN"), section(2, 'N', 2), section(3, 'N', 1),
                           text(3, 1, 1, "3"), section(4, 'X', 1), text(4, 1, 1, "4"),
                           section(255, 'N', 1), text(255, 1, 1, "LAST")})});
    ASSERT_EQ(load_report_format(), 0);
    print_to_file();
    print_section(255, 0, ITEM_NORMAL);  // the last section number is no end of the table
    print_section(1, 0, ITEM_NORMAL);
    print_section(2, 0, ITEM_NORMAL);  // no items: nothing printed
    print_section(4, 0, ITEM_NORMAL);  // an unknown type prints nothing
    print_section(6, 0, ITEM_NORMAL);  // no such section
    print_section(-3, 0, ITEM_NORMAL);
    EXPECT_EQ(print_settings().section_check, 0) << "a negative section is printed unchecked";
    print_section(3, 0, ITEM_EMPTY_LINE);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{line_with(20, {{1, "LAST"}}), line_with(20, {{1, "ONE"}}),
                                        blanks(20),
                                        line_with(20, {{2, "THREE"}, {10, "AGAIN"}}), blanks(20),
                                        line_with(20, {{1, "3"}}), blanks(20)}));
    print_to_file();
    print_section(3, 0, ITEM_NORMAL);
    EXPECT_EQ(print_settings().section_check, 1);
}

TEST_F(ReportFormatTest, RepeatSectionsFillOneRepeatPerCall) {
    write_formats({format(1, 80,
                          {section(1, 'R', 2), across(1, {0, 27, 54}),
                           field(1, 1, 1, {.number = 1, .width = 10}), text(1, 2, 3, "--"),
                           section(2, 'R', 1), field(2, 1, 1, {.number = 1, .width = 3}),
                           section(3, 'R', 1), at(3, 0, REPORT_REPEAT, 0),
                           text(3, 1, 1, "#")})});
    char name[16] = {};
    for (Form form : {Form::full, Form::by_record}) {
        SCOPED_TRACE(form == Form::full ? "in full" : "record by record");
        load_in(form);
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 1, 1, name), 0);
        SectionInfo info;
        ASSERT_EQ(section_info(1, &info), 0);
        EXPECT_EQ(info.repeats, 3);
        EXPECT_EQ(info.section_lines, 2);

        print_to_file();
        for (const char* each : {"ALPHA", "BRAVO"}) {
            std::snprintf(name, sizeof name, "%s", each);
            print_section(1, 1, ITEM_NORMAL);
        }
        EXPECT_EQ(print_settings().line_count, 0) << "the line waits for its third repeat";
        std::snprintf(name, sizeof name, "CHARLIE");
        print_section(1, 1, ITEM_NORMAL);
        for (int i = 0; i < 3; ++i) print_section(1, 2, ITEM_NORMAL);
        // An empty place advances without placing anything; samples fill the fields with X.
        print_section(1, 1, ITEM_NORMAL);
        print_section(1, 1, ITEM_LINES_ONLY);
        print_section(1, 1, ITEM_SAMPLE);
        // Without a repeat record a repeat section prints at each call; a count of 0 counts as 1.
        print_section(2, 1, ITEM_NORMAL);
        print_section(3, 1, ITEM_NORMAL);
        EXPECT_EQ(printed(),
                  (std::vector<std::string>{
                      line_with(80, {{1, "ALPHA     "}, {28, "BRAVO     "}, {55, "CHARLIE   "}}),
                      line_with(80, {{3, "--"}, {30, "--"}, {57, "--"}}),
                      line_with(80, {{1, "CHARLIE   "}, {55, "XXXXXXXXXX"}}),
                      blanks(80),
                      line_with(80, {{1, "#"}})}));
    }
}

TEST_F(ReportFormatTest, RepeatCountsBeyondTheRecordAreHeldToItsOffsets) {
    FormRecord wide = across(1, std::vector<uint8_t>(27, 0));
    wide[REPORT_REPEATS] = 200;
    write_formats({format(1, 10, {section(1, 'R', 1), wide, text(1, 1, 1, "*")})});
    ASSERT_EQ(load_report_format(), 0);
    print_to_file();
    for (int i = 0; i < 27; ++i) print_section(1, 1, ITEM_NORMAL);
    EXPECT_EQ(printed(), std::vector<std::string>{line_with(10, {{1, "*"}})});
}

// The page control of a report program: a section that does not fit on the rest of the page
// starts a new page, whose heading is printed first.
void print_with_heading(int section_number, double& page) {
    SectionInfo info;
    ASSERT_EQ(section_info(section_number, &info), 0);
    if (page == 0 || info.lines_available < info.line_count + info.section_lines) {
        if (page > 0) end_page();
        ++page;
        print_section(1, 0, ITEM_NORMAL);
    }
    print_section(section_number, 0, ITEM_NORMAL);
}

TEST_F(ReportFormatTest, SectionsAreNeverSplitAcrossPages) {
    ReportFormat f = format(1, 12,
                            {section(1, 'N', 2), text(1, 1, 1, "PAGE"),
                             field(1, 1, 6, {.number = 1, .width = 2, .type = 'D'}),
                             rule(1, 2, 1, 12, '='), section(2, 'N', 3), text(2, 1, 1, "DETAIL"),
                             field(2, 1, 8, {.number = 1, .width = 2, .type = 'D'}),
                             text(2, 3, 1, "END")});
    f.page_length = 9;
    f.bottom_lines = 1;
    write_formats({f});
    ASSERT_EQ(load_report_format(), 0);
    SectionInfo info;
    ASSERT_EQ(section_info(2, &info), 0);
    EXPECT_EQ(info.lines_available, 8);
    EXPECT_EQ(info.section_lines, 3);
    EXPECT_EQ(info.repeats, 0);
    EXPECT_EQ(section_info(7, &info), MSG_NO_SECTION);
    EXPECT_TRUE(message_shown(PLACE_SECTION_INFO, MSG_NO_SECTION));

    double page = 0;
    double detail = 0;
    ASSERT_EQ(bind_variable(VARIABLE_REPORT, 1, 1, &page), 0);
    ASSERT_EQ(bind_variable(VARIABLE_REPORT, 2, 1, &detail), 0);
    print_to_file();
    for (detail = 1; detail <= 4; ++detail) print_with_heading(2, page);
    const std::string heading_rule(12, '=');
    auto detail_lines = [](const char* n) {
        return std::vector<std::string>{line_with(12, {{1, "DETAIL"}, {8, n}}), blanks(12),
                                        line_with(12, {{1, "END"}})};
    };
    std::vector<std::string> expected = {line_with(12, {{1, "PAGE"}, {6, "1 "}}), heading_rule};
    for (const char* n : {"1 ", "2 "}) {
        const std::vector<std::string> lines = detail_lines(n);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    expected.push_back(blanks(12));  // the rest of page 1: the bottom line
    expected.push_back(line_with(12, {{1, "PAGE"}, {6, "2 "}}));
    expected.push_back(heading_rule);
    for (const char* n : {"3 ", "4 "}) {
        const std::vector<std::string> lines = detail_lines(n);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(printed(), expected);
}

// ---- choosing a format ------------------------------------------------------------------------

// The list group (two lines: rows 5 and 6) and the entry group of a report program's screen.
std::vector<FormRecord> selection_forms() {
    std::vector<FormRecord> records = {
        test::group_header(2, 5, 0, 6, 40),
        test::field({.group = 2, .row = 5, .col = 2, .number = 1, .width = 3, .type = 'I',
                     .entry_class = ' ', .repeats = true}),
        test::field({.group = 2, .row = 5, .col = 7, .number = 2, .width = 15,
                     .entry_class = ' '}),
    };
    test::append(records, test::repeat_positions(2, 5, 2, {{6, 2}}));
    records.push_back(test::group_header(3, 10, 0, 10, 40));
    records.push_back(test::field({.group = 3, .row = 10, .col = 20, .number = 1, .width = 3}));
    return records;
}

class FormatSelectionTest : public ReportFormatTest {
protected:
    FormatSelectionTest() { load(selection_forms()); }

    void write_titles(const std::vector<std::pair<uint8_t, std::string>>& titles) {
        std::vector<ReportFormat> formats;
        for (const auto& [number, title] : titles)
            formats.push_back(format(number, 40, {section(1, 'N', 1)}, title));
        write_formats(formats);
    }
    // Row r of the list, from its first column, as the user saw it when giving answer i.
    std::string listed(size_t answer, int r) {
        return test::ConsoleScreen::from(console.at_answer(answer).at(r), 2);
    }
};

TEST_F(FormatSelectionTest, OnlyNumbersListedMayBeChosen) {
    write_titles({{1, "Customers"}, {2, "Labels"}, {4, "Fourth"}});
    console.answer("3\r");
    console.answer("4\r");
    console.answer("0\r");
    console.answer("2\r");
    int16_t position = -1;
    EXPECT_EQ(select_report_format(&position), 0);
    EXPECT_EQ(print_settings().selected_format, 2);
    EXPECT_EQ(report_control().format_handle, -1) << "the format file is closed again";
    EXPECT_EQ(position, 2);
    // Each refusal showed message 62; the entry started at the lowest number listed.
    const std::string& all = console.written();
    size_t refusals = 0;
    for (size_t at = all.find(":82/62 -"); at != std::string::npos;
         at = all.find(":82/62 -", at + 1)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 3u);
    EXPECT_EQ(listed(0, 5), " 1   Customers");
    EXPECT_EQ(listed(0, 6), " 2   Labels");
    EXPECT_EQ(test::ConsoleScreen::from(console.at_answer(0).at(10), 20), "1__")
        << "the entry starts at the lowest number listed";
}

TEST_F(FormatSelectionTest, RListsTheNextPageAndStartsAgainAfterTheLast) {
    write_titles({{1, "One"}, {2, "Two"}, {3, "Three"}});
    console.answer("R\r");
    console.answer("R\r");
    console.answer("\t");
    int16_t position = -1;
    EXPECT_EQ(select_report_format(&position), 45);
    EXPECT_EQ(report_control().format_handle, -1);

    EXPECT_EQ(listed(0, 5), " 1   One");
    EXPECT_EQ(listed(0, 6), " 2   Two");
    EXPECT_EQ(listed(1, 5), " 3   Three");
    EXPECT_EQ(listed(1, 6), "") << "the list ended at 3";
    EXPECT_EQ(listed(2, 5), " 1   One");
    EXPECT_EQ(listed(2, 6), " 2   Two");
    EXPECT_EQ(position, 2);
}

TEST_F(FormatSelectionTest, TitlesComeFromTheCompanyFileBeforeTheApplicationFile) {
    char title[REPORT_TITLE_BYTES];
    EXPECT_EQ(format_title("KVAR", "01", 1, title), 1) << "neither file exists";
    EXPECT_TRUE(message_shown(PLACE_FORMAT_TITLE, 1));

    write_titles({{1, "Everyone"}});
    EXPECT_EQ(format_title("KVAR", "01", 1, title), 0);
    EXPECT_STREQ(title, "Everyone");
    ASSERT_EQ(write_report_format_file(dir.path("KVAR01PL.DAT"),
                                       {format(1, 40, {section(1, 'N', 1)}, "Company one")}),
              0);
    EXPECT_EQ(format_title("KVAR", "01", 1, title), 0);
    EXPECT_STREQ(title, "Company one");
    EXPECT_EQ(format_title("KVAR", "02", 1, title), 0);
    EXPECT_STREQ(title, "Everyone");
    for (int missing : {0, 2, 256}) {
        EXPECT_EQ(format_title("KVAR", "01", missing, title), MSG_NO_FORMAT) << missing;
        EXPECT_STREQ(title, "");
    }
    EXPECT_FALSE(any_message_shown());
}

TEST_F(FormatSelectionTest, ListCapacityCountsTheGroupsRepeats) {
    int16_t count = -1;
    EXPECT_EQ(list_capacity(2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list_capacity(3, &count), 0);
    EXPECT_EQ(count, 0) << "a group without repeats";
    EXPECT_EQ(list_capacity(8, &count), MSG_NO_GROUP_FIELD);
    EXPECT_TRUE(message_shown(PLACE_LIST_CAPACITY, MSG_NO_GROUP_FIELD));
}

// ---- failures --------------------------------------------------------------------------------

TEST_F(ReportFormatTest, LoadingWithoutAFormatIsRefused) {
    EXPECT_EQ(load_report_format(), 1);
    EXPECT_TRUE(message_shown(PLACE_LOAD_REPORT, 1));
    EXPECT_TRUE(report_control_cleared());

    write_formats({customer_list()});
    for (uint8_t selected : {0, 9}) {
        print_settings().selected_format = selected;
        EXPECT_EQ(load_report_format(), MSG_NO_FORMAT);
        EXPECT_TRUE(message_shown(PLACE_LOAD_REPORT, MSG_NO_FORMAT));
        EXPECT_TRUE(report_control_cleared());
    }
    ReportFormatRecord record;
    EXPECT_EQ(read_section_record(SECTION_FIRST, 1, &record), MSG_NO_SECTION);
    EXPECT_EQ(read_section_record(SECTION_NEXT, 1, &record), 5);
    EXPECT_EQ(read_section_record(SECTION_REPEATS, 1, &record), 5);
    print_to_file();
    EXPECT_EQ(print_section(1, 0, ITEM_NORMAL), 0);
    EXPECT_EQ(printed(), std::vector<std::string>{});
}

TEST_F(ReportFormatTest, DamagedFormatFilesGiveAResultCodeAndAMessage) {
    // Format 1 is records 1 to 15 (its header record 1), format 2 records 16 and 17.
    const long header = 1 * FORM_RECORD_BYTES;
    struct Case {
        const char* what;
        long offset;
        std::vector<uint8_t> bytes;
        int16_t full;       // result in full
        int16_t by_record;  // result when read record by record
    };
    const Case cases[] = {
        {"a record count beyond the file", header + REPORT_RECORD_COUNT, {0x01, 0x00}, 34, 34},
        {"a record count of 0", header + REPORT_RECORD_COUNT, {0, 0}, 34, 34},
        {"a count reaching into the next format", header + REPORT_RECORD_COUNT, {0, 16}, 34, 0},
        {"more variable slots than records", header + REPORT_VARIABLE_SLOTS, {0x7F, 0xFF}, 34, 34},
        {"fewer variable slots than variables", header + REPORT_VARIABLE_SLOTS, {0, 2}, 34, 34},
        {"a line wider than the line buffer", header + REPORT_LINE_WIDTH, {250}, 34, 34},
        {"more records in the file header than in the file", 12, {0, 0, 0x10, 0}, 5, 5},
    };
    for (const Case& c : cases) {
        for (Form form : {Form::full, Form::by_record}) {
            SCOPED_TRACE(std::string(c.what) + (form == Form::full ? ", in full" : ", by record"));
            prepare(form);
            write_formats({customer_list(), format(2, 40, {section(1, 'N', 1)})});
            test::DataFixture::patch(report_path(), c.offset, c.bytes);
            const int16_t expected = form == Form::full ? c.full : c.by_record;
            EXPECT_EQ(load_report_format(), expected);
            if (expected != 0) {
                EXPECT_TRUE(message_shown(PLACE_LOAD_REPORT, expected));
                EXPECT_TRUE(report_control_cleared());
                ReportFormatRecord record;
                EXPECT_EQ(read_section_record(SECTION_FIRST, 1, &record), MSG_NO_SECTION);
            }
        }
    }
}

TEST_F(ReportFormatTest, ReadFailuresAreShownAndReleaseTheFormat) {
    write_formats({customer_list()});
    for (Form form : {Form::full, Form::by_record}) {
        SCOPED_TRACE(form == Form::full ? "in full" : "record by record");
        const int before = console.calls(FakeOs::Call::read);
        load_in(form);
        const int reads = console.calls(FakeOs::Call::read) - before;
        // The last read of loading: the table (in full) or the format's last record.
        prepare(form);
        console.fail_call(FakeOs::Call::read, reads, EACCES);
        const int16_t status = load_report_format();
        console.clear_faults();
        EXPECT_NE(status, 0);
        EXPECT_TRUE(message_shown(PLACE_LOAD_REPORT, status));
        EXPECT_TRUE(report_control_cleared());
    }
    // Printing record by record reads the file: a failure there is shown at place 66.
    load_in(Form::by_record);
    print_to_file();
    console.fail_call(FakeOs::Call::read, 1, EACCES);
    EXPECT_EQ(print_section(1, 0, ITEM_NORMAL), 0);
    console.clear_faults();
    EXPECT_TRUE(message_shown(PLACE_SECTION_READ, RC_LOCKED));
    EXPECT_EQ(printed(), std::vector<std::string>{});
}

TEST_F(ReportFormatTest, AnArenaWithoutRoomForTheVariablesEndsTheProgram) {
    write_formats({customer_list()});
    crowd_arena(6, 1);
    EXPECT_THROW(load_report_format(), ProcessExit);
    EXPECT_NE(console.written().find(":62/26R Out Of Memory"), std::string::npos);
}

}  // namespace
}  // namespace kv
