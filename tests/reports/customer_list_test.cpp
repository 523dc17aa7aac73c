// The report program pattern under the platform fake: names turned first name first, the range
// keys and the index walk with the selection test on a small customer file, page control with
// heading sections, labels side by side (also wider than the label table), and the alignment
// check on a printer.
#include "reports/report_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "files/message_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_format.h"
#include "reports/report_output.h"
#include "screen/screen_format.h"
#include "sources/report_source.h"
#include "system/sys_service.h"
#include "tests/support/console_screen.h"
#include "tests/support/file_contents.h"
#include "tests/support/kvutil_fixture.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::TempDir;
namespace k = test::keys;

std::string file_text(const std::string& path) {
    const std::vector<uint8_t> bytes = test::file_contents(path);
    return {bytes.begin(), bytes.end()};
}

// The printed lines, each without its "\r\n" and its trailing blanks.
std::vector<std::string> printed_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// --- names ---------------------------------------------------------------------------------------

struct NameCase {
    std::string stored;  // may hold a NUL
    int length;
    std::string shown;
};

TEST(NameOrder, LastCommaFirstBecomesFirstBlankLastPaddedToTheLength) {
    const NameCase cases[] = {
        {"SMITH,JOHN", 10, "JOHN SMITH"},
        {"SMITH,JOHN          ", 20, "JOHN SMITH          "},
        {"DOE, JOHN ", 10, " JOHN DOE "},      // the blank after the comma stays
        {"SMITH JOHN", 10, "SMITH JOHN"},      // no comma
        {"SMITH ,JOHN", 11, "SMITH ,JOHN"},    // a blank before the comma
        {",JOHN", 5, ",JOHN"},                 // nothing before the comma
        {"A,B", 3, "B A"},
        {"A,B", 2, "A,B"},                     // too short to be turned
        {std::string("JONES\0X,Y  ", 11), 11, std::string("JONES\0X,Y  ", 11)},  // ends at NUL
        {std::string("AB,C\0   ", 8), 8, "C AB    "},  // the NUL's place is padded
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.stored);
        char text[96] = {};
        std::memcpy(text, c.stored.data(), c.stored.size());
        name_order(text, c.length);
        EXPECT_EQ(std::string(text, c.shown.size()), c.shown);
    }
}

TEST(NameOrder, NothingIsWrittenAtOrBeyondTheLength) {
    char text[12];
    std::memcpy(text, "SMITH,JO#!!", 12);
    name_order(text, 8);
    EXPECT_EQ(std::string(text, 11), "JO SMITH#!!");

    char long_text[90];
    std::memset(long_text, 'A', sizeof long_text);
    long_text[40] = ',';
    const std::string before(long_text, sizeof long_text);
    name_order(long_text, 81);
    EXPECT_EQ(std::string(long_text, sizeof long_text), before) << "beyond 80 nothing is done";
}

// --- range keys and the index walk ------------------------------------------------------------

constexpr const char* CUSTOMER_DICTIONARY = R"(
application KVAR
file 1 "Customers" data length 80 path 1 capacity 20
  index 2 P
  index 3 S
  index 4 S
  index 5 S
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 18 number T 6 P
    field 19 name T 30 S
    field 25 telephone T 16 S
    field 26 territory T 8 S
file 2 "By number" index length 128 path 1 capacity 30 keys 4 height 8
  key 18
file 3 "By name" index length 200 path 1 capacity 30 keys 4 height 8
  key 19
file 4 "By telephone" index length 128 path 1 capacity 30 keys 4 height 8
  key 25
file 5 "By territory" index length 128 path 1 capacity 30 keys 4 height 8
  key 26
)";

struct Ranges {
    char from_number[7] = "      ";
    char to_number[7] = "zzzzzz";
    char from_name[31] = "";
    char to_name[31] = "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
    char from_telephone[17] = "";
    char to_telephone[17] = "zzzzzzzzzzzzzzzz";
    char from_territory[9] = "";
    char to_territory[9] = "zzzzzzzz";

    std::vector<RangeField> fields() const {
        return {{18, from_number, to_number},
                {19, from_name, to_name},
                {25, from_telephone, to_telephone},
                {26, from_territory, to_territory}};
    }
};

