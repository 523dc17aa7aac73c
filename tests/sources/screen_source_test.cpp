#include "sources/screen_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "platform/fake/fake_os.h"
#include "records/record_file.h"
#include "screen/field_display.h"
#include "sources/dictionary_source.h"
#include "system/sys_service.h"
#include "tests/sources/form_source_testing.h"
#include "tests/support/console_screen.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::DataFixture;
using test::bytes_at;
using test::TempDir;
using test::text;

// The path starts from this source file's own location, and lexically_normal() removes the "../.."
// by text alone, without looking at the disk. If the compiler was given a relative path, __FILE__
// is relative too, and the tests then depend on the directory they run in.
const std::string INSTALLED_MENU =
    (std::filesystem::path(__FILE__).parent_path() / "../../install/screens/KVAR00.src")
        .lexically_normal()
        .string();

// Customers (file 1, indexed by file 2) and a file 3, as the dictionary gives them.
FormDictionary test_dictionary() {
    FormDictionary dictionary;
    dictionary.fields[{"KVAR", 1, 2, 1}] = {'T', 6};
    dictionary.fields[{"KVAR", 1, 2, 2}] = {'T', 25};
    dictionary.fields[{"KVAR", 1, 2, 3}] = {'D', 8};
    // Field 4 exists in the header (1) and not in the data (2), while field 1 is the other way
    // round. The cross-check cases use both gaps: "header 1" and "show 4" must be refused.
    dictionary.fields[{"KVAR", 1, 1, 4}] = {'L', 4};
    dictionary.fields[{"KVAR", 1, 2, 5}] = {'J', 4};
    dictionary.fields[{"KVAR", 1, 2, 6}] = {'I', 2};
    // Stored types need not be the types shown: this B field is shown as type Y, and the F field
    // below as F or D.
    dictionary.fields[{"KVAR", 1, 2, 7}] = {'B', 1};
    dictionary.fields[{"KVAR", 1, 2, 8}] = {'F', 4};
    dictionary.fields[{"KVAR", 3, 2, 1}] = {'T', 30};
    // The entry reads application, data file, index file. File 2 has no fields of its own, so it
    // is accepted as an index of file 1 and refused where a data file is wanted.
    dictionary.indexes.insert({"KVAR", 1, 2});
    return dictionary;
}

// Takes the dictionary as a parameter, so that the test of add_to_form_dictionary can pass the one
// it has built. Messages start with "s.src", and parse_screens runs after a successful
// parse_source and not otherwise.
bool parse_text(const std::string& text, const FormDictionary& dictionary,
                std::vector<ProgramForms>* programs, std::string* error) {
    std::vector<SourceLine> lines;
    return parse_source(text, "s.src", &lines, error) &&
           parse_screens(lines, "KVAR", dictionary, programs, error);
}

// Every statement and attribute in the order the decompiler writes them.
const char* const EVERY_KIND = R"(program KVAR 1

group 1 area 2 0 12 79
  label 3 2 |Customer~ highlighted
  label 4 2 "Name and address"
  line 5 0 to 5 79 ~ highlighted
  line 6 40 to 11 40 "| "
  numbers 6 0 to 11 from 1 width 2 every 2
  field 3 20 file KVAR 1 data 1 width 6 type T checked style highlighted-upper entry required align left
  field 4 20 file KVAR 1 data 2 width 25 type T entry entered
  field 5 20 file KVAR 1 data 3 width 10 type D decimals 2 decimals-setting 1 no-sign checked rounding nearest entry entered display zero-blank
  field 6 20 file KVAR 1 header 4 width 6 type L display hidden
  field 7 20 file KVAR 1 data 5 width 8 type J checked entry entered
  field 8 20 variable 1 width 3 type Y style upper entry entered
  field 9 20 variable 2 width 1 type T checked entry entered
  field 10 20 variable 3 width 4 type I checked entry entered
  field 11 20 file KVAR 1 data 6 width 3 type I checked entry entered
  field 11 30 file KVAR 1 data 7 width 3 type Y checked style highlighted entry entered
  field 12 20 file KVAR 1 data 8 width 9 type F decimals 2 rounding up
  field 12 40 variable 4 width 20 type C
  check 3 20 key KVAR 2
  check 5 20 program-range
  check 9 20 one-of Y N
  check 10 20 range -5 99
  check 11 20 record KVAR 1
  check 11 30 record-or-zero KVAR 1
  list 3 20 file KVAR 1 show 2 index 2 key 1 right
  list 4 20 file - 1 show 1

