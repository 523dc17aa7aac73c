/*
 * Drives the on-line help through a scripted console: keys are queued first, the call under test
 * consumes them, and the screens recorded at each wait are checked afterwards. Before each test
 * the fixture writes two help files into a temporary VFILES directory, one for the application
 * KVAR and one shared, which the help code then finds through the environment and the global ctx.
 * The tests cover the choice of file and text, wrong line counts, missing texts and files, the
 * authoring mode, running out of windows, and help called from other prompts.
 */
#include "screen/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "files/record_writer.h"
#include "screen/message_window.h"
#include "system/console.h"
#include "system/messages.h"
#include "tests/support/console_screen.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::TempDir;
namespace k = test::keys;

// Eight bytes of key, line number and line count, 60 of text, and two at the end that stay zero.
constexpr uint16_t HELP_RECORD = 70;

// One help text with its key. Each line must fit in the 60 text bytes of a record, as the writer
// copies it without a length check, and a text with no lines writes no record.
struct HelpText {
    uint8_t program;
    uint8_t section;
    char letter;
    uint16_t number;
    std::vector<std::string> lines;
    int stored_count = 0;  // the line count written into line 1; 0 = the real one
};

// Writes a help file with the texts sorted by key, one 70-byte record per line.
void write_help_file(const std::string& path, std::vector<HelpText> texts) {
    // Compares the key parts in the order in which they stand in the record, so the texts end up
    // in the byte order of their stored keys.
    std::sort(texts.begin(), texts.end(), [](const HelpText& a, const HelpText& b) {
        return std::make_tuple(a.program, a.section, a.letter, a.number) <
               std::make_tuple(b.program, b.section, b.letter, b.number);
    });
    std::vector<std::array<uint8_t, HELP_RECORD>> records;
    for (const HelpText& text : texts) {
        for (size_t line = 0; line < text.lines.size(); ++line) {
            std::array<uint8_t, HELP_RECORD> record{};
            record[0] = text.program;
            record[1] = text.section;
            record[2] = static_cast<uint8_t>(text.letter);
            // High byte first, so that comparing bytes also orders the numbers: 3 is stored as 0,
            // 3. Byte 3 stays zero.
            record[4] = static_cast<uint8_t>(text.number >> 8);
            record[5] = static_cast<uint8_t>(text.number);
            record[6] = static_cast<uint8_t>(line + 1);
            if (line == 0) {
                record[7] = static_cast<uint8_t>(text.stored_count ? text.stored_count
                                                                   : text.lines.size());
            }
            std::memset(&record[8], ' ', 60);
            std::memcpy(&record[8], text.lines[line].data(), text.lines[line].size());
            records.push_back(record);
        }
    }
    const auto count = static_cast<int32_t>(records.size());
    RecordWriter writer;
    begin_record_file(writer, path.c_str(), HELP_RECORD, FileHeader{count + 1, count, count, count});
    for (const auto& record : records) write_record(writer, record.data());
    // A failure here leaves only this function, but googletest then skips the test body, since
    // SetUp has recorded a fatal failure.
    ASSERT_EQ(end_record_file(writer), 0);
}

struct HelpTest : ::testing::Test {
    ConsoleScreen console;
    TempDir files;

    // Runs before each test, so a test may change ctx, as the one with the missing file does with
    // app_code, without affecting the next.
    void SetUp() override {
        console.set_env("VFILES", files.prefix());
        std::strcpy(ctx.app_code, "KVAR");
        std::strcpy(ctx.version, "02.00");
        ctx.program_number = 1;
        // Some entries are traps. Key 0/0/Y is in both files with different texts, so reading the
        // wrong file shows. After sorting, the two lines of program 2 are followed by program 3,
        // so their count of 3 reaches into another key, as does the count of 2 on 3/1/D/1.
        write_help_file(files.path("KVARHELP.DAT"),
                        {{1, 7, 'V', 3, {"Variable three of group seven"}},
                         {1, 7, 'D', 3, {"Record field three of group seven"}},
                         {1, 7, 'V', 4, {"Variable four"}},
                         {0, 5, 'X', 0, {"Actions of program five"}},
                         {0, 0, 'O', 0, {"The module menu"}},
                         {0, 0, 'Y', 0, {"Not the file for the question"}},
                         {2, 1, 'D', 1, {"First of two", "Second of two"}, 3},
                         {3, 1, 'D', 1, {"Claims two lines"}, 2},
                         {3, 1, 'D', 2, {"Another text"}}});
        write_help_file(files.path("UTILHELP.DAT"), {{0, 0, 'Y', 0, {"Answer Y or N"}},
                                                     {0, 0, 'X', 0, {"Standard keys"}},
                                                     {0, 0, 'R', 0, {"Press Return"}}});
    }
};

