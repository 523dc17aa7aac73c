#include "sources/report_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_os.h"
#include "tests/sources/form_source_testing.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::bytes_at;
using test::TempDir;
using test::text;

// The key is application, file, 1 for the file's header or 2 for its data, and field number; the
// value is the stored type and length. So "file KVAR 1 header 4" in a source finds {"KVAR", 1, 1,
// 4} of type L. The error cases rely on these entries: data field 2 being 25 long, field 3 being
// of type D and field 99 being absent.
FormDictionary test_dictionary() {
    FormDictionary dictionary;
    dictionary.fields[{"KVAR", 1, 2, 1}] = {'T', 6};
    dictionary.fields[{"KVAR", 1, 2, 2}] = {'T', 25};
    dictionary.fields[{"KVAR", 1, 2, 3}] = {'D', 8};
    dictionary.fields[{"KVAR", 1, 1, 4}] = {'L', 4};
    return dictionary;
}

// Parses without writing a format file. The name "r.src" comes back at the front of the messages,
// and the && keeps parse_reports away from lines that parse_source has refused.
bool parse_text(const std::string& text, std::vector<ReportFormat>* formats, std::string* error) {
    std::vector<SourceLine> lines;
    return parse_source(text, "r.src", &lines, error) &&
           parse_reports(lines, "KVAR", test_dictionary(), formats, error);
}

// Every statement in the order the decompiler writes them: within a line texts, rules, then
// fields, each kind in source order.
const char* const EVERY_KIND = R"(program KVAR 9

format 1 "Customer List" page 66 width 132 bottom 6
  section 1 normal lines 3
    text 1 1 "CUSTOMER MASTER LIST"
    field 1 100 variable 1 width 8 type J
    rule 2 1 to 132 -
    text 3 1 Number
    text 3 10 Name
  section 2 normal lines 1
    field 1 1 file KVAR 1 data 1 width 6 type T
    field 1 10 file KVAR 1 data 2 width 25 type T align left
    field 1 40 file KVAR 1 data 3 width 12 type D decimals 2 rounding nearest display signed
    field 1 60 variable 4 width 10 type D decimals 2 decimals-setting 2 display signed-zero-blank
    field 1 80 variable 7 width 6 type I no-sign display zero-blank
    field 1 90 file KVAR 1 header 4 width 8 type L
  section 3 normal lines 2
    rule 1 60 to 69 =
    field 2 60 variable 4 width 10 type D decimals 2 display signed

format 2 Labels page 6 width 132
  section 1 repeat lines 3 across 0 33 66 99
    field 1 1 file KVAR 1 data 2 width 25 type T
    field 2 1 variable 2 width 30 type T
  section 2 repeat lines 1
    text 1 1 "\x01"

program KVAR 16

format 1 Messages page 66 width 80
  section 1 normal lines 1
    text 1 1 Hello
)";

// Format numbers start at 1 again for program 16, so the text crosses a change of format as well
// as a change of program. Its file fields must agree with test_dictionary(): data field 2 is shown
// 25 wide, which is its whole length.
TEST(ReportSource, EveryKindOfRecordRoundTripsThroughTheFile) {
    // Locals are destroyed in reverse order, so the fake outlives the temporary directory declared
    // after it.
    FakeOs fake;
    TempDir dir;
    test::expect_round_trip(compile_reports, decompile_reports, test_dictionary(), EVERY_KIND,
                            "KVAR00PL.DAT", dir);
}