group 2 area 13 0 20 79
  field 13 0 variable 1 width 10 type T entry entered
  repeat 14 0
  repeat 15 0
  repeat 16 0
  repeat 17 0
  repeat 18 0
  repeat 19 0
  repeat 13 20
  repeat 14 20
  repeat 15 20
  repeat 16 20
  repeat 17 20
  repeat 18 20
  repeat 19 20
  list 13 0 file KVAR 3 show 1

program KVAR 4

group 7 area 2 0 20 79
  label 2 0 Empty
)";

// Group 2 has 13 repeat positions, six in column 0 and seven in column 20. Twelve fit into one
// record, so the round trip also has to join two repeat records again. Group 7 as the sole group
// of program 4 shows that group numbers may have gaps, unlike the format numbers of a report.
TEST(ScreenSource, EveryKindOfRecordRoundTripsThroughTheFile) {
    FakeOs fake;
    TempDir dir;
    test::expect_round_trip(compile_screens, decompile_screens, test_dictionary(), EVERY_KIND,
                            "KVARSCFM.DAT", dir);
}

// Within the group, records are laid out by kind: header, label, lines, fields, check, repeats,
// look-up. The list therefore ends up after the repeats, although the source gives it before them.
// Lines keep their source order: the number column at row 5 stays ahead of the line at row 4.
TEST(ScreenSource, RecordsHoldTheirBytesWhereTheLoaderReadsThem) {
    FakeOs fake;
    TempDir dir;
    const std::string path = dir.path("KVARSCFM.DAT");
    test::write_file(dir.path("layout.src"), R"(program KVAR 2
group 3 area 4 5 10 70
  label 4 5 |Name~ highlighted
  numbers 5 5 to 9 from 7 width 2 every 2
  line 4 30 to 4 40 ~
  field 5 10 file KVAR 1 data 3 width 10 type D decimals 2 decimals-setting 3 no-sign rounding nearest entry required display zero-blank checked
  field 6 10 variable 9 width 6 type T align right
  check 5 10 one-of A BC
  list 6 10 file KVAR 1 show 2 index 2 key 1 right
  repeat 5 22
  repeat 5 34
  repeat 5 46
  repeat 5 58
  repeat 5 70
  repeat 8 10
  repeat 8 22
  repeat 8 34
  repeat 8 46
  repeat 8 58
  repeat 8 70
  repeat 11 10
  repeat 11 22
)");
    std::string error;
    // Stops the test on failure, since the records read below come from the file written here.
    ASSERT_TRUE(compile_screens({dir.path("layout.src")}, "KVAR", test_dictionary(), path, &error))
        << error;
    std::vector<FormRecord> records;
    ASSERT_EQ(read_form_records(path, &records), 0);
    ASSERT_EQ(records.size(), 13u);  // header, 11 format records, one directory record

    // Byte 12 holds N, the number of the last format record, here 11. The value at byte 0 is N +
    // 1, which is also where the directory starts.
    EXPECT_EQ(records[0], bytes_at({{0, {0, 0, 0, 12, 0, 0, 0, 11, 0, 0, 0, 11, 0, 0, 0, 11}}}));
    // The program's first record: 11 records with itself, one variable slot.
    EXPECT_EQ(records[1], bytes_at({{0, {2}}, {8, {0, 11, 0, 1}}}));
    // Format records begin with program, the byte 1, group, kind, row and column. The header's own
    // position is the top left corner of the area, and bytes 13 and 14 hold the bottom right one.
    EXPECT_EQ(records[2], bytes_at({{0, {2, 1, 3, FORM_HEADER, 4, 5}}, {13, {10, 70}}}));
    EXPECT_EQ(records[3],
              bytes_at({{0, {2, 1, 3, FORM_LABEL, 4, 5}}, {8, {'H'}}, {10, text("|Name~")}}));
    // A number column: step 256 - 2, last row 9, the first number as text, its width at 34.
    EXPECT_EQ(records[4],
              bytes_at({{0, {2, 1, 3, FORM_LINE, 5, 5}}, {8, {' ', 254, 9, 5, '7'}}, {34, {2}}}));
    // A line along a row has step 1, ends at row 4, column 40, and repeats one character. It
    // shares its kind with the number column, whose step byte is 254.
    EXPECT_EQ(records[5], bytes_at({{0, {2, 1, 3, FORM_LINE, 4, 30}}, {8, {' ', 1, 4, 40, '~'}}}));
    // The group's first field carries the number of repeats at 28-31.
    EXPECT_EQ(records[6], bytes_at({{0, {2, 1, 3, FORM_FIELD, 5, 10}},
                                    {8,
                                     {0, 3, 'K', 'V', 'A', 'R', 0, 1, 2, 'D', 10, 'D', 0x82, 'N',
                                      'l', 'M', 'Z', ' ', 'Y'}},
                                    {28, {0, 0, 0, 13, 3}}}));
    // A variable stores its number at byte 8 and leaves bytes 10 to 16, used for application, file
    // and part in the record before, at zero. The program's slot count is 1 although the
    // variable's number is 9: slots follow how many variables there are, not how high they are
    // numbered.
    EXPECT_EQ(records[7], bytes_at({{0, {2, 1, 3, FORM_FIELD, 6, 10}},
                                    {8, {0, 9}},
                                    {17, {'V', 6, 'T', 0, ' ', 'l', ' ', 'D', 'R'}}}));
    // The check names its field's number.
    EXPECT_EQ(records[8], bytes_at({{0, {2, 1, 3, FORM_CHECK, 5, 10}},
                                    {8, {2, 'A', '|', 'B', 'C', '|'}},
                                    {32, {0, 3, '3'}}}));
    // Twelve repeat positions to a record, at the group's first field, then the thirteenth.
    EXPECT_EQ(records[9], bytes_at({{0, {2, 1, 3, FORM_REPEAT, 5, 10}},
                                    {8, {13, 5,  22, 5,  34, 5,  46, 5,  58, 5,  70, 8, 10,
                                         8,  22, 8,  34, 8,  46, 8,  58, 8,  70, 11, 10}}}));
    // The total of 13 stands again in the second repeat record, not the one position left over.
    // Both records carry the position of the group's first field, 5 10.
    EXPECT_EQ(records[10], bytes_at({{0, {2, 1, 3, FORM_REPEAT, 5, 10}}, {8, {13, 11, 22}}}));
    // The list belongs to the second field, so this record carries that field's position, 6 10.
    // The trailing 'R' comes from "right".
    EXPECT_EQ(records[11], bytes_at({{0, {2, 1, 3, FORM_LOOK_UP, 6, 10}},
                                     {8, {0, 1, 0, 2, 'K', 'V', 'A', 'R', 0, 1, 2, 'R'}}}));
    // Directory record 12 (N + 1): program 2's first record is record 1.
    EXPECT_EQ(records[12], bytes_at({{8, {0, 0, 0, 1}}}));
}