bool screen_shows(const std::vector<std::string>& screen, const std::string& text) {
    return std::any_of(screen.begin(), screen.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

TEST_F(HelpTest, ChoosesTheFileAndTextByKey) {
    struct Case {
        uint8_t program;
        uint8_t section;
        char letter;
        uint16_t number;
        const char* shown;
    };
    // Program and section 0 do not settle the file: O comes from KVARHELP.DAT, Y and X from
    // UTILHELP.DAT, while X with section 5 is again the application's.
    const Case cases[] = {
        {1, 7, 'V', 3, "Variable three of group seven"},
        {1, 7, 'D', 3, "Record field three of group seven"},
        {0, 5, 'X', 0, "Actions of program five"},
        {0, 0, 'O', 0, "The module menu"},
        {0, 0, 'Y', 0, "Answer Y or N"},
        {0, 0, 'X', 0, "Standard keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        console.answer("x");
        // Requiring a new wait ensures that back() below is a screen of this call and not one left
        // by the case before.
        const size_t before = console.waits().size();
        EXPECT_EQ(show_help(c.program, c.section, c.letter, c.number), 0);
        ASSERT_GT(console.waits().size(), before);
        const auto& screen = console.waits().back();
        EXPECT_TRUE(screen_shows(screen, c.shown));
        // The standard keys text is itself the help of F1: it does not offer it.
        EXPECT_EQ(screen_shows(screen, "F1=Standard Keys"), c.letter != 'X' || c.section != 0);
    }
    // Nothing stays on the screen.
    EXPECT_FALSE(console.screen().contains("seven"));
}

// Number 5 would sort right after the existing 1/7/V/4, so the next record in the file must not be
// taken for it. No key is queued, because a missing text returns -1 without a wait or a message.
TEST_F(HelpTest, MissingTextShowsNothing) {
    EXPECT_EQ(show_help(9, 9, 'D', 9), -1);
    EXPECT_EQ(show_help(1, 7, 'V', 5), -1);
    EXPECT_TRUE(console.waits().empty());
    EXPECT_FALSE(ctx.message_pending);
}

// The text claims three lines and has two. The prompt directly below the second shows that the
// claimed third takes up no row.
TEST_F(HelpTest, TextCutShortByTheEndOfTheFileShowsTheLinesRead) {
    console.answer("x");
    EXPECT_EQ(show_help(2, 1, 'D', 1), 0);
    // Two text rows: rows 10 and 11 inside the frame, the prompt on row 12.
    const auto& screen = console.at_answer(0);
    EXPECT_EQ(ConsoleScreen::from(screen[10], 10).substr(0, 12), "First of two");
    EXPECT_EQ(ConsoleScreen::from(screen[11], 10).substr(0, 13), "Second of two");
    EXPECT_TRUE(screen_shows({screen[12]}, "Touch any key to continue:"));
}

// The record after the only line differs from it in the last part of the key alone, number 2
// instead of 1, so the whole key has to be compared for each line.
TEST_F(HelpTest, ALineCountReachingIntoTheNextTextShowsOnlyItsOwnLines) {
    console.answer("x");
    EXPECT_EQ(show_help(3, 1, 'D', 1), 0);
    const auto& screen = console.at_answer(0);
    EXPECT_TRUE(screen_shows(screen, "Claims two lines"));
    EXPECT_FALSE(screen_shows(screen, "Another text"));
}

TEST_F(HelpTest, MissingHelpFileShowsItsStatus) {
    // No help file was written for this application. Unlike a missing text, this returns a
    // positive status, and the message repeats it after the slash.
    std::strcpy(ctx.app_code, "KVGL");
    console.answer("\r");
    EXPECT_EQ(show_help(1, 1, 'D', 1), 1);
    EXPECT_EQ(console.at_answer(0)[23].rfind("KVGL01:02.00:149/1-", 0), 0u);
}

TEST_F(HelpTest, AuthoringModeShowsTheKeyUntilEscape) {
    console.set_env("VHELP", "1");
    // The first key must not close the window: at_answer(1) is the screen at the time of the
    // escape, still showing the key after "x".
    console.answer("x");
    console.answer(k::escape);
    EXPECT_EQ(show_help(1, 7, 'V', 3), 0);
    // Window rows 8 to 15, its text from column 11, framed.
    const auto& screen = console.at_answer(1);
    const char* rows[] = {"Help for application:KVAR:", "         Program:1:",
                          "         Section:7:",        "   Data or Value:V:",
                          "     Data Number:3:",        "<ESC>=Quit"};
    // The frame takes row 8, so entry 0 is expected on row 9 and the quit prompt, entry 5, on row
    // 14.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ConsoleScreen::from(screen[9 + i], 11).substr(0, std::strlen(rows[i])), rows[i]);
    }
    EXPECT_FALSE(screen_shows(screen, "Variable three"));
    EXPECT_FALSE(console.screen().contains("Help for"));
}

// Help with every window level taken by the program's own windows: nothing of theirs is
// written over or closed, and the user is told that no window could be opened.
TEST_F(HelpTest, WithoutAWindowLeftTheProgramsWindowsStay) {
    // Starts at 1 because the level is 0 with no window open; the loop thus ends at level
    // WINDOW_LEVELS - 1, the value checked after each call.
    for (int level = 1; level < WINDOW_LEVELS; ++level) ASSERT_EQ(open_window(0, 0, 3, 10, 0), 0);
    for (bool authoring : {false, true}) {
        SCOPED_TRACE(authoring ? "authoring mode" : "help text");
        if (authoring) console.set_env("VHELP", "1");
        ctx.message_pending = false;
        console.answer("\r");  // acknowledges the message
        EXPECT_EQ(show_help(1, 7, 'V', 3), 84);
        EXPECT_EQ(console_state().level, WINDOW_LEVELS - 1);
        // Each pass uses up one answer, so the second pass finds its screen at index 1. The number
        // after the slash is again the returned status.
        const std::string& message_line = console.at_answer(authoring ? 1 : 0)[23];
        EXPECT_NE(message_line.find(":149/84-"), std::string::npos) << message_line;
    }
    EXPECT_FALSE(console.screen().contains("Help for"));
    EXPECT_FALSE(console.screen().contains("Variable three"));
}

TEST_F(HelpTest, MessageWindowOffersTheStandardKeys) {
    char lines[2 * MESSAGE_LINE_BYTES] = "some text";
    console.answer(k::f1);
    console.answer("x");  // closes the help
    console.answer("x");  // closes the window
    EXPECT_EQ(message_window(1, ATTR_WINDOW, lines), 0);
    // Answer 0 is the F1 itself, 1 the key that closes the help, and 2 the key that closes the
    // window, by which time its own text must be back.
    EXPECT_TRUE(screen_shows(console.at_answer(1), "Standard keys"));
    EXPECT_TRUE(screen_shows(console.at_answer(2), "some text"));
    // The search is case-sensitive, so a prompt reading "Standard Keys" would not match; only the
    // help text does.
    EXPECT_FALSE(screen_shows(console.at_answer(2), "Standard keys"));
}

TEST_F(HelpTest, ReturnPromptOffersHelp) {
    console.answer(k::f1);
    console.answer("x");
    console.answer("\r");
    // Closing the help must not end the wait: the prompt has to be back, alone on its row, when
    // the Return is typed.
    EXPECT_EQ(wait_for_return(), 0);
    EXPECT_TRUE(screen_shows(console.at_answer(1), "Press Return"));
    EXPECT_EQ(console.at_answer(2)[22], "Please Enter RTN To Continue:");
}

}  // namespace
}  // namespace kv