class IndexWalk : public ::testing::Test {
protected:
    test::CompanyFixture company{CUSTOMER_DICTIONARY};
    int16_t customers = -1;
    int16_t indexes[4] = {-1, -1, -1, -1};

    IndexWalk() {
        OpenRequest files[] = {{1, OPEN_HEADER_ONLY, 0, &customers},
                               {2, OPEN_HEADER_ONLY, 0, &indexes[0]},
                               {3, OPEN_HEADER_ONLY, 0, &indexes[1]},
                               {4, OPEN_HEADER_ONLY, 0, &indexes[2]},
                               {5, OPEN_HEADER_ONLY, 0, &indexes[3]},
                               {0, 0, 0, nullptr}};
        EXPECT_EQ(open_files("KVAR", "01", files), 0);
        // Records 1 to 4, added out of every order.
        add("C00030", "SMITH,JOHN", "555-0300", "EAST");
        add("C00010", "YOUNG,AMY", "555-0100", "WEST");
        add("C00040", "ADAMS,ANN", "555-0400", "EAST");
        add("C00020", "BAKER,BOB", "555-0200", "NORTH");
    }

    void add(const char* number, const char* name, const char* telephone, const char* territory) {
        clear_record_buffer(RECORD_DATA, customers);
        put_field(RECORD_DATA, 18, number, customers);
        put_field(RECORD_DATA, 19, name, customers);
        put_field(RECORD_DATA, 25, telephone, customers);
        put_field(RECORD_DATA, 26, territory, customers);
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_DATA, &record, customers, OP_ADD), 0);
    }

    // The records the walk of index `order` (1-4) gives, and of them those in the selection.
    void walk(int order, const Ranges& ranges, std::vector<int32_t>* walked,
              std::vector<int32_t>* selected) {
        const std::vector<RangeField> fields = ranges.fields();
        IndexRange range;
        ASSERT_EQ(build_range_keys(&range, customers, indexes[order - 1], fields), 0);
        for (int32_t record; (record = next_in_range(&range)) > 0;) {
            walked->push_back(record);
            ASSERT_EQ(record_op(RECORD_DATA, &record, customers, OP_GET), 0);
            if (in_selection(fields, customers)) selected->push_back(record);
        }
    }
};

struct WalkCase {
    const char* what;
    int order;
    Ranges ranges;
    std::vector<int32_t> walked;
    std::vector<int32_t> selected;
};

Ranges numbers(const char* from, const char* to) {
    Ranges ranges;
    std::snprintf(ranges.from_number, sizeof ranges.from_number, "%s", from);
    std::snprintf(ranges.to_number, sizeof ranges.to_number, "%s", to);
    return ranges;
}

Ranges names_within_numbers(const char* from, const char* to) {
    Ranges ranges = numbers("C00020", "C00040");
    std::snprintf(ranges.from_name, sizeof ranges.from_name, "%s", from);
    std::snprintf(ranges.to_name, sizeof ranges.to_name, "%s", to);
    return ranges;
}