// One group with one label for each program given.
std::vector<ProgramForms> programs_numbered(std::initializer_list<int> numbers) {
    std::vector<ProgramForms> programs;
    for (int number : numbers) {
        ProgramForms forms;
        forms.program = static_cast<uint8_t>(number);
        // The program byte stays zero, because the number is held in ProgramForms, and the
        // program's own first record is not given. The writer supplies both, so these two records
        // become three in the file.
        forms.records.push_back(bytes_at({{2, {1, FORM_HEADER, 2, 0}}, {13, {20, 79}}}));
        forms.records.push_back(bytes_at({{2, {1, FORM_LABEL, 3, 0}}, {10, text("P")}}));
        programs.push_back(forms);
    }
    return programs;
}

// A directory record holds eight four-byte entries. The entry for program p is in record N + 1 + p
// / 8 at byte (p % 8) * 4; program 40 is found in record 18 + 1 + 5 = 24 at byte 0.
TEST(ScreenFormatFile, DirectoryRecordsAndTheBinarySearchFindEveryProgram) {
    DataFixture data;
    const std::string path = data.vuser() + "KVARSCFM.DAT";
    // Written out of order; programs 16 to 39 have none, so their directory records are free.
    ASSERT_EQ(write_screen_format_file(path, programs_numbered({15, 0, 3, 7, 9, 40})), 0);
    std::vector<FormRecord> records;
    ASSERT_EQ(read_form_records(path, &records), 0);
    // Six programs of three records each give N = 18.
    const uint32_t n = load_be32(&records[0][12]);
    ASSERT_EQ(n, 18u);
    // One file header, N format records and six directory records make 25. The highest program is
    // 40, so the directory has to reach the block 40 to 47.
    ASSERT_EQ(records.size(), n + 1 + 6);  // directory records for programs 0 to 47

    int16_t handle = -1;
    // svc_open is given a writable buffer, which the const path cannot supply.
    std::string name = path;
    ASSERT_EQ(svc_open(name.data(), 0, &handle), 0);
    for (int program = 0; program < 48; ++program) {
        const FormRecord& directory = records[n + 1 + program / 8];
        const bool present = program == 0 || program == 3 || program == 7 || program == 9 ||
                             program == 15 || program == 40;
        // A directory record counts as used when at least one of its eight programs exists.
        // Programs 0, 3 and 7 fill the first block, 9 and 15 the second, and 40 the last; the
        // three blocks between stay free.
        const bool block_used = program < 16 || program >= 40;
        EXPECT_EQ(slot_in_use(static_cast<int32_t>(n + 1 + program / 8), FORM_RECORD_BYTES,
                              handle) == SLOT_IN_USE,
                  block_used)
            << program;
        // A program's first record has zeros in bytes 1 and 2, while its group records have 1 in
        // byte 1. This key therefore matches the first record and none of the others.
        const uint8_t key[3] = {static_cast<uint8_t>(program), 0, 0};
        FormRecord found{};
        // The search runs over records 1 to N, which leaves out the file header and the directory;
        // neither is part of the key order. A result of 0 means not found.
        const int32_t searched = search_sorted(1, static_cast<int32_t>(n), key, 3, found.data(),
                                               FORM_RECORD_BYTES, 0, handle, 63, 44);
        if (!present) {
            EXPECT_EQ(searched, 0) << program;
            // Zero can mark a missing program because record 0 is the file header and no program
            // starts there. In a free block the content is not examined, just the slot's state
            // above.
            if (block_used) {
                EXPECT_EQ(load_be32(&directory[(program % 8) * 4]), 0u) << program;
            }
            continue;
        }
        const uint32_t first = load_be32(&directory[(program % 8) * 4]);
        // Both ways must lead to the same record. Program 9 comes fourth in order, after 0, 3 and
        // 7, so it starts at record 1 + 3 * 3 = 10.
        EXPECT_EQ(static_cast<uint32_t>(searched), first) << program;
        // Guards the indexing below against an entry that points outside the format records.
        ASSERT_LE(first, n);
        EXPECT_EQ(records[first][STORED_PROGRAM], program);
        // The count includes the program's own record: that one, the group header and the label.
        EXPECT_EQ(load_be16(&records[first][FORM_RECORD_COUNT]), 3) << program;
    }
    svc_close(handle);

    std::vector<ProgramForms> read;
    ASSERT_EQ(read_screen_format_file(path, &read), 0);
    ASSERT_EQ(read.size(), 6u);
    // The programs were given as 15, 0, 3, 7, 9, 40 and come back in ascending order.
    EXPECT_EQ(read[0].program, 0);
    EXPECT_EQ(read[5].program, 40);
    // The records read back leave out the program's own record again, so index 0 is the group
    // header and index 1 the label.
    EXPECT_EQ(read[3].records[1][FORM_LABEL_TEXT], 'P');
}