TEST(ReportSource, RecordsAreSortedByKeyAndVariablesGetOneSlotPerSection) {
    FakeOs fake;
    TempDir dir;
    const std::string path = dir.path("KVAR01PL.DAT");
    // Items are written out of key order; variables 4, 7, 4 in section 1 and 4 in section 2.
    test::write_file(dir.path("rates.src"), R"(program KVAR 12
format 1 Rates page 60 width 100 bottom 3
  section 1 normal lines 2
    field 2 5 variable 4 width 6 type I
    text 1 3 Rate
    field 2 20 variable 7 width 6 type T
    field 2 40 variable 4 width 6 type I
  section 2 repeat lines 1 across 0 50
    field 1 1 variable 4 width 8 type D decimals 2 no-sign display signed
    rule 1 10 to 40 =
)");
    std::string error;
    ASSERT_TRUE(compile_reports({dir.path("rates.src")}, "KVAR", test_dictionary(), path, &error))
        << error;
    std::vector<FormRecord> records;
    // The count is asserted because fixed indexes follow: one file header, one format header, two
    // section headers, one repeat record and six items make 11.
    ASSERT_EQ(read_form_records(path, &records), 0);
    ASSERT_EQ(records.size(), 11u);

    // Numbers in the file header are big-endian and four bytes long. Byte 12 holds the highest
    // record number, 10, and byte 0 holds one more than that.
    EXPECT_EQ(records[0], bytes_at({{0, {0, 0, 0, 11, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10}}}));
    // The format header: 10 records, 3 variable slots, page 60, width 100, title, bottom 3.
    EXPECT_EQ(records[1], bytes_at({{0, {12, 1, 0, 0, 0, 0}},
                                    {8, {0, 10, 0, 3}},
                                    {13, {60, 100}},
                                    {15, text("Rates")},
                                    {31, {3}}}));
    // Line, kind and column are zero in a section header, which sorts it ahead of the section's
    // items. 'N' stands for normal and 2 is the number of lines.
    EXPECT_EQ(records[2], bytes_at({{0, {12, 1, 1, 0, 0, 0}}, {12, {'N', 2}}}));
    EXPECT_EQ(records[3], bytes_at({{0, {12, 1, 1, 1, 1, 3}}, {10, text("Rate")}}));
    // The variable number takes two bytes at 8. From byte 17 come 'V' for a variable, the width 6
    // and the type.
    EXPECT_EQ(records[4], bytes_at({{0, {12, 1, 1, 2, 3, 5}},
                                    {8, {0, 4}},
                                    {17, {'V', 6, 'I', 0, ' ', ' '}},
                                    {25, {' '}}}));
    EXPECT_EQ(records[5][REPORT_COLUMN], 20);
    EXPECT_EQ(records[6][REPORT_COLUMN], 40);
    EXPECT_EQ(records[7], bytes_at({{0, {12, 1, 2, 0, 0, 0}}, {12, {'R', 1}}}));
    EXPECT_EQ(records[8], bytes_at({{0, {12, 1, 2, 0, 5, 0}}, {8, {2, 0, 50}}}));
    // The rule starts at column 10 and still precedes the field at column 1, because kind (2
    // before 3) is compared before column.
    EXPECT_EQ(records[9], bytes_at({{0, {12, 1, 2, 1, 2, 10}}, {11, {40, '='}}}));
    // Byte 22 carries the report's display mode.
    EXPECT_EQ(records[10], bytes_at({{0, {12, 1, 2, 1, 3, 1}},
                                     {8, {0, 4}},
                                     {17, {'V', 8, 'D', 0x82, ' ', 'D'}},
                                     {25, {' '}}}));
}

std::vector<ReportFormat> two_formats() {
    std::vector<ReportFormat> formats(2);
    for (int i = 0; i < 2; ++i) {
        formats[i].program = 9;
        formats[i].number = static_cast<uint8_t>(i + 1);
        formats[i].title = "List";
        // Bytes 0 and 1 stay zero here, since program and number are held in the ReportFormat.
        // There is no record for the format header either; the writer adds it, so two records here
        // become three in the file.
        formats[i].records.push_back(bytes_at({{2, {1, 0, REPORT_HEADER}}, {12, {'N', 1}}}));
        formats[i].records.push_back(
            bytes_at({{2, {1, 1, REPORT_ITEM_FIELD, 1}}, {17, {'V', 4, 'T'}}}));
    }
    return formats;
}

