/*
 * Checks how a program's screen formats are loaded from the format file and how the loaded records
 * are looked up, bound and changed. Most tests write a small format file through FormFixture,
 * either from a list of records or with write_two_programs followed by byte patches, and then call
 * the screen format functions. Those functions share one loaded table, reached through
 * screen_format(), so a load has to precede the lookups. Tests that call load_screen_formats
 * directly choose the program through ctx.program_number.
 */
#include "screen/screen_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/message_numbers.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "platform/fake/fake_os.h"
#include "screen/field_display.h"
#include "system/memory.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/data_fixture.h"

namespace kv {
namespace {

using test::FieldDef;
using test::FormFixture;

// Deriving from both bases lets the test bodies call load, format_path and message_shown directly
// and pass themselves to write_two_programs.
struct ScreenFormatTest : ::testing::Test, FormFixture {};

// Record numbers of the file the tests below write: programs 1 (records 1-3) and 9 (4-6),
// directory records 7 (programs 0-7) and 8 (programs 8-15).
constexpr int PROGRAM_9_FIRST = 4;
// A directory record covers eight programs, so program 9 is in the second one: 7 + 9 / 8 = 8.
constexpr int DIRECTORY_OF_9 = 8;

// Each program takes a header record and two form records. Program 1 uses only group 1 and program
// 9 only group 3, so a lookup by group shows whose records were loaded.
void write_two_programs(FormFixture& fx) {
    fx.write({{1, {test::label(1, 2, 3, "One"), test::field({.group = 1, .row = 4})}},
              {9, {test::label(3, 7, 8, "Nine"), test::field({.group = 3, .row = 9, .col = 12})}}});
}

TEST_F(ScreenFormatTest, LoadsTheProgramsRecordsFoundByDirectoryOrSearch) {
    struct Case {
        const char* what;
        long offset;               // bytes patched into the file, -1 = none
        std::vector<uint8_t> bytes;
    };
    // Directory entries are four bytes wide: program 9 is entry 9 % 8 = 1, four bytes into its
    // record. The patched values are big-endian record numbers: 0x1000 = 4096 lies past the end of
    // the file, and 1 is program 1's first record.
    const long entry_of_9 = DIRECTORY_OF_9 * FORM_RECORD_BYTES + 4 * (9 % 8);
    const Case cases[] = {
        {"the directory names the first record", -1, {}},
        {"a free directory record: binary search", DIRECTORY_OF_9 * FORM_RECORD_BYTES,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"a directory entry beyond the records: binary search", entry_of_9, {0, 0, 0x10, 0}},
        {"a directory entry naming another program's record: binary search", entry_of_9,
         {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writing the file anew removes the previous case's patch, so a case has at most one
        // fault.
        write_two_programs(*this);
        if (c.offset >= 0) test::DataFixture::patch(format_path(), c.offset, c.bytes);
        ctx.program_number = 9;
        ASSERT_EQ(load_screen_formats(), 0);

        const ScreenFormat& format = screen_format();
        // The count takes in the header at index 0, the label and the field, but not the end
        // record at index 3.
        ASSERT_EQ(format.count, 3);
        EXPECT_EQ(format.handle, -1);
        // Loaded form: group, kind, row, column moved down, bytes 4-7 cleared, then the end record.
        const uint8_t* label = format.table + FORM_RECORD_BYTES;
        EXPECT_EQ(std::vector<uint8_t>(label, label + 8),
                  (std::vector<uint8_t>{3, FORM_LABEL, 7, 8, 0, 0, 0, 0}));
        EXPECT_EQ(std::memcmp(label + FORM_LABEL_TEXT, "Nine", 4), 0);
        const uint8_t* end = format.table + 3 * FORM_RECORD_BYTES;
        EXPECT_EQ(std::vector<uint8_t>(end, end + FORM_RECORD_BYTES),
                  std::vector<uint8_t>(FORM_RECORD_BYTES, 0xFF));
        EXPECT_EQ(find_form_record(3, FORM_FIELD), format.table + 2 * FORM_RECORD_BYTES);
        EXPECT_EQ(find_form_record(1, FORM_LABEL), nullptr) << "program 1's records are not loaded";
    }
}

TEST_F(ScreenFormatTest, VariableFieldsGetSlotsOfTheVariableArea) {
    // The second field shares number 2 with the third, but its source 'D' gives it no slot. The
    // third field therefore gets the second slot, 8 bytes after the first.
    load({test::field({.number = 1}), test::field({.col = 20, .number = 2, .source = 'D'}),
          test::field({.col = 30, .number = 2})});
    const ScreenFormat& format = screen_format();
    void* first = variable_buffer(VARIABLE_SCREEN, 1, 1);
    void* second = variable_buffer(VARIABLE_SCREEN, 1, 2);
    EXPECT_EQ(first, format.variables);
    EXPECT_EQ(second, format.variables + 8);
    EXPECT_EQ(record_binding(find_group_record_at(1, FORM_FIELD, 5, 20)), nullptr)
        << "a record field has no binding";

    char buffer[8];
    // Binding stores the caller's pointer in place of the slot's own buffer, so the buffer has to
    // live as long as the binding is used.
    EXPECT_EQ(bind_variable(VARIABLE_SCREEN, 1, 2, buffer), 0);
    EXPECT_EQ(variable_buffer(VARIABLE_SCREEN, 1, 2), buffer);
    // Group 1 exists but has no variable 7, while group 4 has no field at all; the two failures
    // have different codes.
    EXPECT_EQ(bind_variable(VARIABLE_SCREEN, 1, 7, buffer), MSG_NO_VARIABLE);
    EXPECT_TRUE(message_shown(PLACE_BIND_VARIABLE, MSG_NO_VARIABLE));
    EXPECT_EQ(bind_variable(VARIABLE_SCREEN, 4, 1, buffer), MSG_NO_GROUP_FIELD);
    EXPECT_TRUE(message_shown(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD));
}

void* report_slot_value = nullptr;
uint8_t asked_section = 0;
uint16_t asked_variable = 0;

// Notes what it was asked for and returns the address of the slot, because bind_variable stores
// the buffer pointer through it. Null means an unknown variable, which the caller reports as
// MSG_NO_VARIABLE.
void** report_lookup(uint8_t section, uint16_t variable) {
    asked_section = section;
    asked_variable = variable;
    return variable == 5 ? &report_slot_value : nullptr;
}

TEST_F(ScreenFormatTest, ReportVariablesAreBoundThroughTheReportLookup) {
    char buffer[8];
    // This call has to stay ahead of set_report_variable_lookup, since it checks the answer given
    // while no lookup is set.
    EXPECT_EQ(bind_variable(VARIABLE_REPORT, 2, 5, buffer), MSG_NO_GROUP_FIELD)
        << "no report format loaded";
    EXPECT_TRUE(message_shown(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD));

    set_report_variable_lookup(report_lookup);
    EXPECT_EQ(bind_variable(VARIABLE_REPORT, 2, 5, buffer), 0);
    EXPECT_EQ(asked_section, 2);
    EXPECT_EQ(report_slot_value, buffer);
    EXPECT_EQ(variable_buffer(VARIABLE_REPORT, 2, 5), buffer);
    EXPECT_EQ(bind_variable(VARIABLE_REPORT, 2, 6, buffer), MSG_NO_VARIABLE);
}

TEST_F(ScreenFormatTest, MissingFileOrProgramIsReportedAndLeavesNoForms) {
    // No format file has been written yet, so the load fails on the file itself. The calls after
    // it must still answer, with null or a code, although there is no table.
    EXPECT_EQ(load_screen_formats(), 1);
    EXPECT_TRUE(message_shown(PLACE_LOAD_FORMATS, 1));
    EXPECT_EQ(find_form_record(1, FORM_FIELD), nullptr);
    EXPECT_EQ(draw_group(1), MSG_NO_PROGRAM_FORMATS);
    EXPECT_TRUE(message_shown(PLACE_DRAW_GROUP, MSG_NO_PROGRAM_FORMATS));
    EXPECT_EQ(group_position(1, 1).first_field, nullptr);
    EXPECT_TRUE(message_shown(PLACE_GROUP_POSITION, MSG_NO_GROUP_FIELD));

    write_two_programs(*this);
    // The file now exists but holds only programs 1 and 9, so this time the program is what cannot
    // be found.
    ctx.program_number = 5;
    EXPECT_EQ(load_screen_formats(), MSG_NO_PROGRAM_FORMATS);
    EXPECT_TRUE(message_shown(PLACE_LOAD_FORMATS, MSG_NO_PROGRAM_FORMATS));
    EXPECT_EQ(screen_format().table, nullptr);
}

TEST_F(ScreenFormatTest, DamagedCountsAreRefused) {
    struct Case {
        const char* what;
        long offset;
        std::vector<uint8_t> bytes;
        int16_t result;
    };
    // The record count is the two big-endian bytes at offset 8 of the program's header: 0x0100 =
    // 256 is more than the file holds. The last case sets the four bytes at offset 12 of record 0
    // to 0x4000 = 16384.
    const long program_9 = PROGRAM_9_FIRST * FORM_RECORD_BYTES;
    const Case cases[] = {
        {"record count beyond the file", program_9 + 8, {0x01, 0x00}, 34},
        {"record count 0", program_9 + 8, {0, 0}, 34},
        {"more format records in the header than the file holds", 12, {0, 0, 0x40, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_two_programs(*this);
        test::DataFixture::patch(format_path(), c.offset, c.bytes);
        ctx.program_number = 9;
        EXPECT_EQ(load_screen_formats(), c.result);
        EXPECT_EQ(screen_format().table, nullptr);
        EXPECT_EQ(screen_format().handle, -1);
        message_shown(PLACE_LOAD_FORMATS, c.result);
    }
}

TEST_F(ScreenFormatTest, AVariableAreaBeyondTheArenaEndsTheProgram) {
    write_two_programs(*this);
    // Sets the two bytes at offset 10 of program 9's header to 0xFFF0 = 65520. The process exit
    // reaches the test as an exception, so there is no return code to check.
    test::DataFixture::patch(format_path(), PROGRAM_9_FIRST * FORM_RECORD_BYTES + 10, {0xFF, 0xF0});
    ctx.program_number = 9;
    EXPECT_THROW(load_screen_formats(), ProcessExit);
}

TEST_F(ScreenFormatTest, RepeatOffsetsComeFromTheRepeatPairs) {
    // First field at (8, 5); pair k at (9 + k, 5 + k): repeat n is at offsets (n, n - 1).
    std::vector<std::pair<int, int>> pairs;
    // Fourteen pairs and the field's own position make 15 positions. A record holds 12 pairs, so
    // the last two go into a second one. Repeat 3, for example, is pair 2 at (11, 7), which is (3,
    // 2) away from (8, 5).
    for (int k = 1; k <= 14; ++k) pairs.push_back({9 + k, 5 + k});
    std::vector<FormRecord> records = {
        test::field({.group = 2, .row = 8, .col = 5, .repeats = true})};
    test::append(records, test::repeat_positions(2, 8, 5, pairs));
    records.push_back(test::field({.group = 3, .row = 8, .col = 5}));
    test::append(records, test::repeat_positions(3, 8, 5, pairs));
    load(records);

    struct Case {
        int group;
        int repeat;
        int row_offset;
        int col_offset;
    };
    const Case cases[] = {
        {2, 0, 0, 0},  {2, 1, 0, 0},  {2, 2, 2, 1},   {2, 3, 3, 2}, {2, 13, 13, 12},
        {2, 14, 14, 13},  // the first pair of the second repeat record
        {2, 15, 15, 14},
        {2, 16, 0, 0},  // 15 positions: repeat 16 is the group's own again
        {2, 17, 2, 1},
        {3, 3, 0, 0},  // no repeats marked in the first field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " repeat " << c.repeat);
        const GroupPosition position = group_position(c.group, c.repeat);
        ASSERT_NE(position.first_field, nullptr);
        EXPECT_EQ(position.row_offset, c.row_offset);
        EXPECT_EQ(position.col_offset, c.col_offset);
    }
}

TEST_F(ScreenFormatTest, RepeatPairsBeyondTheRecordsGiveTheOwnPosition) {
    // A count of 40 pairs but only one record of them.
    std::vector<FormRecord> records = {
        test::field({.group = 2, .row = 8, .col = 5, .repeats = true}),
        test::label(3, 1, 1, "next group")};
    std::vector<FormRecord> repeat = test::repeat_positions(2, 8, 5, {{10, 5}});
    // With 12 pairs to a record, repeat 14 is pair 13 and would be read from the label of group 3,
    // repeat 30 from the end record and repeat 41 from beyond it.
    repeat[0][REPEAT_PAIRS] = 40;
    records.insert(records.begin() + 1, repeat[0]);
    load(records);
    for (int r : {14, 30, 41}) {
        const GroupPosition position = group_position(2, r);
        EXPECT_EQ(position.row_offset, 0) << r;
        EXPECT_EQ(position.col_offset, 0) << r;
    }
    // Repeat 2 is the one pair really stored, so it still counts: row 10 - 8 = 2.
    EXPECT_EQ(group_position(2, 2).row_offset, 2);
}

TEST_F(ScreenFormatTest, CheckTextsAndDecimalSettingsChangeOnlyTheirRecords) {
    load({test::field({.number = 4, .type = 'D', .decimals = 2, .decimal_setting = 2}),
          test::field({.col = 30, .number = 5, .type = 'D', .decimals = 0x80 | 2,
                       .decimal_setting = 1}),
          test::field({.col = 50, .number = 6, .type = 'D', .decimals = 3}),
          test::check(1, 5, 10, 'F', "old", "old", 4), test::check(1, 5, 30, '1', "KVAR", "", 4),
          test::check(1, 5, 50, '4', "", "", 6)});

    // Setting n takes the nth entry: setting 2 gives 4 and setting 1 gives 0, while the field
    // without a setting keeps its 3.
    const uint8_t settings[DECIMAL_SETTINGS] = {0, 4, 1, 1};
    EXPECT_EQ(apply_decimal_settings(settings), 0);
    EXPECT_EQ(find_group_record_at(1, FORM_FIELD, 5, 10)[FIELD_DECIMALS], 4);
    EXPECT_EQ(find_group_record_at(1, FORM_FIELD, 5, 30)[FIELD_DECIMALS], 0x80)
        << "the sign-column bit stays";
    EXPECT_EQ(find_group_record_at(1, FORM_FIELD, 5, 50)[FIELD_DECIMALS], 3);

    // Two checks carry field number 4, but only the 'F' check takes the new texts.
    EXPECT_EQ(set_check_texts(1, 4, "100", "2000"), 0);
    const uint8_t* f_check = find_group_record_at(1, FORM_CHECK, 5, 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(f_check + CHECK_FIRST), "100");
    EXPECT_STREQ(reinterpret_cast<const char*>(f_check + CHECK_SECOND), "2000");
    const uint8_t* key_check = find_group_record_at(1, FORM_CHECK, 5, 30);
    EXPECT_EQ(std::memcmp(key_check + CHECK_FIRST, "KVAR", 4), 0) << "a key check keeps its file";

    // The first text has 15 characters and is cut to its 12 bytes. It is read back by length
    // because a full text leaves no room for a NUL.
    EXPECT_EQ(set_check_texts(1, 6, "123456789012345", "x"), 0);
    const uint8_t* four = find_group_record_at(1, FORM_CHECK, 5, 50);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(four + CHECK_FIRST), 12), "123456789012");
    EXPECT_EQ(four[CHECK_SECOND], 'x');
    EXPECT_EQ(load_be16(four + CHECK_FIELD_NUMBER), 6) << "a long text stays within its bytes";
}

}  // namespace
}  // namespace kv
