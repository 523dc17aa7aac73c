/*
 * Checks the editing of a single input field, key by key. Each test queues keystrokes on a
 * simulated console, calls enter_field, and compares its result code, the caller's text and what
 * the screen showed. The console keeps a picture of the screen for each wait for a key, so a test
 * can look at the field while it was being edited as well as after it was left. The row, column
 * and length arguments also carry options: a negative row, a column offset, and a zero or negative
 * length each change the behaviour.
 */
#include "screen/field_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/run_context.h"
#include "system/console.h"
#include "tests/support/console_screen.h"

namespace kv {
namespace {

using test::ConsoleScreen;
namespace k = test::keys;

// The row must not be 0, because its negative selects key mode. It also lies clear of row 21 with
// the mode label and row 23 with the messages.
constexpr int ROW = 5;
constexpr int COL = 10;

// The result is 0 for an accepted text, 45 for going back and -45 for moving on unchanged. The
// expected text is what the caller's buffer holds afterwards, whether or not the edit was taken.
struct EditCase {
    const char* what;
    const char* start;
    int length;
    uint8_t flags;
    bool key_mode;
    std::string keys;
    int16_t result;
    const char* text;
};

// Enter and cursor down differ in what they take. In change mode Enter cuts at the cursor: "3456"
// overwritten with "12" is "1256" and gives "12". Cursor down takes the whole text, "aXcd", unless
// it starts with ';', when it is cut as well, so ";3cdef" gives ";3".
TEST(EnterField, EditingKeys) {
    // Control characters stand in literals of their own because a hex escape takes every hex digit
    // that follows: "\x1aa" would be read as one escape, not as Ctrl-Z and an "a".
    const EditCase cases[] = {
        {"change mode overwrites, Enter ends the text at the cursor", "3456", 6, 1, false,
         "12\r", 0, "12"},
        {"insert mode shifts the rest right", "3456", 6, 1, false, k::f9 + "12\r", 0, "123456"},
        {"F9 twice is change mode again", "3456", 6, 1, false, k::f9 + k::f9 + "12\r", 0, "12"},
        {"Enter on the first position keeps the old text", "3456", 6, 1, false, "\r", 0, "3456"},
        {"key mode: Enter on the first position gives an empty text", "3456", 6, 1, true, "\r",
         0, ""},
        {"key mode ends the text at the cursor in insert mode too", "3456", 6, 1, true,
         k::f9 + k::right + "\r", 0, "3"},
        {"Tab on the first position backs out without taking the text", "3456", 6, 1, false,
         "9" + k::left + "\t", 45, "3456"},
        {"Tab elsewhere is ignored", "3456", 6, 1, false, k::right + "\t\r", 0, "3"},
        {"cursor up backs out taking the text", "ab", 4, 1, false, "x" + k::up, 45, "xb"},
        {"cursor up does not take an end request", "ab", 4, 1, false, ";" + k::up, 45, "ab"},
        {"cursor down unchanged moves on", "abc", 4, 1, false, k::down, -45, "abc"},
        {"cursor down after a change accepts", "abc", 4, 1, false, "z" + k::down, 0, "zbc"},
        {"cursor down takes the whole text", "abcd", 4, 1, false, k::right + "X" + k::down, 0,
         "aXcd"},
        {"an end request is cut at the cursor", "abcdef", 6, 1, false, ";3" + k::down, 0, ";3"},
        {"F7 blanks from the cursor to the end of the field", "abcd", 6, 1, false,
         k::right + k::f7 + k::down, 0, "a     "},
        {"F8 takes the starting text again", "abcd", 6, 1, false, "zz" + k::f8 + k::down, -45,
         "abcd"},
        {"backspace deletes left of the cursor", "abcd", 6, 1, false,
         k::right + k::right + k::backspace + k::down, 0, "acd"},
        {"backspace on the first position does nothing", "abcd", 6, 1, false,
         k::backspace + k::down, -45, "abcd"},
        {"delete removes the character under the cursor", "abcd", 6, 1, false,
         k::right + k::del + k::down, 0, "acd"},
        {"left stops at the first position", "abcd", 6, 1, false, k::left + "z" + k::down, 0,
         "zbcd"},
        {"right stops at the end of the text", "ab", 6, 1, false,
         k::right + k::right + k::right + "z" + k::down, 0, "abz"},
        {"flag 64 folds letters to upper case", "", 6, 64 | 1, false, "ab1\r", 0, "AB1"},
        {"without flag 64 letters stay", "", 6, 1, false, "ab1\r", 0, "ab1"},
        {"change mode has no room past the field", "", 2, 1, false, "abc\r", 0, "ab"},
        {"insert mode has no room in a full field", "xy", 2, 1, false, k::f9 + "a\r", 0, "xy"},
        {"F3, F6 not offered and escape are ignored", "ab", 4, 1, false,
         k::f3 + k::f6 + k::escape + "\r", 0, "ab"},
        {"line feed counts as Enter", "abc", 4, 1, false, "z\n", 0, "z"},
        {"Ctrl-Z on the first position asks; A goes on editing", "ab", 4, 1, false,
         "\x1a" "a" "z\r", 0, "z"},
        {"Ctrl-Z elsewhere is ignored", "ab", 4, 1, false, k::right + "\x1a" "z\r", 0, "az"},
        {"Ctrl-C on the first position: the calculator's value becomes the text", "ab", 4, 1,
         false, "\x03" "12S" "\r", 0, "12.0"},
        {"Ctrl-C, then Q: the calculator sends nothing", "ab", 4, 1, false, "\x03" "5Q" "\r", 0,
         "ab"},
        {"Ctrl-C elsewhere is ignored", "ab", 4, 1, false, k::right + "\x03" "z\r", 0, "az"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new console for each case keeps unread keys from reaching the next one.
        ConsoleScreen console;
        console.type_keys(c.keys);
        char text[81] = {};
        std::strcpy(text, c.start);
        // A console without keys ends the run by throwing ProcessExit. Catching it here turns a
        // case that waits for too many keys into an ordinary failure and lets the other cases run.
        try {
            EXPECT_EQ(enter_field(c.key_mode ? -ROW : ROW, COL, c.flags, c.length, text), c.result);
        } catch (const ProcessExit&) {
            ADD_FAILURE() << "ran out of keys";
        }
        EXPECT_STREQ(text, c.text);
    }
}

TEST(EnterField, NoRoomRingsTheBell) {
    ConsoleScreen console;
    // Two characters fill the field, so the "c" is the only key refused and exactly one bell is
    // expected.
    console.type_keys("abc\r");
    char text[8] = {};
    enter_field(ROW, COL, 1, 2, text);
    EXPECT_EQ(console.screen().bells(), 1);
}

TEST(EnterField, ShowsTheTextFillAndModeLabel) {
    ConsoleScreen console;
    console.type_keys(k::f9 + "\r");
    char text[8] = "ab";
    enter_field(ROW, COL, 1, 5, text);
    // Two keys mean two waits, the first before F9 and the second after it. The check has to stop
    // the test, since the lines below read both pictures.
    ASSERT_GE(console.waits().size(), 2u);
    EXPECT_EQ(console.seen(0, ROW).substr(COL), "ab___");
    // substr throws when the row is shorter than the offset, so a label that is missing altogether
    // fails the test too.
    EXPECT_EQ(console.seen(0, 21).substr(72), "Chg");
    EXPECT_EQ(console.seen(1, 21).substr(72), "Ins");
    // On leaving, the field is shown padded to its length without fill characters.
    EXPECT_EQ(console.screen().row(ROW), std::string(COL, ' ') + "ab");
}

TEST(EnterField, HelpAndLookUpRequests) {
    ConsoleScreen console;
    char text[8] = "ab";
    console.type_keys(k::f1);
    EXPECT_EQ(enter_field(ROW, COL, 1, 4, text), ENTRY_HELP);

    console.type_keys(k::f6);
    // The offer travels inside the column argument as an added offset. Without it F6 is ignored,
    // as the table of editing keys shows.
    EXPECT_EQ(enter_field(ROW, COL + ENTRY_LOOK_UP_OFFER, 1, 4, text), ENTRY_LOOK_UP);
    EXPECT_STREQ(text, "ab");
    // The offer was shown while the key was awaited and the ruler put back on leaving.
    EXPECT_EQ(console.waits().back()[21].substr(17, 10), "F6=Look-Up");
    EXPECT_EQ(console.screen().row(21).substr(17, 10), std::string(10, '-'));
    // The field itself stands at the column without the offer.
    EXPECT_EQ(console.screen().row(ROW).substr(COL, 2), "ab");
}

TEST(EnterField, LengthZeroReturnsTheTranslatedKey) {
    ConsoleScreen console;
    char text[1] = {};
    // All three keys are queued at once; each call must take exactly one and leave the rest for
    // the next.
    console.type_keys(k::f2 + "a" + k::up);
    EXPECT_EQ(enter_field(ROW, COL, 1, 0, text), KEY_F2);
    EXPECT_EQ(enter_field(ROW, COL, 1, 0, text), 'a');
    EXPECT_EQ(enter_field(ROW, COL, 1, 0, text), KEY_UP);
    // No mode label for a key read.
    EXPECT_EQ(console.screen().row(21), "");
}

TEST(EnterField, NegativeLengthStartsEmptyOverThatWidth) {
    ConsoleScreen console;
    console.type_keys("7\r");
    // The old text must neither appear nor survive: the first picture shows four fill characters,
    // and the result is the typed "7" alone.
    char text[8] = "old";
    EXPECT_EQ(enter_field(ROW, COL, 1, -4, text), 0);
    EXPECT_EQ(console.seen(0, ROW).substr(COL), "____");
    EXPECT_STREQ(text, "7");
}

TEST(EnterField, LeavingAcknowledgesThePendingMessage) {
    ConsoleScreen console;
    // The message text and the pending flag are both set up by hand, and leaving the field has to
    // remove both.
    print_at(23, 0, ATTR_ERROR, "an earlier message");
    ctx.message_pending = true;
    console.type_keys(k::down);
    char text[8] = "ab";
    enter_field(ROW, COL, 1, 4, text);
    EXPECT_FALSE(ctx.message_pending);
    EXPECT_EQ(console.screen().row(23), "");
}

TEST(EnterField, ModeLabelInsideAWindowSitsOnItsLastRow) {
    ConsoleScreen console;
    open_window(5, 10, 6, 40, ATTR_WINDOW);
    console.type_keys("\r");
    char text[8] = "ab";
    // Row and column count from the window's corner. The label follows the window as well, to
    // screen column 43 instead of column 72 on row 21.
    enter_field(2, 2, 1, 4, text);
    // Window rows 5..11, columns 10..50: last row 11, label at window column 33.
    EXPECT_EQ(console.seen(0, 11).substr(10 + 33, 3), "Chg");
    close_window();
}

}  // namespace
}  // namespace kv
