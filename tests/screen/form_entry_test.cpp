/*
 * Checks the entry of whole form groups, from the keys typed to the values stored. Each test loads
 * form records, binds variables or opens files, and lets enter_form walk the group's fields. Each
 * text is edited, checked and converted by the field's type before it reaches a variable or a
 * record buffer, and a refused text brings up a message and leaves the cursor on the field. The
 * position argument goes in and comes back, telling where to start and how the group was left. The
 * checks, number parsing and range comparison are also tested directly, without keys.
 */
#include "screen/form_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/value_text.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "platform/fake/fake_os.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "screen/field_display.h"
#include "screen/field_entry.h"
#include "screen/look_up.h"
#include "screen/screen_format.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/data_fixture.h"

namespace kv {
namespace {

using test::FieldDef;
using test::FormFixture;
namespace k = test::keys;

struct FormEntryTest : ::testing::Test, FormFixture {
    // Runs enter_form over the keys; a run that needs more keys than given fails the test.
    int16_t enter(int group, int16_t& position, const std::string& keys, int repeat = 1) {
        // An empty string adds nothing, which suits tests that have already queued their keys
        // through console.answer.
        console.type_keys(keys);
        try {
            return enter_form(group, repeat, &position);
        } catch (const ProcessExit&) {
            ADD_FAILURE() << "ran out of keys";
            // No test expects -999, so the comparison in the caller fails as well. The return is
            // needed because the function has to yield a value.
            return -999;
        }
    }
};

// ---- storing by type, through the keys a user types -----------------------------------------

struct TypedCase {
    const char* what;
    FieldDef def;
    // A refused entry leaves the cursor in the field, so its keys need a final Tab to get out;
    // otherwise the run would wait for more keys.
    std::string keys;
    bool rejected;     // message 62, then Tab backs out of the field
    double number;     // the value of a number or date variable
    const char* text = nullptr;  // the value of a text variable (none for numbers)
};

// The type letter decides how many bytes are read, so it must be the one the value was stored
// under. 'D', 'F' and 'J' variables all fall to the double case. The buffer has to be aligned for
// a double.
double bound_number(const void* buffer, char type) {
    switch (type) {
    case 'I': return *static_cast<const int16_t*>(buffer);
    case 'L': return *static_cast<const int32_t*>(buffer);
    case 'Y': return *static_cast<const uint8_t*>(buffer);
    default: return *static_cast<const double*>(buffer);
    }
}

TEST_F(FormEntryTest, TypedValuesFollowTheTypeRules) {
    const FieldDef amount{.width = 8, .type = 'D', .decimals = 2};
    const FieldDef date{.width = 8, .type = 'J'};
    // The expected days come from parse_date itself, so these cases check which date an entry
    // stands for, not the day number behind it. The working date is 01/15/86, hence "0704" becomes
    // 07/04/86.
    auto day = [](const char* text) { return static_cast<double>(parse_date(text)); };
    // The largest amount follows from the width: 8 columns less the sign, the point and 2 decimals
    // leave 4 digits, so 9999.99 fits and 10000 does not. Decimals of 0x82 are 2 with the sign
    // column given up, which allows 99999.99. The double nearest to 1.005 lies just below it, yet
    // the entry must round to 1.01.
    const TypedCase cases[] = {
        {"the largest amount of width 8 with 2 decimals", amount, "9999.99\r", false, 9999.99},
        {"and its negative", amount, "-9999.99\r", false, -9999.99},
        {"10000 does not fit", amount, "10000\r\t", true, 0},
        {"a trailing minus", amount, "12.50-\r", false, -12.5},
        {"rounded to the field's decimals", amount, "1.005\r", false, 1.01},
        {"no sign column: one more digit", {.width = 8, .type = 'D', .decimals = 0x82},
         "99999.99\r", false, 99999.99},
        {"not a number", amount, "x1\r\t", true, 0},
        {"an emptied amount is 0", {.width = 8, .type = 'D', .decimals = 2, .display = 'Z'}, "\r",
         false, 0},
        {"F amounts stop at 214748.36", {.width = 10, .type = 'F', .decimals = 2}, "214748.36\r",
         false, 214748.36},
        {"F amounts beyond", {.width = 10, .type = 'F', .decimals = 2}, "214748.37\r\t", true, 0},
        {"1.5 is not an I value", {.width = 6, .type = 'I'}, "1.5\r\t", true, 0},
        {"-32768 is", {.width = 7, .type = 'I'}, "-32768\r", false, -32768},
        {"32768 is not", {.width = 7, .type = 'I'}, "32768\r\t", true, 0},
        {"256 is not a Y value", {.width = 3, .type = 'Y'}, "256\r\t", true, 0},
        {"255 is", {.width = 3, .type = 'Y'}, "255\r", false, 255},
        {"L values", {.width = 8, .type = 'L'}, "-123456\r", false, -123456},
        {"MMDD takes the working date's year", date, "0704\r", false, day("07/04/86")},
        {"a dotted date is of the second block", date, "07.04.06\r", false,
         day("07.04.06")},
        {"\".\" is the working date", date, ".\r", false, day("01/15/86")},
        {"no such day is refused", date, "02/30/86\r\t", true, 0},
        {"zeros are no date", date, "00/00/00\r", false, 0},
        {"a checked date refuses it", {.width = 8, .type = 'J', .checked = 'Y'}, "02/30/86\r\t",
         true, 0},
        {"R texts are right-aligned", {.width = 5, .align = 'R'}, "AB\r", false, 0, "   AB"},
        {"L texts are padded", {.width = 5, .align = 'L'}, "AB\r", false, 0, "AB   "},
        {"other texts stay as typed", {.width = 5, .align = ' '}, "AB\r", false, 0, "AB"},
        {"L style folds to upper case", {.width = 5, .style = 'L', .align = ' '}, "ab\r", false, 0,
         "AB"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        load({test::field(c.def)});
        // Filled with zeros, so the 0 expected after a refusal shows that the refused value was
        // not stored. Sixteen aligned bytes hold a double as well as the longest text typed here.
        alignas(8) std::array<char, 16> buffer{};
        ASSERT_EQ(bind_variable(VARIABLE_SCREEN, 1, 1, buffer.data()), 0);
        // enter_form writes the position back, so each case needs a fresh start value.
        int16_t position = FORM_START;
        // Tab backs out only from the first position, so this result also shows that a refused
        // field starts again with the cursor there.
        EXPECT_EQ(enter(1, position, c.keys), c.rejected ? RC_BACKED_OUT : 0);
        // The message must be absent for accepted entries too, even when the case before was
        // refused.
        EXPECT_EQ(message_shown(PLACE_FORM_ENTRY, MSG_INVALID_ENTRY), c.rejected);
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer.data(), c.text);
        } else {
            EXPECT_DOUBLE_EQ(bound_number(buffer.data(), c.def.type), c.number);
        }
    }
}

TEST_F(FormEntryTest, RecordFieldsAreStoredThroughTheOpenFile) {
    // The date takes 4 bytes in the record and is read back below as an int32_t day number,
    // whereas a date variable holds a double.
    const int16_t handle = open_data_file({{1, 'T', 6}, {2, 'J', 4}});
    load({test::field({.number = 1, .source = 'D', .width = 6}),
          test::field({.row = 6, .number = 2, .source = 'D', .width = 8, .type = 'J'}),
          test::field({.group = 2, .row = 7, .number = 1, .source = 'D', .width = 6, .file = 9})});
    int16_t position = FORM_START;
    EXPECT_EQ(enter(1, position, "JONES\r0704\r"), 0);
    char name[8] = {};
    ASSERT_EQ(get_field(2, 1, name, handle), 0);
    // The text is stored padded to the field's width of 6.
    EXPECT_STREQ(name, "JONES ");
    int32_t day = 0;
    ASSERT_EQ(get_field(2, 2, &day, handle), 0);
    EXPECT_EQ(day, parse_date("07/04/86"));

    // A field of file 9, which is not open, cannot be entered now or ever: the program gives way.
    EXPECT_TRUE(test::DataFixture::abandons_program([&] { enter_form(2, 1, &position); }));
    EXPECT_TRUE(message_shown(PLACE_FORM_ENTRY, RC_BAD_HANDLE)) << "file 9 is not open";
}

TEST_F(FormEntryTest, ATextInADefaultSlotStaysWithinIt) {
    // No variable is bound, so both fields use the default slots. Ten characters are typed, but
    // the slot keeps seven and the terminator.
    load({test::field({.number = 1, .width = 10, .align = ' '}),
          test::field({.row = 6, .number = 2, .width = 4, .type = 'I'})});
    int16_t position = FORM_START;
    EXPECT_EQ(enter(1, position, "ABCDEFGHIJ\r7\r"), 0);
    EXPECT_STREQ(static_cast<char*>(variable_buffer(VARIABLE_SCREEN, 1, 1)), "ABCDEFG");
    EXPECT_EQ(*static_cast<int16_t*>(variable_buffer(VARIABLE_SCREEN, 1, 2)), 7);
}

TEST_F(FormEntryTest, AFieldOfWidthZeroIsPassedOver) {
    // If the field without width waited for a key, it would swallow the "a" and the second
    // variable would stay empty.
    load({test::field({.number = 1, .width = 0}), test::field({.row = 6, .number = 2, .width = 4})});
    int16_t position = FORM_START;
    EXPECT_EQ(enter(1, position, "a\r"), 0);
    EXPECT_STREQ(static_cast<char*>(variable_buffer(VARIABLE_SCREEN, 1, 2)), "a   ");
}

// ---- the group walk -------------------------------------------------------------------------

// Group 1: five text variables at rows 5 to 9, the third one required; group 2: the same
// without a required field. Each test binds five buffers to them.
struct WalkCase {
    // Start and position are the same argument before and after the call. A completed group gives
    // FORM_START, backing out gives FORM_FROM_LAST and an end request gives FORM_ENDED. Passed on
    // to the previous group, FORM_FROM_LAST makes entry begin at that group's last field.
    const char* what;
    int group;
    int16_t start;
    std::string keys;
    int16_t result;
    int16_t position;
    std::array<const char*, 5> values;
    bool rejected = false;
};

TEST_F(FormEntryTest, WalksMovesBackJumpsAndEnds) {
    std::vector<FormRecord> records;
    for (uint8_t group : {1, 2}) {
        for (uint8_t i = 0; i < 5; ++i) {
            // Entry class 'M' makes a field required. Only variable 3 of group 1 has it, so the
            // two groups differ in nothing else.
            const char entry_class = group == 1 && i == 2 ? 'M' : 'I';
            // The sums are of type int, and initialization in braces does not allow narrowing them
            // without a cast.
            records.push_back(test::field({.group = group, .row = static_cast<uint8_t>(5 + i),
                                           .number = static_cast<uint16_t>(i + 1), .width = 4,
                                           .entry_class = entry_class, .align = ' '}));
        }
    }
    const std::string up = k::up, down = k::down;
    // A jump counts from the current field, so ";3" on field 1 lands on field 4 and "@2" on field
    // 3. A required field in between stops it: in group 1 the same ";3" lands on field 3. A start
    // position counts from zero, so position 2 is the third field, and position 9 completes the
    // group without reading a key.
    const WalkCase cases[] = {
        {"every field in turn", 2, FORM_START, "a\rb\rc\rd\re\r", 0, FORM_START,
         {"a", "b", "c", "d", "e"}},
        {"cursor up on the first field backs out", 2, FORM_START, up, 45, FORM_FROM_LAST,
         {"", "", "", "", ""}},
        {"cursor up goes back a field, taking the text", 2, FORM_START, "a\rb" + up + up, 45,
         FORM_FROM_LAST, {"a", "b", "", "", ""}},
        {"Tab backs out without taking the text", 2, FORM_START, "a\rb" + k::left + "\t" + up,
         45, FORM_FROM_LAST, {"a", "", "", "", ""}},
        {";3 moves three fields on", 2, FORM_START, ";3\rd\re\r", 0, FORM_START,
         {"", "", "", "d", "e"}},
        {";3 stops early at a required field", 1, FORM_START, ";3\rc\rd\re\r", 0, FORM_START,
         {"", "", "c", "d", "e"}},
        {"@2 is a jump as well", 2, FORM_START, "@2\rc\rd\re\r", 0, FORM_START,
         {"", "", "c", "d", "e"}},
        {"; alone ends the group", 2, FORM_START, "a\r;\r", 0, FORM_ENDED, {"a", "", "", "", ""}},
        {"; stops at a required field ahead", 1, FORM_START, ";\rc\r;\r", 0, FORM_ENDED,
         {"", "", "c", "", ""}},
        {"; on a required field is refused", 1, FORM_START, ";\r;\rc\r;\r", 0, FORM_ENDED,
         {"", "", "c", "", ""}, true},
        {"moving on over a blank required field is refused", 1, FORM_START,
         down + down + down + "c\r" + down + down, 0, FORM_START, {"", "", "c", "", ""}, true},
        {"Enter on a blank required field is refused", 1, FORM_START, "a\rb\r\r  \rc\rd\re\r", 0,
         FORM_START, {"a", "b", "c", "d", "e"}, true},
        {"position -2 starts at the last field", 2, FORM_FROM_LAST, "e\r", 0, FORM_START,
         {"", "", "", "", "e"}},
        {"position 2 starts two fields on", 2, 2, "c\rd\re\r", 0, FORM_START,
         {"", "", "c", "d", "e"}},
        {"a resume position beyond the group completes it", 2, 9, "", 0, FORM_START,
         {"", "", "", "", ""}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        load(records);
        // The bindings point into these arrays, so they have to outlive the call to enter. Being
        // new for each case, they also keep values from carrying over.
        std::array<std::array<char, 8>, 5> buffers{};
        // Variables count from 1 and buffers from 0.
        for (uint16_t v = 1; v <= 5; ++v)
            bind_variable(VARIABLE_SCREEN, c.group, v, buffers[v - 1].data());
        int16_t position = c.start;
        EXPECT_EQ(enter(c.group, position, c.keys), c.result);
        EXPECT_EQ(position, c.position);
        for (int i = 0; i < 5; ++i)
            EXPECT_STREQ(buffers[i].data(), c.values[i]) << "field " << i + 1;
        // A refusal is only an interruption: the refused cases still go on to finish or end the
        // group with result 0.
        EXPECT_EQ(message_shown(PLACE_FORM_ENTRY, MSG_INVALID_ENTRY), c.rejected);
    }
}

TEST_F(FormEntryTest, KeyModeEnterGivesAnEmptyText) {
    load({test::field({.width = 4, .align = ' '})});
    char buffer[8] = "OLD";
    bind_variable(VARIABLE_SCREEN, 1, 1, buffer);
    int16_t position = FORM_START;
    EXPECT_EQ(enter(1, position, "\r"), 0);
    EXPECT_STREQ(buffer, "OLD");
    // The negative group number turns on key mode, in which Enter on the first position means an
    // empty text instead of the old one. The position can be used again because the completed call
    // before left it at FORM_START.
    EXPECT_EQ(enter(-1, position, "\r"), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(FormEntryTest, FieldsAreEnteredAtTheirRepeatPosition) {
    std::vector<FormRecord> records = {
        test::field({.row = 5, .col = 10, .width = 4, .repeats = true})};
    // Repeat 1 is the field's own position, so repeat 2 takes the first pair, row 12 and column
    // 40.
    test::append(records, test::repeat_positions(1, 5, 10, {{12, 40}}));
    load(records);
    char buffer[8] = "ab";
    bind_variable(VARIABLE_SCREEN, 1, 1, buffer);
    int16_t position = FORM_START;
    EXPECT_EQ(enter(1, position, "\r", 2), 0);
    EXPECT_EQ(console.seen(0, 12, 40).substr(0, 4), "ab__");
}

TEST_F(FormEntryTest, HelpNamesTheFieldAndTheFieldStartsAgain) {
    load({test::field({.group = 4, .number = 3, .width = 4, .align = ' '})});
    char buffer[8] = "";
    bind_variable(VARIABLE_SCREEN, 4, 3, buffer);
    console.set_env("VHELP", "1");  // help shows its key instead of a text
    int16_t position = FORM_START;
    // The escape that closes the help window comes alone, as a user would type it.
    for (const std::string& keys : {"x" + k::f1, k::escape, std::string("y\r")})
        console.answer(keys);
    // The keys were queued above as separate answers, so none are added here.
    EXPECT_EQ(enter(4, position, ""), 0);
    // The "y" must replace the "x" typed before the help request. Had the cursor stayed behind the
    // "x", the result would be "xy".
    EXPECT_STREQ(buffer, "y");
    bool seen = false;
    // The help window is up during only some of the waits, so every picture is searched. All four
    // parts have to stand in the same picture, and the line breaks keep a match from running
    // across two rows.
    for (const auto& screen : console.waits()) {
        std::string all;
        for (const std::string& row : screen) all += row + "\n";
        seen = seen || (all.find("Program:1:") != std::string::npos &&
                        all.find("Section:4:") != std::string::npos &&
                        all.find("Data or Value:V:") != std::string::npos &&
                        all.find("Data Number:3:") != std::string::npos);
    }
    EXPECT_TRUE(seen) << "help for program 1, group 4, \"V\", variable 3";
}

TEST_F(FormEntryTest, LookUpPicksAKeyThatIsThenEditedAgain) {
    // Customers (file 3) by code through index 4; the list shows the name beside each code.
    FileLayout customers{.number = 3, .record_length = 40, .index_slots = {{4, 'P'}},
                         .layouts = {{1, {{1, 'L', 4}, {2, 'L', 4}, {3, 'L', 4}, {4, 'L', 4}}},
                                     {2, {{1, 'T', 6, 'P'}, {2, 'T', 10}}}}};
    FileLayout by_code{.number = 4, .record_length = node_size_for(10, 4), .kind = 'I',
                       .index_slots = {}, .layouts = {{1, {{1, 'T', 6}}}}};
    ASSERT_EQ(create_data_file(dir.path(file_name(3)).c_str(), 40, 10), 0);
    // The node size comes from the layout, so the file created and the layout it is opened with
    // agree on the record length.
    ASSERT_EQ(create_index_file(dir.path(file_name(4)).c_str(),
                                {by_code.record_length, 10, 4, 8, 32}), 0);
    const int16_t data = open_file(customers);
    ASSERT_GE(open_file(by_code), 0);
    for (const char* code : {"ADAMS", "BAKER", "CLARK"}) {
        // The buffer is shared by all records added here; clearing it keeps fields of the customer
        // before out of the new one.
        clear_record_buffer(2, data);
        put_field(2, 1, code, data);
        put_field(2, 2, "Ltd", data);
        int32_t record = 0;
        // No key is written to index 4 by hand. Adding the record has to enter its code there, or
        // the list would have nothing to show.
        ASSERT_EQ(record_op(2, &record, data, OP_ADD), 0);
    }

    // The list record has the same row and column as the field, 5 and 10, which ties the two
    // together.
    FormRecord list = test::stored(1, FORM_LOOK_UP, 5, 10);
    // The field numbers are stored with the high byte first: field 1 is the key that is picked and
    // field 2 the name shown beside it.
    store_be16(&list[LOOK_UP_KEY_FIELD], 1);
    store_be16(&list[LOOK_UP_SHOWN_FIELD], 2);
    std::memcpy(&list[LOOK_UP_APP_CODE], "KVAR", 4);
    list[LOOK_UP_DATA_FILE] = 3;
    list[LOOK_UP_INDEX_FILE] = 4;
    load({test::field({.width = 6, .style = 'L'}), list});
    char buffer[8] = "";
    bind_variable(VARIABLE_SCREEN, 1, 1, buffer);

    // F6, down to the second line, pick it, then the field edits "BAKER": "Y" overwrites its
    // first letter.
    for (const std::string& keys : {k::f6, k::down, std::string("\r"), std::string("y\r")}) {
        console.answer(keys);
    }
    int16_t position = FORM_START;
    EXPECT_EQ(enter(1, position, ""), 0);
    // The "y" overwrites the "B" and Enter cuts the text there. Style 'L' makes it upper case, and
    // the text is padded to the width of 6.
    EXPECT_STREQ(buffer, "Y     ");
    // BAKER was added second, so its record number is 2. The number stays that of the picked
    // record even though the text was edited afterwards.
    EXPECT_EQ(look_up_result(), 2);
    // The pictures are numbered by answer: 0 was taken when F6 was given, 3 when the field was
    // edited again after the pick.
    EXPECT_EQ(console.at_answer(0)[21].substr(17, 10), "F6=Look-Up") << "the list was offered";
    EXPECT_EQ(console.at_answer(3)[5].substr(10, 6), "BAKER") << "edited from the picked key";
}

// ---- checks ---------------------------------------------------------------------------------

struct CheckCase {
    const char* what;
    int col;  // the field (and its check) at row 5 of group 1
    const char* text;
    int16_t result;
    const char* completed;  // the text afterwards
};

TEST_F(FormEntryTest, ChecksOfEachType) {
    // This index is file 4 and the data file opened next is file 3, the numbers that the file
    // checks below refer to.
    const int16_t index = open_index_file(4, 12, {"JONES", "SMITH", "SMYTHE"});
    ASSERT_GE(index, 0);
    const int16_t data = open_data_file({{1, 'T', 6}});
    ASSERT_GE(data, 0);
    // Records are 64 bytes long, so record 2 starts at byte 128. Writing two characters there
    // makes it count as used, while record 3 stays free.
    test::DataFixture::patch(dir.path("KVAR0103.DAT"), 2 * 64, {'A', 'B'});  // record 2 in use

    auto checked = [](uint8_t col, char type = 'T') {
        return test::field({.col = col, .width = 6, .type = type, .checked = 'Y'});
    };
    // A check belongs to the field at the same row and column, so each column from 0 to 70 tests
    // one kind. Kind '0' is a range, '1' looks for a key, '2' and 'D' look for a record number,
    // and 'F' is a range whose bounds the program sets. The field on row 6 is not marked as
    // checked.
    load({checked(0), checked(10), checked(20), checked(30, 'I'), checked(40, 'I'), checked(50),
          checked(60), checked(70), test::field({.row = 6, .col = 0, .width = 6}),
          test::list_check(1, 5, 0, {"A", "BC", "D"}), test::check(1, 5, 10, '0', "B", "M"),
          test::check(1, 5, 20, '1', "KVAR"), test::check(1, 5, 30, '0', "1", "10"),
          test::check(1, 5, 40, 'F', "", "", 1), test::file_check(1, 5, 50, '1', 4),
          test::file_check(1, 5, 60, '2', 3), test::file_check(1, 5, 70, 'D', 3)});
    // Check 4 at (5, 40) takes its bounds from the program.
    set_check_texts(1, 1, "-5", "5");
    find_group_record_at(1, FORM_CHECK, 5, 20)[CHECK_FILE_NUMBER] = 9;  // a file that is not open

    // A list item has to match as a whole, so "B" fails although "BC" is in the list. A key check
    // accepts the beginning of a key and writes the key back: "SMY" becomes "SMYTHE", and "SMI"
    // becomes "SMITH " in the field's width of 6.
    const CheckCase cases[] = {
        {"list: an item", 0, "BC", 0, "BC"},
        {"list: not an item", 0, "B", -1, "B"},
        {"list: trailing blanks do not count", 0, "D  ", 0, "D  "},
        {"text range: inside", 10, "C", 0, "C"},
        {"text range: above", 10, "N", -1, "N"},
        {"key check of a file that is not open passes", 20, "anything", 0, "anything"},
        {"number range: inside", 30, "10", 0, "10"},
        {"number range: outside", 30, "11", -1, "11"},
        {"number range: not a number", 30, "x", -1, "x"},
        {"bounds set by the program", 40, "-5", 0, "-5"},
        {"beyond the bounds set by the program", 40, "6", -1, "6"},
        {"key check completes the text to the width", 50, "SMY", 0, "SMYTHE"},
        {"key check cut to the width", 50, "SMI", 0, "SMITH "},
        {"key check: no such key", 50, "X", -1, "X"},
        {"key check: a blank text fails", 50, "  ", -1, "  "},
        {"record number in use", 60, "2", 0, "2"},
        {"record number free", 60, "3", -1, "3"},
        {"record number 0 fails type 2", 60, "0", -1, "0"},
        {"record number 0 passes type D", 70, "0", 0, "0"},
        {"record number that is not a number", 70, "two", -1, "two"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // check_entry learns which field it works on from the shared current_field, which
        // therefore has to be set before each call.
        screen_format().current_field = find_group_record_at(1, FORM_FIELD, 5, c.col);
        // The check may write a longer text back than was typed, so the buffer has the full work
        // size.
        char text[WORK_TEXT_SIZE];
        std::strcpy(text, c.text);
        EXPECT_EQ(check_entry(1, text), c.result);
        EXPECT_STREQ(text, c.completed);
    }
    {
        SCOPED_TRACE("record number held by another console");
        // The lock lasts until the end of this block. A record that another console holds still
        // exists, so the check has to pass.
        test::ForeignLock held(dir.path("KVAR0103.DAT"), 2, 64);
        // Without the lock the check below would pass for the wrong reason, so the test stops
        // here.
        ASSERT_TRUE(held.locked());
        screen_format().current_field = find_group_record_at(1, FORM_FIELD, 5, 60);
        char text[WORK_TEXT_SIZE] = "2";
        EXPECT_EQ(check_entry(1, text), 0);
    }
    screen_format().current_field = find_group_record_at(1, FORM_FIELD, 6, 0);
    char text[WORK_TEXT_SIZE] = "anything";
    EXPECT_EQ(check_entry(1, text), 0) << "a field without \"Y\" is not checked";
}

TEST_F(FormEntryTest, AFailingCheckKeepsTheCursorOnTheField) {
    load({test::field({.width = 4, .align = ' ', .checked = 'Y'}),
          test::list_check(1, 5, 10, {"A", "B"})});
    char buffer[8] = "";
    bind_variable(VARIABLE_SCREEN, 1, 1, buffer);
    int16_t position = FORM_START;
    // "C" is refused and "B" goes into the same field. As the group has only this field, the two
    // entries also show that the refusal did not complete the group.
    EXPECT_EQ(enter(1, position, "C\rB\r"), 0);
    EXPECT_TRUE(message_shown(PLACE_FORM_ENTRY, MSG_INVALID_ENTRY));
    EXPECT_STREQ(buffer, "B");
}

// ---- numbers --------------------------------------------------------------------------------

TEST(ParseNumber, ReadsSignsPointsAndCutsIntegers) {
    struct Case {
        const char* text;
        char type;
        int16_t result;
        double value;
    };
    // Reading stops at the first character that does not belong to a number, so "12abc" gives 12
    // and "1e5" gives 1. Integer types drop the decimals towards zero, -2.9 to -2, and a value
    // outside the type's range gives 21, as does a text without digits. Since 2.9 is cut here
    // without complaint, the refusal of "1.5" in an integer field has to come from another step of
    // form entry.
    const Case cases[] = {
        {"12.50-", 'D', 0, -12.5}, {"  -3  ", 'D', 0, -3},   {"+7", 'D', 0, 7},
        {".5", 'D', 0, 0.5},       {"12abc", 'D', 0, 12},    {"abc", 'D', 21, 0},
        {"", 'D', 21, 0},          {"   ", 'D', 21, 0},     {"-2.9", 'I', 0, -2},
        {"2.9", 'L', 0, 2},        {"40000", 'I', 21, 0},    {"99999999999", 'L', 21, 0},
        {"1e5", 'D', 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Eight aligned bytes are enough for a double, the largest type written here.
        alignas(8) std::array<uint8_t, 8> out{};
        EXPECT_EQ(parse_number(c.text, out.data(), c.type), c.result);
        // After a failure there is no result to compare, only the code.
        if (c.result != 0) continue;
        EXPECT_DOUBLE_EQ(bound_number(out.data(), c.type), c.value);
    }
}

TEST(InRange, ComparesAsNumbers) {
    // The arguments are the low bound, the value and the high bound; 0 means inside. Compared as
    // text, "5" would sort after "10", so this case passes only if numbers are compared.
    EXPECT_EQ(in_range("1", "5", "10"), 0);
    EXPECT_EQ(in_range("1", "10", "10"), 0);
    EXPECT_EQ(in_range("1", "10.01", "10"), 1);
    // Both bounds belong to the range, and the trailing minus makes this value equal to the lower
    // one.
    EXPECT_EQ(in_range("-9999.99", "9999.99-", "9999.99"), 0);
    EXPECT_EQ(in_range("1", "x", "10"), 1);
    EXPECT_EQ(in_range("", "5", "10"), 1) << "a bound that is not a number";
}

}  // namespace
}  // namespace kv