TEST_F(IndexWalk, EachOrderWalksItsIndexBetweenTheKeysAndTheSelectionHoldsAllRanges) {
    // As the selection screen leaves them: padded to the width.
    Ranges territories;
    std::snprintf(territories.from_territory, sizeof territories.from_territory, "EAST    ");
    std::snprintf(territories.to_territory, sizeof territories.to_territory, "EAST    ");
    const WalkCase cases[] = {
        {"every customer by number", 1, Ranges{}, {2, 4, 1, 3}, {2, 4, 1, 3}},
        {"every customer by name", 2, Ranges{}, {3, 4, 1, 2}, {3, 4, 1, 2}},
        {"by telephone", 3, Ranges{}, {2, 4, 1, 3}, {2, 4, 1, 3}},
        {"both bounds of the number range belong to it", 1, numbers("C00020", "C00030"), {4, 1},
         {4, 1}},
        {"a to-text shorter than the number ends before the longer numbers", 1,
         numbers("", "C0003"), {2, 4}, {2, 4}},
        // By number the walk passes SMITH (C00030), whose name lies beyond the names.
        {"a name outside its range inside the number range", 1,
         names_within_numbers("A", "BZ"), {4, 1, 3}, {4, 3}},
        {"the territory index walks only its own range", 4, territories, {1, 3}, {1, 3}},
        {"a territory range by number is only a selection", 1, territories, {2, 4, 1, 3}, {1, 3}},
        {"an empty range", 1, numbers("C00050", "zzzzzz"), {}, {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> walked, selected;
        walk(c.order, c.ranges, &walked, &selected);
        EXPECT_EQ(walked, c.walked);
        EXPECT_EQ(selected, c.selected);
    }
}

TEST_F(IndexWalk, ADamagedIndexEndsTheWalkWithItsFailureAndMessage) {
    IndexHeader header;
    ASSERT_EQ(read_index_header(&header, indexes[0]), 0);
    header.damaged = INDEX_DAMAGED;
    ASSERT_EQ(write_index_header(header, indexes[0]), 0);
    IndexRange range;
    const Ranges ranges;
    ASSERT_EQ(build_range_keys(&range, customers, indexes[0], ranges.fields()), 0);
    ctx.message_pending = false;
    company.fx.fake.type_keys("\r");
    EXPECT_EQ(next_in_range(&range), -RC_INDEX_DAMAGED) << "an error, not the end of the index";
    EXPECT_TRUE(company.fx.message_shown(PLACE_INDEX_WALK, RC_INDEX_DAMAGED));
}

TEST_F(IndexWalk, TheRecordNumberWalkPassesFreeSlotsAndStopsAtTheCapacity) {
    int32_t freed = 2;
    ASSERT_EQ(record_op(RECORD_DATA, &freed, customers, OP_DELETE), 0);
    const struct {
        int32_t from;
        int32_t to;
        std::vector<int32_t> walked;
    } cases[] = {
        {1, 32767, {1, 3, 4}}, {0, 3, {1, 3}}, {2, 2, {}}, {4, 4, {4}}, {5, 32767, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        RecordWalk walk;
        ASSERT_EQ(start_record_walk(&walk, customers, c.from, c.to), 0);
        std::vector<int32_t> walked;
        int32_t record;
        while ((record = next_record_in_use(&walk)) > 0) walked.push_back(record);
        EXPECT_EQ(walked, c.walked);
        EXPECT_EQ(record, 0) << "the end of the walk, not a failure past the capacity";
    }
}

// --- pages, labels and the alignment check ----------------------------------------------------

std::string across(int first, int step, int count) {
    std::string offsets;
    for (int i = 0; i < count; ++i) offsets += " " + std::to_string(first + step * i);
    return offsets;
}

// Formats of program 9: a list with a 2-line heading (the page number at column 10), a 5-line
// detail and a 3-line total; labels 3 across; labels 27 across.
const std::string FORMATS = R"(
program KVAR 9
format 1 Pages page 12 width 20
  section 1 normal lines 2
    text 1 1 HEAD
    field 1 10 variable 4 width 3 type D no-sign
    rule 2 1 to 20 "-"
  section 2 normal lines 5
    text 1 1 DETAIL
    field 1 10 variable 1 width 3 type D no-sign
  section 3 normal lines 3
    text 1 1 TOTAL
format 2 Labels page 66 width 30
  section 1 repeat lines 2 across 0 10 20
    field 1 1 variable 1 width 8 type T
    text 2 1 "--"
format 3 Wide page 66 width 243
  section 1 repeat lines 1 across)" + across(0, 9, 27) + R"(
    field 1 1 variable 1 width 8 type T
)";

enum : int { PAGES = 1, LABELS_3 = 2, LABELS_27 = 3 };

// A console of program 9 with the formats above as the application's format file, printer 2
// printing into a file, and the output selected into a file unless a test chooses otherwise.
class ReportPattern : public ::testing::Test {
protected:
    ConsoleScreen console;
    TempDir dir;
    std::string output = dir.path("OUT.TXT");
    std::string printer_output = dir.path("LPT2.OUT");

    ReportPattern() {
        console.set_env("VUSER", dir.prefix());
        console.set_env("VFILES", dir.prefix());
        console.set_env("LPT2", printer_output);
        std::strcpy(ctx.app_code, "KVAR");
        std::strcpy(ctx.company_code, "01");
        ctx.program_number = 9;
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), {{199, ' ', ' ', {"message"}}}), 0);
        std::vector<SourceLine> lines;
        std::string error;
        EXPECT_TRUE(parse_source(FORMATS, "formats.src", &lines, &error)) << error;
        std::string path = dir.path("KVAR00PL.DAT");
        std::vector<ReportFormat> formats;
        EXPECT_TRUE(parse_reports(lines, "KVAR", FormDictionary{}, &formats, &error)) << error;
        EXPECT_EQ(write_report_format_file(path, formats), 0);
        reset_report_control();
        print_settings() = PrintSettings{};
        repeat_column() = 0;
        report_run() = ReportRun{};
    }
    ~ReportPattern() override {
        free_report_format();
        svc_printer_close();
        reset_report_control();
        print_settings() = PrintSettings{};
    }

    void load(int format) {
        print_settings().selected_format = static_cast<uint8_t>(format);
        ASSERT_EQ(load_report_format(), 0);
    }
    void select_file() {
        test::write_file(output, "");
        std::snprintf(print_settings().output_file_name, sizeof print_settings().output_file_name,
                      "%s", output.c_str());
        report_control().device = DEVICE_FILE;
        report_control().output_handle = OUTPUT_FILE_SELECTED;
    }
    // Ends the printout as a report does; the lines of the file.
    std::vector<std::string> finish() {
        end_output();
        close_output();
        return printed_lines(file_text(output));
    }
};