TEST(ScreenFormatFile, DamagedFilesAndImpossibleFormsAreRefused) {
    FakeOs fake;
    TempDir dir;
    const std::string good = dir.path("GOOD.DAT");
    ASSERT_EQ(write_screen_format_file(good, programs_numbered({1, 2})), 0);
    const std::vector<uint8_t> bytes = test::file_contents(good);  // N = 6, directory record 7

    // Program 1 takes records 1 to 3, program 2 records 4 to 6, and record 7 is the directory. A
    // count of 9 in record 4 would reach record 12, past N. In the directory, byte 4 is program
    // 1's entry, which should say 1 and not 4. Byte 12 belongs to program 3, which does not exist,
    // so even the valid record number 1 is refused there.
    const test::FormFileDamage damages[] = {
        {"N beyond the file", 12, {0, 0, 0, 9}},
        {"a record count past N", 36 * 4 + 8, {0, 9}},
        {"programs out of order", 36 * 4, {0}},
        {"a record of another program inside a block", 36 * 3, {7}},
        {"a group without its header first", 36 * 2 + 3, {FORM_LABEL}},
        {"a second header in the group", 36 * 3 + 3, {FORM_HEADER}},
        {"an unknown kind", 36 * 3 + 3, {9}},
        {"group 255", 36 * 3 + 2, {255}},
        {"a directory entry pointing elsewhere", 36 * 7 + 4, {0, 0, 0, 4}},
        {"a directory entry for a missing program", 36 * 7 + 12, {0, 0, 0, 1}},
    };
    for (const test::FormFileDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string path;
        test::write_damaged_copy(bytes, damage, dir, &path);
        // A new vector for each damage: if it is not empty afterwards, the failed read has handed
        // out programs it had already gone through.
        std::vector<ProgramForms> programs;
        EXPECT_EQ(read_screen_format_file(path, &programs), SCREEN_FILE_DAMAGED);
        EXPECT_TRUE(programs.empty());
        test::expect_decompile_refused(decompile_screens, path,
                                       path + ": not a screen format file, or damaged");
    }

    // Fewer variable slots than variable fields would let the loader hand out slots it lacks.
    std::vector<ProgramForms> programs = programs_numbered({1});
    // This adds one variable field to program 1, so the file is first written with a matching slot
    // count and accepted.
    programs[0].records.push_back(bytes_at({{2, {1, FORM_FIELD, 4, 0}}, {17, {'V', 2, 'T'}}}));
    ASSERT_EQ(write_screen_format_file(good, programs), 0);
    // Bytes 10 and 11 of record 1 are the program's slot count; zero is one fewer than the program
    // needs.
    DataFixture::patch(good, 36 + 10, {0, 0});
    EXPECT_EQ(read_screen_format_file(good, &programs), SCREEN_FILE_DAMAGED);

    // Two entries for one program cannot both be reached through a directory with a single entry
    // per program, so the writer refuses them.
    std::vector<ProgramForms> twice = programs_numbered({3, 3});
    EXPECT_EQ(write_screen_format_file(good, twice), SCREEN_FORMS_INVALID);
    std::vector<ProgramForms> group_zero = programs_numbered({3});
    // The label is moved to group 0 while its header stays in group 1. Zero is the value that a
    // program's own record has in the group byte.
    group_zero[0].records[1][STORED_GROUP] = 0;
    EXPECT_EQ(write_screen_format_file(good, group_zero), SCREEN_FORMS_INVALID);

    test::expect_decompile_refused(decompile_screens, dir.path("MISSING.DAT"),
                                   dir.path("MISSING.DAT") + ": cannot be read (status 1)");
}

