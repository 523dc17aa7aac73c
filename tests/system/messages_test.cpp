/*
 * Runs show_message and load_message_cache against a message file built for each test and reads
 * the outcome back from a captured screen. MessageConsole points VFILES at its own temporary
 * directory, so a test first writes entries, may then damage bytes of a record, queues keys where
 * the message waits for them, and only then makes the call. The checks look at screen rows, bells,
 * the returned number and ctx.message_pending, which stays set while a shown message is
 * unacknowledged. One test works without the captured screen, because it covers output before a
 * screen is set up.
 */
#include "system/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "files/message_file.h"
#include "system/console.h"
#include "tests/support/console_screen.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::TempDir;

// These values form the prefix of the expected lines: the code KVAR, program number 1 as two
// digits and the version give "KVAR01:02.00:".
void identify_program() {
    std::strcpy(ctx.app_code, "KVAR");
    std::strcpy(ctx.version, "02.00");
    ctx.program_number = 1;
}

// A configured console, a running program and a message file in the VFILES directory.
struct MessageConsole {
    ConsoleScreen console;
    TempDir files;
    // Built from files, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = files.path("UTMESSAG.DAT");

    MessageConsole() {
        console.set_env("VFILES", files.prefix());
        identify_program();
    }
    void write(const std::vector<MessageEntry>& entries) {
        // A failed ASSERT leaves only this function, not the test that called it; the test goes on
        // and fails in its later checks too.
        ASSERT_EQ(write_message_file(path, entries), 0);
    }
    // Overwrites bytes of a record, to damage it.
    void overwrite(int record, int offset, const std::vector<uint8_t>& bytes) {
        // Opening for both input and output keeps the existing contents; output alone would
        // truncate the file and lose the other records.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(record * MESSAGE_RECORD_SIZE + offset);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Points a record's chain at another record number, stored as four bytes with the highest
    // first.
    void overwrite_next(int record, uint32_t next) {
        std::vector<uint8_t> bytes(4);
        store_be32(bytes.data(), next);
        overwrite(record, MSG_NEXT, bytes);
    }
};

struct MessageFileTest : ::testing::Test, MessageConsole {};

// Strips the padding and the right border together, so a blank row of the window becomes an empty
// string. A text that itself ends in a bar would lose it.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '|')) text.pop_back();
    return text;
}

// The text rows of the message window on a screen: from below its top frame to its divider.
std::vector<std::string> text_rows(const std::vector<std::string>& screen) {
    const std::string divider(60, '-');
    // Column 9 holds the window's left border and column 10 its first text column. Without a frame
    // on the screen the search stops at row 24, the second loop does not run and the result is
    // empty.
    int row = 0;
    while (row < 24 && ConsoleScreen::from(screen[row], 9).rfind("+-", 0) != 0) ++row;
    std::vector<std::string> rows;
    for (++row; row < 24 && ConsoleScreen::from(screen[row], 10).rfind(divider, 0) != 0; ++row) {
        rows.push_back(trimmed(ConsoleScreen::from(screen[row], 10)));
    }
    return rows;
}

TEST_F(MessageFileTest, TwoLineMessageShowsInAWindowWithDividerAndNumberLine) {
    write({{3, ' ', ' ', {"unused"}}, {5, 'E', 'W', {"Cannot open %s", "Ask the manager."}}});
    console.type_keys("typed ahead");
    console.answer("\r");
    EXPECT_EQ(show_message(12, 5, "KVAR0103.DAT"), 5);

    // Four text rows: two lines, divider, number line, framed from row 8 to row 13.
    const auto& screen = console.at_answer(0);
    // 60 text columns between the borders.
    EXPECT_EQ(screen[8].substr(9), "+" + std::string(60, '-') + "+");
    // The third argument of show_message replaces the %s of the first text.
    EXPECT_EQ(trimmed(screen[9].substr(10)), "Cannot open KVAR0103.DAT");
    EXPECT_EQ(trimmed(screen[10].substr(10)), "Ask the manager.");
    EXPECT_EQ(screen[11].substr(10), std::string(60, '-') + "|");
    // The window pads the message number to three columns, "12/  5E", where the line form writes
    // "12/5E-".
    EXPECT_EQ(trimmed(screen[12].substr(10)),
              "Message Number: 12/  5E:   Program:KVAR01:    Version:02.00:");
    EXPECT_NE(screen[13].find("Touch any key to continue:"), std::string::npos);
    EXPECT_EQ(console.screen().bells(), 1);
    EXPECT_TRUE(ctx.message_pending);
    // The window is gone again.
    EXPECT_EQ(console.screen().row(9), "");
}