std::vector<std::string> page(const std::vector<std::string>& top, size_t length) {
    std::vector<std::string> lines = top;
    lines.resize(length);
    return lines;
}

// A heading line with its page number, a detail line with its number (both at column 12).
std::string head(int page) { return "HEAD       " + std::to_string(page); }
std::string detail(int number) { return "DETAIL     " + std::to_string(number); }

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> pages) {
    std::vector<std::string> all;
    for (const auto& p : pages) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(ReportPattern, ASectionThatDoesNotFitStartsANewPageWithTheHeadingFirst) {
    const std::string rule(20, '-');
    struct PageCase {
        int page_length;
        std::vector<std::string> lines;
    };
    const PageCase cases[] = {
        // Heading and two details fill 12 lines exactly; the third starts page 2, and the
        // totals (3 lines) page 3.
        {12, joined({page({head(1), rule, detail(1), "", "", "", "", detail(2)}, 12),
                     page({head(2), rule, detail(3), "", "", "", "", detail(4)}, 12),
                     page({head(3), rule, "TOTAL"}, 12)})},
        // One line short: a page holds one detail; the totals fit under the fourth.
        {11, joined({page({head(1), rule, detail(1)}, 11), page({head(2), rule, detail(2)}, 11),
                     page({head(3), rule, detail(3)}, 11),
                     page({head(4), rule, detail(4), "", "", "", "", "TOTAL"}, 11)})},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.page_length);
        load(PAGES);
        print_settings().page_length = static_cast<uint8_t>(c.page_length);
        select_file();
        begin_output();
        bind_page_heading();
        double detail = 0;
        ASSERT_EQ(bind_report_variable(2, 1, &detail), 0);
        ASSERT_EQ(start_pages(3), 0);
        EXPECT_EQ(report_run().lines_available, c.page_length);
        EXPECT_EQ(report_run().section_lines[2], 5);
        for (detail = 1; detail <= 4; ++detail) print_with_heading(2, 1);
        print_with_heading(3, 1);
        EXPECT_EQ(finish(), c.lines);
        free_report_format();
    }
}

// Labels whose variable 1 shows "L" and the entry; what the program was asked to do is logged.
std::vector<int32_t> prepared;
std::vector<int32_t> reread;
char label_text[16];

char prepare_label(int32_t entry) {
    prepared.push_back(entry);
    std::snprintf(label_text, sizeof label_text, "L%d", entry);
    return ITEM_NORMAL;
}
void reread_label(int32_t entry) { reread.push_back(entry); }
constexpr LabelRoutines LABEL_ROUTINES = {prepare_label, reread_label};

