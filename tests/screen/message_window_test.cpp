/*
 * Checks the paged message window and the prompt that waits for RTN, using a simulated console.
 * Each test queues its keys first, because message_window and wait_for_return come back only once
 * they have read a key that ends them. It then looks at at_answer(n), the screen as it stood when
 * key n was asked for, and at the final screen. numbered_lines builds the texts and text_at reads
 * them back from inside the window's border.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "screen/message_window.h"
#include "system/console.h"
#include "system/messages.h"
#include "tests/support/console_screen.h"

namespace kv {
namespace {

using test::ConsoleScreen;
namespace k = test::keys;

// Window lines of 61 bytes: "line 1", "line 2", ... and, when asked for, the message trailer.
std::vector<char> numbered_lines(int text_lines, bool trailer) {
    std::vector<char> buffer((text_lines + (trailer ? 2 : 0)) * MESSAGE_LINE_BYTES, '\0');
    for (int i = 0; i < text_lines; ++i) {
        std::snprintf(&buffer[i * MESSAGE_LINE_BYTES], MESSAGE_LINE_BYTES, "line %d", i + 1);
    }
    if (trailer) {
        std::snprintf(&buffer[text_lines * MESSAGE_LINE_BYTES], MESSAGE_LINE_BYTES, "~~~~");
        std::snprintf(&buffer[(text_lines + 1) * MESSAGE_LINE_BYTES], MESSAGE_LINE_BYTES,
                      "Message Number:  1/  2 :");
    }
    return buffer;
}

// The window's text at screen row r: its 60 columns from window column 1 (screen column 10).
std::string text_at(const std::vector<std::string>& screen, int r) {
    // Trailing blanks are cut so that a short line compares equal to its text and an empty row to
    // "".
    std::string text = ConsoleScreen::from(screen[r], 10).substr(0, 60);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(MessageWindow, PagesThroughLongTexts) {
    ConsoleScreen console;
    std::vector<char> lines = numbered_lines(30, false);
    // Four keys give the four screens 0 to 3: first page, second page, second page again, first
    // page. The "x" then closes the window.
    for (const std::string& key : {k::down, k::down, k::up, std::string("x")}) console.answer(key);
    EXPECT_EQ(message_window(30, ATTR_WINDOW, lines.data()), 0);

    // 18 rows a page: the window spans rows 1 to 20, text on rows 2 to 19.
    const auto& first = console.at_answer(0);
    EXPECT_EQ(text_at(first, 2), "line 1");
    EXPECT_EQ(text_at(first, 19), "line 18");
    EXPECT_NE(first[20].find("Up/Dn Arrows to see more."), std::string::npos);
    EXPECT_NE(first[20].find("Touch any key to continue:"), std::string::npos);

    const auto& second = console.at_answer(1);
    EXPECT_EQ(text_at(second, 2), "line 19");
    EXPECT_EQ(text_at(second, 13), "line 30");
    EXPECT_EQ(text_at(second, 14), "");
    // Down on the last page stays there; up goes back to the first page.
    EXPECT_EQ(text_at(console.at_answer(2), 2), "line 19");
    EXPECT_EQ(text_at(console.at_answer(3), 2), "line 1");
    // Closed: the screen beneath is back.
    EXPECT_EQ(console.screen().row(2), "");
}

TEST(MessageWindow, TrailerStaysWhileTheTextPages) {
    ConsoleScreen console;
    std::vector<char> lines = numbered_lines(18, true);
    console.answer(k::down);
    console.answer("x");
    // The count of 20 is 18 text lines plus the 2 of the trailer. The trailer takes two of the 18
    // rows on each page, leaving 16 for text.
    message_window(20, ATTR_ERROR, lines.data());

    // 16 text rows and the two trailer rows: window rows 1 to 20 again.
    const auto& first = console.at_answer(0);
    EXPECT_EQ(text_at(first, 17), "line 16");
    EXPECT_EQ(text_at(first, 18), "~~~~");
    EXPECT_EQ(text_at(first, 19), "Message Number:  1/  2 :");
    const auto& second = console.at_answer(1);
    EXPECT_EQ(text_at(second, 2), "line 17");
    EXPECT_EQ(text_at(second, 3), "line 18");
    EXPECT_EQ(text_at(second, 4), "");
    EXPECT_EQ(text_at(second, 19), "Message Number:  1/  2 :");
}

TEST(MessageWindow, KeysThatCloseOrWaitAgain) {
    struct Case {
        const char* what;
        // A negative count shows as many lines as its absolute value but leaves out the F1 hint.
        int16_t count;
        std::vector<std::string> answers;  // the last one must close the window
    };
    // The arrows wait again only when the text needs more than one page: 25 lines make pages of 18
    // and 7, so the second down has nowhere to go, yet the window stays open.
    const Case cases[] = {
        {"down without paging closes", 3, {k::down}},
        {"up without paging closes", 3, {k::up}},
        {"F1 without the hint closes", -3, {k::f1}},
        {"any other key closes", 3, {"x"}},
        {"up on the first page waits again", 30, {k::up, "x"}},
        {"down on the last page waits again", 25, {k::down, k::down, "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleScreen console;
        std::vector<char> lines = numbered_lines(c.count < 0 ? -c.count : c.count, false);
        for (const std::string& key : c.answers) console.answer(key);
        try {
            EXPECT_EQ(message_window(c.count, ATTR_WINDOW, lines.data()), 0);
        } catch (const ProcessExit&) {
            // With no keys left the console raises ProcessExit, which is reported here as a
            // failure of this case so that the remaining cases still run.
            ADD_FAILURE() << "the window waited for more keys";
        }
        // Catches the opposite error: had the window closed too early, the last key would not have
        // been asked for and its screen would not exist.
        EXPECT_NO_THROW(console.at_answer(c.answers.size() - 1));
        // Level 0 means that no window is left open.
        EXPECT_EQ(console_state().level, 0);
    }
}

TEST(MessageWindow, ShortTextWithAndWithoutHint) {
    for (int16_t count : {2, -2}) {
        SCOPED_TRACE(count);
        ConsoleScreen console;
        std::vector<char> lines = numbered_lines(2, false);
        console.answer("x");
        message_window(count, ATTR_WINDOW, lines.data());
        // Two text rows: the window spans rows 9 to 12, its prompt on the bottom row.
        const auto& screen = console.at_answer(0);
        // The left border is at column 9, the text at columns 10 to 69 and the right border at 70.
        EXPECT_EQ(ConsoleScreen::from(screen[9], 9).substr(0, 2), "+-");
        EXPECT_EQ(text_at(screen, 10), "line 1");
        EXPECT_EQ(text_at(screen, 11), "line 2");
        // A full 60-column line leaves the right border beside it.
        for (int r : {10, 11}) EXPECT_EQ(screen[r].substr(70, 1), "|") << "row " << r;
        // On the bottom row the prompt starts at column 43. The hint has 16 characters from column
        // 14, where a negative count leaves the border's dashes.
        EXPECT_EQ(ConsoleScreen::from(screen[12], 9 + 34).substr(0, 26), "Touch any key to continue:");
        EXPECT_EQ(ConsoleScreen::from(screen[12], 9 + 5).substr(0, 16),
                  count > 0 ? "F1=Standard Keys" : "----------------");
        EXPECT_EQ(screen[12].find("Up/Dn"), std::string::npos);
    }
}

TEST(WaitForReturn, PromptsAndAcknowledges) {
    ConsoleScreen console;
    // The return key must remove this message along with the prompt on row 22, and reset the
    // pending flag.
    print_at(23, 0, ATTR_ERROR, "a message");
    ctx.message_pending = true;
    console.answer("\r");
    EXPECT_EQ(wait_for_return(), 0);
    EXPECT_EQ(console.at_answer(0)[22], "Please Enter RTN To Continue:");
    EXPECT_EQ(console.screen().row(22), "");
    EXPECT_EQ(console.screen().row(23), "");
    EXPECT_FALSE(ctx.message_pending);
}

TEST(WaitForReturn, WithAWindowOpenPromptsOnTheScreensOwnLinesAndLeavesTheWindow) {
    ConsoleScreen console;
    ASSERT_EQ(open_window(5, 10, 4, 30, ATTR_WINDOW), 0);
    // Positions count from the open window, so its row 2 is screen row 5 + 2 = 7, the row compared
    // below. The prompt must still land on row 22 of the whole screen.
    print_at(2, 2, ATTR_WINDOW, "inside the window");
    const std::string window_row = console.screen().row(7);
    console.answer("\r");
    EXPECT_EQ(wait_for_return(), 0);
    EXPECT_EQ(console.at_answer(0)[22], "Please Enter RTN To Continue:");
    EXPECT_EQ(console.at_answer(0)[7], window_row);
    EXPECT_EQ(console.screen().row(7), window_row);
    EXPECT_EQ(console.screen().row(22), "");
    EXPECT_EQ(console_state().level, 1);
    // The window is still open at level 1 after the wait, so the test closes it itself.
    close_window();
}

}  // namespace
}  // namespace kv
