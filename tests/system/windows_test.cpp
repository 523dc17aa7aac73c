/*
 * Opens, overlaps, cuts, redraws and closes console windows and compares the colour text memory
 * with the words that should stand there. Two stores are watched: the text memory, whose words
 * carry an attribute byte, and the shadow of a window, whose words carry the flag itself. Level 0
 * is the base screen, so the first window opened is level 1. Positions given to print_at and
 * redraw_area count from the corner of the current window, not of the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_context.h"
#include "system/console.h"
#include "tests/support/console_screen.h"

namespace kv {
namespace {

using Screen = std::vector<uint16_t>;

using test::colour_memory_word;

// Builds the word expected in text memory, attribute in the high byte and character in the low
// one. The tests pass 1 for ATTR_PROMPT, 2 for ATTR_ERROR, 5 for ATTR_WINDOW and 0 for the blank
// screen. The cast to uint8_t keeps a negative char from spreading its sign bits over the
// attribute.
uint16_t pc_word(uint8_t flag_index, char character) {
    return static_cast<uint16_t>(test::DISTINCT_ATTRIBUTES[flag_index] << 8 |
                                 static_cast<uint8_t>(character));
}

// The 24 managed rows as the colour text memory holds them, attributes included.
Screen snapshot() {
    Screen cells;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int col = 0; col < SCREEN_COLS; ++col) cells.push_back(colour_memory_word(row, col));
    }
    return cells;
}

// A cleared screen in the colour text memory, one attribute byte per flag, ASCII frame lines.
class WindowsTest : public test::BareConsoleTest {
protected:
    void SetUp() override {
        BareConsoleTest::SetUp();
        ctx.terminal_record[TR_VERTICAL] = '|';
        ctx.terminal_record[TR_HORIZONTAL] = '-';
        for (const int corner : {TR_TOP_LEFT, TR_TOP_RIGHT, TR_BOTTOM_RIGHT, TR_BOTTOM_LEFT}) {
            ctx.terminal_record[corner] = '+';
        }
        use_pc_method(OUTPUT_COLOUR_MEMORY);
    }
};

TEST_F(WindowsTest, NineWindowsCloseInReverseOrderRestoringEveryCell) {
    const uint8_t flags[] = {ATTR_NORMAL, ATTR_PROMPT, ATTR_ERROR, ATTR_HEADER, ATTR_ENTRY,
                             ATTR_WINDOW, ATTR_CALCULATOR};
    for (int row = 0; row < 23; ++row) {
        print_at(row, row % 7, flags[row % 7], "base line %02d with some text on it", row);
    }
    std::vector<Screen> before;
    for (int i = 0; i < 9; ++i) {
        // Taken before window i opens, so before[i] also holds the text printed into window i - 1;
        // closing window i must bring that text back too.
        before.push_back(snapshot());
        // The last two sizes are the highest row and column inside the window. Window 8 therefore
        // covers rows 10 to 18 and columns 28 to 58, and none of the nine is cut by the screen
        // edge.
        ASSERT_EQ(open_window(2 + i, 4 + 3 * i, 8, 30, flags[i % 7]), 0) << i;
        print_at(1 + i % 3, 2, flags[(i + 1) % 7], "window %d", i);
    }
    EXPECT_EQ(console_state().level, 9);

    const Screen all_open = snapshot();
    EXPECT_EQ(open_window(0, 0, 5, 5, ATTR_NORMAL), -1);
    EXPECT_EQ(console_state().level, 9);
    EXPECT_EQ(snapshot(), all_open) << "a refused window changes nothing";

    for (int i = 8; i >= 0; --i) {
        ASSERT_EQ(close_window(), 0);
        EXPECT_EQ(console_state().level, i);
        EXPECT_EQ(snapshot(), before[i]) << "after closing window " << i;
    }
    EXPECT_EQ(close_window(), -1);
}

TEST_F(WindowsTest, WindowIsDrawnWithItsFrameAndRecorded) {
    ASSERT_EQ(open_window(2, 5, 3, 6, ATTR_WINDOW), 0);
    const char* rows[] = {"+-----+", "|     |", "|     |", "+-----+"};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 7; ++col) {
            EXPECT_EQ(colour_memory_word(2 + row, 5 + col), pc_word(5, rows[row][col]))
                << row << "," << col;
            // The shadow holds the flag where the screen holds its attribute byte, so pc_word
            // cannot serve here.
            EXPECT_EQ(*shadow_cell(console_state().windows[1], row, col), ATTR_WINDOW << 8 | rows[row][col]);
        }
    }
    // Column 12 is the first one right of the window (5 + 7) and must be untouched.
    EXPECT_EQ(colour_memory_word(2, 12), pc_word(0, ' '));
}

TEST_F(WindowsTest, WindowIsCutToTheScreen) {
    const struct {
        int top, left, last_row, last_col;
        int16_t want_top, want_left, want_last_row, want_last_col;
    } cases[] = {
        {20, 10, 10, 30, 20, 10, 3, 30},
        {0, 70, 2, 30, 0, 70, 2, 9},
        {-5, -5, 3, 3, 0, 0, 3, 3},
    };
    // A window too large for its position loses rows or columns: from row 20 only 3 more fit
    // before row 23, from column 70 only 9 before column 79. A negative corner moves to 0 and the
    // size stays, so the third case keeps 3 by 3.
    for (const auto& c : cases) {
        ASSERT_EQ(open_window(c.top, c.left, c.last_row, c.last_col, ATTR_WINDOW), 0);
        const ScreenWindow& w = current_window();
        EXPECT_EQ(w.top, c.want_top);
        EXPECT_EQ(w.left, c.want_left);
        EXPECT_EQ(w.last_row, c.want_last_row);
        EXPECT_EQ(w.last_col, c.want_last_col);
        // Two bytes a cell: the first case gives 4 * 31 * 2 = 248.
        EXPECT_EQ(w.size, (c.want_last_row + 1) * (c.want_last_col + 1) * 2);
        EXPECT_EQ(colour_memory_word(w.top + w.last_row, w.left + w.last_col), pc_word(5, '+'))
            << "the bottom-right corner lies on the screen";
        ASSERT_EQ(close_window(), 0);
    }
}

TEST_F(WindowsTest, RedrawAreaRewritesFromTheShadowWithNewFlags) {
    ASSERT_EQ(open_window(4, 10, 5, 20, ATTR_WINDOW), 0);
    print_at(2, 2, ATTR_WINDOW, "pick me");
    // Columns 2 to 8, both included, are the seven letters; on the screen they lie at row 4 + 2
    // and columns 12 to 18, so 11 and 19 below are the neighbours that keep their flag.
    ASSERT_EQ(redraw_area(2, 2, 2, 8, ATTR_PROMPT), 0);
    const std::string text = "pick me";
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(colour_memory_word(6, 12 + i), pc_word(1, text[i])) << i;
    }
    EXPECT_EQ(*shadow_cell(current_window(), 2, 2), ATTR_PROMPT << 8 | 'p')
        << "the highlight is recorded, so a window above restores it";
    EXPECT_EQ(colour_memory_word(6, 11), pc_word(5, ' '));
    EXPECT_EQ(colour_memory_word(6, 19), pc_word(5, ' '));

    ASSERT_EQ(redraw_area(0, 0, 50, 50, ATTR_ERROR), 0);
    EXPECT_EQ(colour_memory_word(9, 30), pc_word(2, '+')) << "the window's last cell";
    EXPECT_EQ(colour_memory_word(9, 31), pc_word(0, ' ')) << "nothing beyond the window";
    EXPECT_EQ(colour_memory_word(10, 10), pc_word(0, ' '));

    ASSERT_EQ(close_window(), 0);
    // With the window closed the base screen is current; a size of 0 makes it a level with nothing
    // to redraw from.
    console_state().windows[0].size = 0;
    EXPECT_EQ(redraw_area(0, 0, 1, 1, ATTR_NORMAL), -1) << "a level without buffer";
}

TEST_F(WindowsTest, ClearScreenClosesEveryWindow) {
    print_at(1, 1, ATTR_PROMPT, "base");
    ASSERT_EQ(open_window(2, 2, 5, 10, ATTR_WINDOW), 0);
    ASSERT_EQ(open_window(3, 3, 5, 10, ATTR_WINDOW), 0);
    clear_screen();
    const ConsoleState& s = console_state();
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.recording, 1);
    EXPECT_EQ(s.windows[1].size, 0);
    EXPECT_EQ(s.windows[2].cells, nullptr);
    // This cell held the "b" of "base". Clearing leaves 0 in the base shadow, while the text
    // memory gets blanks with the normal attribute.
    EXPECT_EQ(base_shadow()[1 * 80 + 1], 0);
    EXPECT_EQ(snapshot(), Screen(SCREEN_ROWS * SCREEN_COLS, pc_word(0, ' ')));
    EXPECT_EQ(close_window(), -1);
}

}  // namespace
}  // namespace kv