class Labels : public ReportPattern {
protected:
    void start(int format) {
        prepared.clear();
        reread.clear();
        load(format);
        select_file();
        begin_output();
        ASSERT_EQ(bind_variable(VARIABLE_REPORT, 1, 1, label_text), 0);
        ASSERT_EQ(start_pages(1), 0);
    }
};

TEST_F(Labels, TwoEachOfTwoRecordsThreeAcrossFillOneRowThenStartTheNext) {
    start(LABELS_3);
    EXPECT_EQ(report_run().repeats, 3);
    for (int32_t entry : {1, 1, 2, 2}) add_label(entry, LABEL_ROUTINES);
    print_labels(LABEL_ROUTINES);
    print_labels(LABEL_ROUTINES);  // an empty row prints nothing
    // The page is then filled as any page of a format.
    EXPECT_EQ(finish(), page({"L1        L1        L2", "--        --        --", "L2", "--"}, 66));
    EXPECT_EQ(prepared, (std::vector<int32_t>{1, 1, 2, 1, 1, 2, 2, 2}));
    EXPECT_EQ(reread, (std::vector<int32_t>{2})) << "the record of the next row read again";
}

TEST_F(Labels, ALayoutWiderThanTheLabelTableLeavesItsFurtherPlacesEmpty) {
    start(LABELS_27);
    EXPECT_EQ(report_run().repeats, 27);
    for (int32_t entry = 1; entry <= 26; ++entry) add_label(entry, LABEL_ROUTINES);
    print_labels(LABEL_ROUTINES);
    std::string first_row;
    for (int entry = 1; entry <= LABEL_PLACES; ++entry) {
        std::string text = "L" + std::to_string(entry);
        text.resize(9, ' ');
        first_row += text;
    }
    first_row.erase(first_row.find_last_not_of(' ') + 1);
    EXPECT_EQ(finish(), page({first_row, "L26"}, 66));
    EXPECT_EQ(reread, (std::vector<int32_t>{26}));
}

struct AlignmentCase {
    const char* what;
    uint8_t device;
    std::vector<std::string> answers;
    int16_t result;
    int sample_rows;
    bool printer_attached;
};

TEST_F(ReportPattern, AlignmentCheckPrintsSampleRowsOnAPrinterUntilYes) {
    const AlignmentCase cases[] = {
        {"yes at once", DEVICE_PRINTER, {"Y\r"}, 0, 0, true},
        {"two samples", DEVICE_PRINTER, {"\r", "N\r", "Y\r"}, 0, 2, true},
        {"another answer is refused", DEVICE_PRINTER, {"Q\r", "Y\r"}, 0, 0, true},
        {"backing out", DEVICE_PRINTER, {"\r", k::up}, 45, 1, false},
        {"not asked on the screen", DEVICE_SCREEN, {}, 0, 0, true},
        {"not asked for a file", DEVICE_FILE, {}, 0, 0, true},
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(printer_output.c_str());
        load(LABELS_3);
        ASSERT_EQ(svc_printer_open(2), 0);
        report_control().device = c.device;
        for (const std::string& keys : c.answers) console.answer(keys);
        const size_t written = console.written().size();
        EXPECT_EQ(alignment_check(1, 3, 2), c.result);
        const std::string shown = console.written().substr(written);
        EXPECT_EQ(shown.find("Alignment Correct") != std::string::npos, !c.answers.empty());
        const bool refused = !c.answers.empty() && c.answers[0] == "Q\r";
        EXPECT_EQ(shown.find(":81/62") != std::string::npos, refused);
        EXPECT_EQ(printer_state().handle != -1, c.printer_attached);
        std::vector<std::string> expected;
        for (int row = 0; row < c.sample_rows; ++row) {
            expected.push_back("XXXXXXXX  XXXXXXXX  XXXXXXXX");
            expected.push_back("--        --        --");
        }
        EXPECT_EQ(printed_lines(file_text(printer_output)), expected);
        svc_printer_close();
        free_report_format();
    }
}

}  // namespace
}  // namespace kv