// Damages the head record of a three-line message and checks that the number of rows comes from
// the count while their texts come from the chain. With count 5 and the chain pointing back to
// record 1, "one" appears five times; with the chain pointing at record 4000 it appears once,
// above four blank rows.
TEST(MessageWindowLines, CountAndChainBoundEachOther) {
    struct Case {
        const char* what;
        // Read as a signed byte: 0xF0 is -16, which is raised to 1.
        uint8_t count;
        uint32_t next;  // 0 keeps the chain as written
        std::vector<std::string> expected;
    };
    const std::vector<std::string> looped(5, "one");
    // A chain that breaks off leaves the rest of the counted rows blank.
    const std::vector<std::string> broken = {"one", "", "", "", ""};
    const Case cases[] = {
        {"a count of 0 counts as 1", 0, 0, {"one"}},
        {"a negative count counts as 1", 0xF0, 0, {"one"}},
        {"a chain longer than the count shows only the count", 2, 0, {"one", "two"}},
        {"a chain looping on itself stops at the count", 5, 1, looped},
        {"a chain pointing past the end stops there", 5, 4000, broken},
        {"a chain pointing beyond any offset stops there", 5, 0xFFFFFFF0u, broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene has its own directory and file, so the damage done in one case does not
        // reach the next.
        MessageConsole scene;
        scene.write({{1, ' ', 'W', {"one", "two", "three"}}});
        scene.overwrite(1, MSG_LINES, {c.count});
        if (c.next != 0) scene.overwrite_next(1, c.next);
        scene.console.answer("\r");
        EXPECT_EQ(show_message(1, 1, ""), 1);
        EXPECT_EQ(text_rows(scene.console.at_answer(0)), c.expected);
    }
}

// Fills the whole text field with no terminator, so a reader relying on one would run on into the
// bytes behind it. The row shows 58 characters after the 18-column prefix.
TEST_F(MessageFileTest, UnterminatedTextIsCutToItsField) {
    write({{1, ' ', ' ', {"x"}}});
    overwrite(1, MSG_TEXT, std::vector<uint8_t>(MESSAGE_LINE_BYTES, 'Q'));
    show_message(7, 1, "");
    EXPECT_EQ(console.screen().row(23), "KVAR01:02.00:7/1 -" + std::string(58, 'Q'));
}

TEST_F(MessageFileTest, LineFormOnRowTwentyThree) {
    write({{5, ' ', ' ', {"Disk full on %s"}}});
    EXPECT_EQ(show_message(40, 5, "D:"), 5);
    // The line shows the first text unformatted, in the error attribute, after a bell.
    EXPECT_EQ(console.screen().row(23), "KVAR01:02.00:40/5 -Disk full on %s");
    EXPECT_TRUE(console.screen().highlighted(23, 0));
    EXPECT_EQ(console.screen().bells(), 1);
}

TEST_F(MessageFileTest, WindowMessageWithEveryWindowLevelInUseFallsBackToTheLine) {
    write({{5, 'E', 'W', {"Cannot open %s", "Ask the manager."}}});
    // Opens windows until one is refused, which leaves no level for the message's own window.
    while (open_window(1, 1, 3, 10, ATTR_NORMAL) == 0) {
    }
    EXPECT_EQ(show_message(12, 5, "KVAR0103.DAT"), 5);
    // Only the first of the two texts fits the line form; the second is dropped.
    EXPECT_EQ(console.screen().row(23), "KVAR01:02.00:12/5E-Cannot open %s");
    EXPECT_TRUE(ctx.message_pending);
}

// Number 0 stands for no message: nothing is shown and the pending flag stays clear. Message 5 is
// then shown and sets the flag, so message 6 returns its number without replacing the row.
TEST_F(MessageFileTest, OnlyTheFirstMessageAfterAKeystrokeIsShown) {
    write({{5, ' ', ' ', {"first"}}, {6, ' ', ' ', {"second"}}});
    EXPECT_EQ(show_message(1, 0, ""), 0);
    EXPECT_FALSE(ctx.message_pending);
    EXPECT_EQ(show_message(1, 5, ""), 5);
    EXPECT_EQ(show_message(1, 6, ""), 6);
    EXPECT_EQ(console.screen().row(23), "KVAR01:02.00:1/5 -first");
}

// Whatever keeps the text from being read, the caller still gets its number back, and the
// reference to the manual waits for RETURN at once.
TEST(ShowMessage, UnreadableMessageRefersToTheManual) {
    struct Case {
        const char* what;
        bool file_present;
        int16_t number;
    };
    const Case cases[] = {
        {"message file missing", false, 7},
        {"number above the last record", true, 9},
        {"negative number", true, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageConsole scene;
        if (c.file_present) scene.write({{7, ' ', ' ', {"known"}}});
        scene.console.type_keys("\r");
        EXPECT_EQ(show_message(12, c.number, ""), c.number);
        const auto& screen = scene.console.waits().at(0);
        EXPECT_EQ(screen[23], "KVAR01:02.00:12/" + std::to_string(c.number) +
                                  "-Please refer to manual for error description.");
        EXPECT_EQ(screen[22], "Please Enter RTN To Continue:");
        // Acknowledged by the prompt: the next message can be shown.
        EXPECT_FALSE(ctx.message_pending);
        // The acknowledged line is removed, whereas an ordinary line message stays on row 23 and
        // pending.
        EXPECT_EQ(scene.console.screen().row(23), "");
    }
}

TEST_F(MessageFileTest, CachedMessageNeedsNoFile) {
    write({{62, ' ', ' ', {"Invalid choice"}}});
    load_message_cache();
    EXPECT_TRUE(ctx.message_cache_loaded);
    std::filesystem::remove(path);
    // Counted after the cache is loaded, so an open made by show_message would show up as a
    // difference.
    const int opens = console.calls(FakeOs::Call::open);
    show_message(3, 62, "");
    EXPECT_EQ(console.calls(FakeOs::Call::open), opens);
    EXPECT_EQ(console.screen().row(23), "KVAR01:02.00:3/62 -Invalid choice");
}

// The cache is marked loaded even when there was nothing to read. Its entries keep number 0, which
// no real message uses.
TEST_F(MessageFileTest, CacheOfAMissingFileMatchesNothing) {
    load_message_cache();
    EXPECT_TRUE(ctx.message_cache_loaded);
    for (const MessageCacheEntry& entry : ctx.message_cache) EXPECT_EQ(entry.number, 0);
}

// Class F ends the process after the line is written, with exit code 0 rather than an error code.
// The fake raises ProcessExit in place of ending the test program.
TEST_F(MessageFileTest, FatalMessageEndsTheProcess) {
    write({{8, 'F', ' ', {"Index damaged"}}});
    try {
        show_message(2, 8, "");
        FAIL() << "a fatal message returned";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_NE(console.screen().text().find("KVAR01:02.00:2/8F-Index damaged"), std::string::npos);
}

TEST(ShowMessage, BeforeTheScreenIsSetUpUsesThePlainStream) {
    FakeOs fake;
    // The run context is global, so it is reset before the test and again at its end.
    reset_run_context();
    TempDir files;
    fake.set_env("VFILES", files.prefix());
    identify_program();
    ASSERT_EQ(write_message_file(files.path("UTMESSAG.DAT"), {{5, ' ', ' ', {"Disk full"}}}), 0);
    fake.type_keys("x");
    EXPECT_EQ(show_message(40, 5, ""), 5);
    // The nine characters of "Disk full" are padded with 49 blanks to 58 columns, the same text
    // width as on row 23.
    EXPECT_EQ(fake.take_output(),
              "\r\n\aKVAR01:02.00:40/5 -Disk full" + std::string(49, ' ') +
                  "\r\nPress Press RTN To Continue:");
    EXPECT_TRUE(ctx.message_pending);
    reset_run_context();
}

}  // namespace
}  // namespace kv