TEST(ReportFormatFile, DamagedFilesAndImpossibleFormatsAreRefused) {
    FakeOs fake;
    TempDir dir;
    const std::string good = dir.path("GOOD.DAT");
    ASSERT_EQ(write_report_format_file(good, two_formats()), 0);
    // Records 1-3 hold format 1, records 4-6 format 2.
    const std::vector<uint8_t> bytes = test::file_contents(good);
    std::vector<ReportFormat> formats;
    // The unspoiled file has to be readable, or the refusals below would prove nothing. It also
    // leaves two formats in the vector for the first refusal to clear.
    ASSERT_EQ(read_report_format_file(good, &formats), 0);
    ASSERT_EQ(formats.size(), 2u);

    // A record is 36 bytes, so 36 * n + offset addresses a byte of record n. The highest record is
    // 6: a count of 4 in record 4 would reach record 4 + 4 - 1 = 7. The sixteen letters fill the
    // title's room, bytes 15 to 30, and leave no place for the NUL.
    const test::FormFileDamage damages[] = {
        {"the highest record beyond the file", 12, {0, 0, 0, 7}},
        {"records out of key order", 36 * 2 + REPORT_PROGRAM, {10}},
        {"a record count past the highest record", 36 * 4 + REPORT_RECORD_COUNT, {0, 4}},
        {"a format without its header first", 36 * 4 + REPORT_KIND, {REPORT_REPEAT}},
        {"a title without its NUL",
         36 * 1 + REPORT_TITLE,
         {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}},
        {"a line wider than the line buffers", 36 * 1 + REPORT_LINE_WIDTH, {244}},
        {"a section without its header", 36 * 2 + REPORT_KIND, {REPORT_REPEAT}},
        {"an item kind the printer does not know", 36 * 3 + REPORT_KIND, {4}},
        {"fewer variable slots than variables", 36 * 1 + REPORT_VARIABLE_SLOTS, {0, 0}},
    };
    for (const test::FormFileDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string path;
        test::write_damaged_copy(bytes, damage, dir, &path);
        EXPECT_EQ(read_report_format_file(path, &formats), REPORT_FILE_DAMAGED);
        // A refused read must leave no formats behind, not even those of an earlier read into the
        // same vector.
        EXPECT_TRUE(formats.empty());
        test::expect_decompile_refused(decompile_reports, path,
                                       path + ": not a report format file, or damaged");
    }

    struct Refusal {
        const char* what;
        void (*change)(std::vector<ReportFormat>&);
    } refusals[] = {
        {"format 0", [](std::vector<ReportFormat>& f) { f[0].number = 0; }},
        {"the same format twice", [](std::vector<ReportFormat>& f) { f[1].number = 1; }},
        {"a title of 16 characters",
         [](std::vector<ReportFormat>& f) { f[0].title = "Sixteen chars..."; }},
        {"a line of 244 characters", [](std::vector<ReportFormat>& f) { f[0].line_width = 244; }},
        {"a record in section 0",
         [](std::vector<ReportFormat>& f) { f[0].records[1][REPORT_SECTION] = 0; }},
    };
    for (const Refusal& refusal : refusals) {
        // A fresh copy for each case keeps one change from hiding behind another.
        std::vector<ReportFormat> changed = two_formats();
        refusal.change(changed);
        EXPECT_EQ(write_report_format_file(good, changed), REPORT_FORMATS_INVALID) << refusal.what;
    }

    test::expect_decompile_refused(decompile_reports, dir.path("MISSING.DAT"),
                                   dir.path("MISSING.DAT") + ": cannot be read (status 1)");
}

