/*
 * Checks how form fields become text and where that text lands on a simulated screen. Each test
 * loads a small set of form records, supplies values through bound variables, a report lookup or
 * an open data file, and then shows, draws, blanks or clears them. The conversion tests read the
 * resulting text from the shared ctx.work_text, while the others compare whole screen rows.
 * Records are loaded first because a binding is kept in the loaded record itself.
 */
#include "screen/field_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "records/field_access.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "tests/screen/form_fixture.h"

namespace kv {
namespace {

using test::FieldDef;
using test::FormFixture;

struct FieldDisplayTest : ::testing::Test, FormFixture {
    // Loads one variable field, binds `value` to it and converts it with the code given.
    std::string converted(const FieldDef& def, const void* value, int code = SHOW_CONVERT) {
        // The format holds just this one field, so the first FORM_FIELD record of the group is the
        // one under test.
        load({test::field(def)});
        uint8_t* record = find_form_record(def.group, FORM_FIELD);
        // The binding is an untyped, non-const pointer. Several cases bind const locals, so a
        // conversion may read through it but must not write.
        record_binding(record) = const_cast<void*>(value);
        // Twenty question marks make a conversion that writes nothing visible. The 'C' case
        // expects an empty string, which can only come about if show_field ends the text itself.
        std::memset(ctx.work_text, '?', 20);
        ctx.work_text[20] = '\0';
        // An ASSERT macro cannot be used in a function that returns a value, so a failing
        // conversion is recorded and its text is still compared.
        EXPECT_EQ(show_field(record, code, code), 0);
        return ctx.work_text;
    }
    // Expected rows stop at their last visible character, and a blank row compares equal to an
    // empty string.
    std::string row(int r) { return console.screen().row(r); }
};

TEST_F(FieldDisplayTest, ConvertsEachTypeByItsDisplayMode) {
    // The C++ type of each value has to match the field's type letter, because the binding carries
    // no type: int16_t for 'I', int32_t for 'L', uint8_t for 'Y', and double for 'D', 'F' and 'J'.
    const int16_t zero16 = 0;
    const int16_t minus5 = -5;
    const int32_t minus5l = -5;
    const double amount = -12.5;
    const double zero = 0;
    const double day_one = 1;
    const double rounded_up = 2.345;
    const uint8_t seven = 7;
    const uint8_t none = 0;
    const char text[] = "AB";
    struct Case {
        const char* what;
        FieldDef def;
        const void* value;
        const char* text;
    };
    // Numbers normally leave the last column for a minus sign, so 0 in width 4 is "  0 " and -5 is
    // "  5-". Setting 0x80 in the decimals gives that column up and puts the minus in front: "
    // -5".
    const Case cases[] = {
        {"integer 0 under D", {.width = 4, .type = 'I'}, &zero16, "  0 "},
        {"integer 0 under Z is blank", {.width = 4, .type = 'I', .display = 'Z'}, &zero16, "    "},
        {"negative integer with a sign column", {.width = 4, .type = 'I'}, &minus5, "  5-"},
        {"negative integer without a sign column", {.width = 4, .type = 'I', .decimals = 0x80},
         &minus5, "  -5"},
        {"long", {.width = 6, .type = 'L'}, &minus5l, "    5-"},
        {"amount with trailing sign", {.width = 8, .type = 'D', .decimals = 2}, &amount,
         "  12.50-"},
        {"amount rounded half away from zero", {.width = 6, .type = 'F', .decimals = 2},
         &rounded_up, " 2.35 "},
        {"zero amount under Z is blank", {.width = 8, .type = 'D', .decimals = 2, .display = 'Z'},
         &zero, "        "},
        {"date 0 under D", {.width = 8, .type = 'J'}, &zero, "00/00/00"},
        {"date 0 under Z is blank", {.width = 8, .type = 'J', .display = 'Z'}, &zero, "        "},
        {"a date variable holds a floating day number", {.width = 10, .type = 'J'}, &day_one,
         "01/01/00  "},
        {"text left-aligned in the width", {.width = 5, .type = 'T'}, text, "AB   "},
        {"byte right-aligned", {.width = 3, .type = 'Y'}, &seven, "  7"},
        {"byte 0 under Z is blank", {.width = 3, .type = 'Y', .display = 'Z'}, &none, "   "},
        {"a C text is never shown", {.width = 5, .type = 'C'}, text, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(converted(c.def, c.value), c.text);
    }
}

TEST_F(FieldDisplayTest, ReportConversionsGiveTheSignForms) {
    const double negative = -12.5;
    const double positive = 12.5;
    const double zero = 0;
    // With style 'D' the number itself takes 6 of the 8 columns, " 12.50", and the code adds the
    // sign around it: one column for -3, two for -4, one on either side for -5 and none for -6.
    // The screen form of the same amount fills all 8 columns.
    const FieldDef amount{.width = 8, .type = 'D', .decimals = 2, .style = 'D'};
    struct Case {
        const char* what;
        FieldDef def;
        const double* value;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"-3 trailing sign", amount, &negative, -3, " 12.50-"},
        {"-4 CR after a negative amount", amount, &negative, -4, " 12.50CR"},
        {"-4 blanks after a positive one", amount, &positive, -4, " 12.50  "},
        {"-5 parentheses", amount, &negative, -5, "( 12.50)"},
        {"-5 blanks around a positive amount", amount, &positive, -5, "  12.50 "},
        {"-6 no sign", amount, &negative, -6, " 12.50"},
        {"-7 negates, then as -3", amount, &positive, -7, " 12.50-"},
        {"-8 negates, then as -4", amount, &positive, -8, " 12.50CR"},
        {"-9 negates, then as -5", amount, &negative, -9, "  12.50 "},
        {"-10 negates, then as -6", amount, &positive, -10, " 12.50"},
        {"-81 negates with the trailing sign", amount, &positive, -81, " 12.50-"},
        {"mode F leaves zero blank", {.width = 8, .type = 'D', .decimals = 2, .style = 'F'},
         &zero, -3, "        "},
        {"another mode keeps the screen form",
         {.width = 8, .type = 'D', .decimals = 2, .style = 'N'}, &negative, -81, "  12.50-"},
        {"-2 is a layout sample", amount, &negative, -2, "XXXXXXXX"},
    };
    // The lookup hands out the address of a pointer, and a lambda without captures can reach only
    // static storage. Being static also keeps that address valid after the test has ended.
    static void* slot = nullptr;
    set_report_variable_lookup([](uint8_t, uint16_t) { return &slot; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changing the slot is enough to give the next case its value; the lookup stays
        // registered.
        slot = const_cast<double*>(c.value);
        // The field's own binding is null here, so the amount can reach the conversion only
        // through the lookup.
        EXPECT_EQ(converted(c.def, nullptr, c.code), c.text);
    }
}

TEST_F(FieldDisplayTest, ShowsOnTheScreenCutToTheWidthAndOnlyInModesDAndZ) {
    char long_text[] = "ABCDEFGHIJ";
    load({test::field({.row = 3, .col = 10, .number = 1, .width = 4}),
          test::field({.row = 4, .col = 10, .number = 2, .width = 4, .display = 'N'})});
    ASSERT_EQ(bind_variable(VARIABLE_SCREEN, 1, 1, long_text), 0);
    ASSERT_EQ(bind_variable(VARIABLE_SCREEN, 1, 2, long_text), 0);
    // Column 14 is the first one behind the field (10 + 4), so a text that ran past its width
    // would overwrite "after". The word "kept" lies exactly where the mode 'N' field would appear.
    print_at(3, 14, 0, "%s", "after");
    print_at(4, 10, 0, "%s", "kept");
    EXPECT_EQ(show_group(1, 1), 0);
    EXPECT_EQ(row(3), "          ABCDafter");
    EXPECT_EQ(row(4), "          kept") << "display mode N is not shown";
}

TEST_F(FieldDisplayTest, GroupsAreShownAtTheirRepeatPositionsAndBlanked) {
    std::vector<FormRecord> records = {
        test::field({.group = 2, .row = 8, .col = 5, .number = 1, .width = 3, .repeats = true}),
        test::field({.group = 2, .row = 8, .col = 12, .number = 2, .width = 2})};
    // The pairs belong to the field at row 8, column 5. Repeat 1 is the field's own position and
    // repeat n takes pair n - 1. The second field has no repeats of its own, yet it moves to row
    // 11 along with the first.
    test::append(records, test::repeat_positions(2, 8, 5, {{10, 5}, {11, 5}}));
    load(records);
    char first[] = "abc";
    char second[] = "xy";
    bind_variable(VARIABLE_SCREEN, 2, 1, first);
    bind_variable(VARIABLE_SCREEN, 2, 2, second);

    EXPECT_EQ(show_group(2, 3), 0);
    EXPECT_EQ(row(11), "     abc    xy") << "repeat 3 takes the second pair";
    EXPECT_EQ(row(8), "");
    EXPECT_EQ(blank_group(2, 3), 0);
    EXPECT_EQ(row(11), "");
    EXPECT_EQ(show_group(2, 1), 0);
    EXPECT_EQ(row(8), "     abc    xy");
}

TEST_F(FieldDisplayTest, DrawsLabelsAndLinesWithTheTerminalsCharacters) {
    // Order matters, since drawing stops at the first field record. The numbers start at 7 and
    // advance on every second row, so rows 4, 6 and 8 get 7, 8 and 9, each digit one column to the
    // right of the record's column 24.
    load({test::group_header(1, 2, 0, 9, 30), test::label(1, 2, 1, "|Name~"),
          test::line(1, 3, 0, 3, 9, "~"), test::line(1, 4, 20, 6, 20, "|"),
          test::line(1, 4, 24, 9, 24, "7", 254, 2),
          test::field({.group = 1, .row = 9, .col = 0}), test::label(1, 9, 9, "after a field")});
    // The profile's line characters: "|" vertical, "-" horizontal.
    ASSERT_EQ(draw_group(1), 0);
    EXPECT_EQ(row(2), " |Name-");
    EXPECT_EQ(row(3), "----------");
    EXPECT_EQ(row(4), "                    |    7");
    EXPECT_EQ(row(5), "                    |");
    EXPECT_EQ(row(6), "                    |    8") << "a number every second row";
    EXPECT_EQ(row(8), "                         9");
    EXPECT_EQ(row(9), "") << "records after the fields are not drawn";

    // The header's area, rows 2 to 9 and columns 0 to 30, covers everything drawn above, so no
    // character may remain.
    EXPECT_EQ(clear_group_area(1), 0);
    for (int r = 2; r <= 9; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(FieldDisplayTest, MalformedRecordsStayWithinTheirRows) {
    // Positions and widths are bytes and can point far beyond 24 rows of 80 columns. Of all these
    // records, two leave a mark: the line from column 75 to 255, which is cut to five dashes, and
    // the field at row 22.
    load({test::group_header(1, 200, 250, 255, 255), test::label(1, 99, 200, "far away"),
          test::line(1, 30, 70, 255, 70, "|"), test::line(1, 0, 40, 255, 40, "1", 129, 250),
          test::line(1, 0, 75, 0, 255, "~"), test::stored(1, 9, 3, 3),
          test::field({.group = 1, .row = 250, .col = 250, .width = 200}),
          test::field({.group = 1, .row = 22, .col = 70, .number = 2, .width = 200})});
    char text[] = "value";
    bind_variable(VARIABLE_SCREEN, 1, 1, text);
    bind_variable(VARIABLE_SCREEN, 1, 2, text);
    EXPECT_EQ(draw_group(1), 0);
    EXPECT_EQ(show_group(1, 1), 0);
    EXPECT_EQ(clear_group_area(1), 0);

    // The number column is cut at the row's end, the long line too; nothing is drawn beyond
    // the screen, and the screen's last cell (which would scroll it) is left alone.
    EXPECT_EQ(row(0), std::string(75, ' ') + "-----");
    for (int r = 1; r < 22; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(row(22), std::string(70, ' ') + "value");
    EXPECT_EQ(row(23), "");
}

TEST_F(FieldDisplayTest, RecordFieldsComeFromTheOpenFile) {
    const int16_t handle = open_data_file({{1, 'T', 6}, {2, 'D', 8}});
    ASSERT_GE(handle, 0);
    ASSERT_EQ(put_field(2, 1, "SMITH", handle), 0);
    const double balance = 1234.5;
    ASSERT_EQ(put_field(2, 2, &balance, handle), 0);
    // Source 'D' reads the value from the file's record buffer, so no variable is bound.
    load({test::field({.number = 1, .source = 'D', .width = 8}),
          test::field({.col = 30, .number = 2, .source = 'D', .width = 10, .type = 'D',
                       .decimals = 2}),
          test::field({.col = 50, .number = 1, .source = 'D', .file = 9})});
    // One field that cannot be read does not fail the group: the message appears and show_group
    // still returns 0. Showing that field by itself, as below, does return 12.
    EXPECT_EQ(show_group(1, 1), 0);
    EXPECT_EQ(row(5), "          SMITH                 1234.50");
    EXPECT_TRUE(message_shown(PLACE_SHOW_VALUE, 12)) << "file 9 is not open";

    uint8_t* missing = find_group_record_at(1, FORM_FIELD, 5, 50);
    EXPECT_EQ(show_field(missing, SHOW_CONVERT, SHOW_CONVERT), 12);
}

}  // namespace
}  // namespace kv