TEST(ScreenSource, ErrorsNameFileAndLine) {
    const std::string head = "program KVAR 1\ngroup 1 area 2 0 20 79\n";
    // An empty error means the source is accepted. Some limits by number: eleven characters from
    // column 70 end at 80, past 79. Width 4 with two decimals goes to sign, point and decimals,
    // and "no-sign" frees one column for a digit. A repeat at row 23 of a group whose first field
    // is at row 3 moves the whole group down 20 rows, which takes the field at row 5 to row 25,
    // below the last row 24.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"screen 1", "s.src:1: \"screen\" is no statement of a screen source"},
        {"group 1 area 2 0 20 79", "s.src:1: a group belongs to a program"},
        {"program KVAR 1\nlabel 3 0 X", "s.src:2: \"label\" belongs to a group"},
        {"program KVGL 1", "s.src:1: a program of KVGL in the screens of KVAR"},
        {"program KVAR 1\nprogram KVAR 1", "s.src:2: program 1 is given twice"},
        {"program KVAR 100", "s.src:1: \"100\" is not a number from 0 to 99"},
        {head + "group 1 area 3 0 4 79", "s.src:3: group 1 is given twice"},
        {head + "group 2 area 5 0 4 79", "s.src:3: the area ends before it starts"},
        {head + "label 25 0 X", "s.src:3: \"25\" is not a number from 0 to 24"},
        {head + "label 3 0 \"12345678901234567890123456\"",
         "s.src:3: a label \"12345678901234567890123456\" must have 1 to 25 characters"},
        {head + "label 3 70 \"Ten chars!!\"", "s.src:3: it runs past column 79"},
        {head + "label 3 0 X bold", "s.src:3: unexpected \"bold\""},
        {head + "line 5 0 to 5 79 ~~", "s.src:3: a line along a row repeats one character"},
        {head + "line 5 10 to 5 9 ~", "s.src:3: the line ends before its first column"},
        {head + "line 5 10 to 9 11 |", "s.src:3: a line down a column stays in its column"},
        {head + "line 5 10 to 4 10 |", "s.src:3: the line ends above its first row"},
        {head + "numbers 2 0 to 20 from 1 width 1 every 1",
         "s.src:3: the number 19 is wider than 1"},
        {head + "numbers 2 0 to 20 from 1 width 2 every 128",
         "s.src:3: \"128\" is not a number from 1 to 127"},
        {head + "field 3 0 variable 1 width 6", "s.src:3: the field has no type"},
        {head + "field 3 0 variable 1 type T", "s.src:3: the field has no width"},
        {head + "field 3 0 variable 1 width 6 type T colour red",
         "s.src:3: \"colour\" is no field attribute"},
        {head + "field 3 0 variable 1 width 6 type T width 7", "s.src:3: \"width\" is given twice"},
        {head + "field 3 0 variable 1 width 6 type X",
         "s.src:3: type \"X\" is not one of D F I L J T C Y"},
        {head + "field 3 0 variable 1 width 6 type T entry maybe",
         "s.src:3: entry \"maybe\" is not one of none, entered, required"},
        {head + "field 3 0 variable 1 width 6 type J", "s.src:3: a date field is 8 wide, not 6"},
        {head + "field 3 0 variable 1 width 4 type D decimals 2",
         "s.src:3: width 4 leaves no digit for a field of type D"},
        {head + "field 3 0 variable 1 width 4 type D decimals 2 no-sign", ""},
        {head + "field 3 0 variable 1 width 6 type T decimals 1",
         "s.src:3: a field of type T has no decimals or sign column"},
        {head + "field 3 0 variable 1 width 6 type I rounding up",
         "s.src:3: a field of type I is not rounded"},
        {head + "field 3 0 variable 1 width 6 type I align left",
         "s.src:3: a field of type I is not aligned"},
        {head + "field 3 75 variable 1 width 6 type T", "s.src:3: it runs past column 79"},
        {head + "field 3 0 record 1 width 6 type T", "s.src:3: \"file\" or \"variable\" expected"},
        {head + "field 3 0 variable 1 width 6 type T\nfield 3 0 variable 2 width 6 type T",
         "s.src:4: another field of the group stands at 3 0"},
        {head + "field 3 0 variable 1 width 6 type T\nfield 4 0 variable 1 width 6 type T",
         "s.src:4: variable 1 is given twice in the group"},
        {head + "check 3 0 program-range",
         "s.src:3: no field of the group stands at the check's position"},
        {head + "field 3 0 variable 1 width 6 type T\ncheck 3 0 program-range",
         "s.src:4: the field is not marked checked"},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 program-range\ncheck 3 0 "
                "range A B",
         "s.src:5: the field has a check already"},
        {head + "field 3 0 variable 1 width 6 type I checked\ncheck 3 0 range A 9",
         "s.src:4: the bounds of a number field are numbers"},
        {head + "field 3 0 variable 1 width 8 type J checked\ncheck 3 0 range 1 9",
         "s.src:4: a date field has no range check"},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 one-of ABCD EFGH IJ",
         "s.src:4: the items take 13 bytes with their \"|\", at most 11"},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 one-of A|B",
         "s.src:4: item \"A|B\" is empty or holds \"|\""},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 range 123456789012 Z",
         "s.src:4: a low bound \"123456789012\" must have 0 to 11 characters"},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 within 1 9",
         "s.src:4: check kind \"within\" is not key, record, record-or-zero, one-of, range or "
         "program-range"},
        {head + "repeat 4 0", "s.src:3: repeat positions need a field"},
        {head + "field 3 0 variable 1 width 6 type T\nfield 5 0 variable 2 width 6 type T\nrepeat "
                "23 0",
         "s.src:5: the field of line 4 leaves the screen at this repeat"},
        {head + "field 3 0 variable 1 width 6 type T\nrepeat 3 75",
         "s.src:4: the field of line 3 leaves the screen at this repeat"},
        {head + "field 3 0 variable 1 width 6 type T\nlist 3 0 file - 1 show 2",
         "s.src:4: the list of a variable names its application"},
        {head + "list 3 0 file KVAR 1 show 2",
         "s.src:3: no field of the group stands at the list's position"},
        {head + "field 3 0 variable 1 width 6 type T\nlist 3 0 file KVAR 1 show 2 key 1",
         "s.src:4: unexpected \"key\""},
    };
    // Built once, as parsing takes it as a const reference and the cases cannot change it for each
    // other.
    const FormDictionary dictionary = test_dictionary();
    for (const Case& c : cases) {
        std::vector<ProgramForms> programs;
        std::string error;
        // The dereferenced error is the NUL of an empty string when success is expected, so the
        // comparison covers both outcomes.
        EXPECT_EQ(parse_text(c.text, dictionary, &programs, &error), *c.error == 0) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// These sources are well formed and fail, where they fail, on what the dictionary holds. A text
// may not be shown wider than it is stored: 26 against a length of 25 is refused. Index 2 is known
// but belongs to file 1, so a list of file 3 may not use it. A list with "-" for its application
// is accepted on a file field here, while the syntax cases refuse it on a variable.
TEST(ScreenSource, CrossChecksFieldsChecksAndListsAgainstTheDictionary) {
    const std::string head = "program KVAR 1\ngroup 1 area 2 0 20 79\n";
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {head + "field 3 0 file KVAR 1 data 99 width 6 type T",
         "s.src:3: KVAR file 1 data field 99 is not in the dictionary"},
        {head + "field 3 0 file KVAR 1 header 1 width 6 type T",
         "s.src:3: KVAR file 1 header field 1 is not in the dictionary"},
        {head + "field 3 0 file KVGL 1 data 1 width 6 type T",
         "s.src:3: KVGL file 1 data field 1 is not in the dictionary"},
        {head + "field 3 0 file KVAR 1 data 2 width 30 type T",
         "s.src:3: width 30 does not fit KVAR file 1 data field 2 of length 25"},
        {head + "field 3 0 file KVAR 1 data 2 width 26 type C",
         "s.src:3: width 26 does not fit KVAR file 1 data field 2 of length 25"},
        {head + "field 3 0 file KVAR 1 data 6 width 6 type T",
         "s.src:3: type T does not fit KVAR file 1 data field 6 of type I"},
        {head + "field 3 0 file KVAR 1 data 3 width 6 type L",
         "s.src:3: type L does not fit KVAR file 1 data field 3 of type D"},
        {head + "field 3 0 file KVAR 1 data 6 width 3 type Y",
         "s.src:3: type Y does not fit KVAR file 1 data field 6 of type I"},
        {head + "field 3 0 file KVAR 1 data 1 width 6 type Y",
         "s.src:3: type Y does not fit KVAR file 1 data field 1 of type T"},
        {head + "field 3 0 file KVAR 1 data 5 width 8 type D",
         "s.src:3: type D does not fit KVAR file 1 data field 5 of type J"},
        // Amounts of either stored form show as either amount type.
        {head + "field 3 0 file KVAR 1 data 8 width 10 type D decimals 2", ""},
        {head + "field 3 0 file KVAR 1 data 1 width 6 type C", ""},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 key KVAR 1",
         "s.src:4: KVAR file 1 is no index file of the dictionary"},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 record KVAR 2",
         "s.src:4: KVAR file 2 is no data file of the dictionary"},
        {head + "field 3 0 variable 1 width 6 type T checked\ncheck 3 0 record-or-zero KVGL 1",
         "s.src:4: KVGL file 1 is no data file of the dictionary"},
        {head + "field 3 0 variable 1 width 6 type T\nlist 3 0 file KVAR 2 show 1",
         "s.src:4: KVAR file 2 is no data file of the dictionary"},
        {head + "field 3 0 variable 1 width 6 type T\nlist 3 0 file KVAR 3 show 1 index 2 key 1",
         "s.src:4: KVAR file 2 is no index of KVAR file 3"},
        {head + "field 3 0 variable 1 width 6 type T\nlist 3 0 file KVAR 1 show 4",
         "s.src:4: KVAR file 1 data field 4 is not in the dictionary"},
        {head + "field 3 0 variable 1 width 6 type T\nlist 3 0 file KVAR 1 show 2 index 2 key 9",
         "s.src:4: KVAR file 1 data field 9 is not in the dictionary"},
        {head + "field 3 0 file KVAR 1 data 1 width 6 type T\nlist 3 0 file - 3 show 1", ""},
    };
    const FormDictionary dictionary = test_dictionary();
    for (const Case& c : cases) {
        std::vector<ProgramForms> programs;
        std::string error;
        EXPECT_EQ(parse_text(c.text, dictionary, &programs, &error), *c.error == 0) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Builds a dictionary as the dictionary source gives it and converts it, instead of filling the
// form dictionary by hand. This ties the two key layouts together: layout 2 must become the data
// part of the field key, and index slot 2 the index file of file 1.
TEST(ScreenSource, DictionaryOfTheDictionarySourceGivesFieldsAndIndexes) {
    Dictionary dictionary;
    dictionary.app_code = "KVAR";
    DictionaryFile customers;
    customers.number = 1;
    customers.index_slots = {{2, 'P'}};
    customers.layouts = {{2, {{{1, 'T', 6, 'P'}, "number"}, {{2, 'T', 25, ' '}, "name"}}}};
    dictionary.files.push_back(customers);
    FormDictionary forms;
    add_to_form_dictionary(dictionary, &forms);

    // Checked before the lookup below, because operator[] on a map inserts an entry when the key
    // is missing and would change the size.
    EXPECT_EQ(forms.fields.size(), 2u);
    // The string is made explicitly so that make_tuple yields a std::string and not a pointer as
    // the first part of the key.
    EXPECT_EQ(forms.fields[std::make_tuple(std::string("KVAR"), 1, 2, 2)].length, 25);
    EXPECT_EQ(forms.indexes, (std::set<std::tuple<std::string, int, int>>{{"KVAR", 1, 2}}));
    std::vector<ProgramForms> programs;
    std::string error;
    // The source needs all that was converted: field 1 for the field and the list's key, field 2
    // for the column shown, and the index.
    EXPECT_TRUE(parse_text(
        "program KVAR 1\ngroup 1 area 2 0 20 79\nfield 3 0 file KVAR 1 data 1 width 6 type T\n"
        "list 3 0 file KVAR 1 show 2 index 2 key 1",
        forms, &programs, &error))
        << error;
}

// The menu compiles with an empty dictionary, so it cannot hold a field, check or list that names
// a file. Adding one to the installed source would make this test and the next fail at the compile
// step.
TEST(ScreenSource, InstalledModuleMenuRoundTrips) {
    FakeOs fake;
    TempDir dir;
    const std::string path = dir.path("KVARSCFM.DAT");
    std::string error;
    ASSERT_TRUE(compile_screens({INSTALLED_MENU}, "KVAR", FormDictionary{}, path, &error)) << error;
    std::vector<ProgramForms> programs;
    ASSERT_EQ(read_screen_format_file(path, &programs), 0);
    ASSERT_EQ(programs.size(), 1u);
    // The module menu is program 0, the number that the drawing test sets before loading.
    EXPECT_EQ(programs[0].program, 0);

    std::string source;
    // Starts from the compiled file instead of the installed text, so comments or spacing in that
    // text do not have to survive.
    test::expect_same_bytes_again(compile_screens, decompile_screens, FormDictionary{}, path, dir,
                                  &source);
}

// The module menu loaded and drawn by the programs' own screen format routines.
TEST(ScreenSource, InstalledModuleMenuDrawsTheProgramList) {
    ConsoleScreen console;
    TempDir dir;
    // VFILES names the directory that the compiled file goes into, and it has to be set before the
    // formats are loaded.
    console.set_env("VFILES", dir.prefix());
    std::string error;
    ASSERT_TRUE(compile_screens({INSTALLED_MENU}, "KVAR", FormDictionary{},
                                dir.path("KVARSCFM.DAT"), &error))
        << error;
    // Five bytes take the terminating NUL along with the four letters.
    std::memcpy(ctx.app_code, "KVAR", 5);
    // Application code and program number live in the shared context, not in arguments, so both
    // must be in place before load_screen_formats() is called.
    ctx.program_number = 0;
    ASSERT_EQ(load_screen_formats(), 0);
    // Drawing comes after loading because group 1 is taken from the loaded formats.
    ASSERT_EQ(draw_group(1), 0);

    const test::ScreenModel& screen = console.screen();
    // Cut to twelve characters, so that anything further right on the row does not matter here.
    EXPECT_EQ(ConsoleScreen::from(screen.row(3), 34).substr(0, 12), "Master Files");
    // The entries run down two columns over rows 7 to 14, 1 to 8 on the left and 9 to 16 on the
    // right. Checking the first and last row of both columns pins down the start, the step and the
    // alignment of the numbers. The substring ends before column 46, where the right column
    // begins.
    EXPECT_EQ(screen.row(7).substr(6, 19), " 1  Customer Master");
    EXPECT_EQ(ConsoleScreen::from(screen.row(7), 46), " 9  Customer Master List");
    EXPECT_EQ(screen.row(14).substr(6, 22), " 8  Statement Messages");
    // A two-digit number fills the width that " 9" pads with a blank, so the names in the column
    // stay aligned.
    EXPECT_EQ(ConsoleScreen::from(screen.row(14), 46), "16  Statement Messages List");
    EXPECT_EQ(screen.row(17).substr(6, 28), " 0  Back to the Product Menu");
}

}  // namespace
}  // namespace kv