TEST(ReportSource, ErrorsNameFileAndLine) {
    const std::string head = "program KVAR 9\nformat 1 List page 66 width 80\n";
    const std::string section = head + "section 1 normal lines 2\n";
    // An empty error marks a source that must be accepted. The pair around the line width shows
    // the limit: in a repeat section the largest offset counts, so a field at 35 of width 6 ends
    // at 40 + 35 + 6 - 1 = 80 and passes, while one at 36 ends at 81. The limit of 27 offsets is
    // what a 36-byte record holds after its count at byte 8.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"report 1", "r.src:1: \"report\" is no statement of a report source"},
        {"program KVGL 9", "r.src:1: a program of KVGL in the reports of KVAR"},
        {"program KVAR 9\nprogram KVAR 10\nformat 1 A page 6 width 8\nprogram KVAR 10",
         "r.src:4: program 10 is given twice"},
        {"format 1 List page 66 width 80", "r.src:1: a format belongs to a program"},
        {"program KVAR 9\nformat 2 List page 66 width 80",
         "r.src:2: format 2 should be 1: the list of formats stops at the first missing number"},
        {head + "format 3 List page 66 width 80",
         "r.src:3: format 3 should be 2: the list of formats stops at the first missing number"},
        {"program KVAR 9\nformat 1 \"Sixteen chars...\" page 66 width 80",
         "r.src:2: a title \"Sixteen chars...\" must have 0 to 15 characters"},
        {"program KVAR 9\nformat 1 List page 66 width 244",
         "r.src:2: \"244\" is not a number from 1 to 243"},
        {"program KVAR 9\nformat 1 List page 66 width 80 bottom 66",
         "r.src:2: \"66\" is not a number from 0 to 65"},
        {"program KVAR 9\nsection 1 normal lines 2", "r.src:2: a section belongs to a format"},
        {section + "section 1 normal lines 1", "r.src:4: section 1 is given twice"},
        {head + "section 1 wide lines 2", "r.src:3: \"normal\" or \"repeat\" expected"},
        {head + "section 1 normal lines 1 across 0 10",
         "r.src:3: only a repeat section has offsets across"},
        {head + "section 1 repeat lines 1 across 0 10 10",
         "r.src:3: the offsets across must ascend"},
        {head + "section 1 repeat lines 1 across 0 80",
         "r.src:3: \"80\" is not a number from 0 to 79"},
        {head + "section 1 repeat lines 1 across 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 "
                "20 21 22 23 24 25 "
                "26 27",
         "r.src:3: across takes 1 to 27 offsets"},
        {head + "text 1 1 X", "r.src:3: \"text\" belongs to a section"},
        {section + "text 3 1 X", "r.src:4: \"3\" is not a number from 1 to 2"},
        {section + "text 1 81 X", "r.src:4: \"81\" is not a number from 1 to 80"},
        {section + "text 1 1 \"1234567890123456789012345\"",
         "r.src:4: a text \"1234567890123456789012345\" must have 1 to 24 characters"},
        {section + "text 1 75 \"1234567890\"",
         "r.src:4: the item ends at column 84, beyond the line width 80"},
        {head + "section 1 repeat lines 1 across 0 40\nfield 1 35 variable 1 width 6 type T", ""},
        {head + "section 1 repeat lines 1 across 0 40\nfield 1 36 variable 1 width 6 type T",
         "r.src:4: the item ends at column 81, beyond the line width 80"},
        {section + "rule 1 10 to 5 -", "r.src:4: \"5\" is not a number from 10 to 80"},
        {section + "rule 1 1 to 5 --", "r.src:4: a rule repeats one character"},
        {section + "field 1 1 variable 1 width 6 type T style plain",
         "r.src:4: \"style\" is no field attribute"},
        {section + "field 1 1 variable 1 width 6 type T checked",
         "r.src:4: \"checked\" is no field attribute"},
        {section + "field 1 1 variable 1 width 6 type T display shown",
         "r.src:4: display \"shown\" is not one of plain, signed, signed-zero-blank, zero-blank"},
        {section + "field 1 1 variable 1 width 6 type J", "r.src:4: a date field is 8 wide, not 6"},
        {section + "field 1 1 file KVAR 1 data 99 width 6 type T",
         "r.src:4: KVAR file 1 data field 99 is not in the dictionary"},
        {section + "field 1 1 file KVAR 1 data 2 width 30 type T",
         "r.src:4: width 30 does not fit KVAR file 1 data field 2 of length 25"},
        {section + "field 1 1 file KVAR 1 data 3 width 8 type T",
         "r.src:4: type T does not fit KVAR file 1 data field 3 of type D"},
    };
    for (const Case& c : cases) {
        std::vector<ReportFormat> formats;
        std::string error;
        // The result and the message are checked separately, so an accepted source must also leave
        // the error empty.
        EXPECT_EQ(parse_text(c.text, &formats, &error), *c.error == 0) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace kv
