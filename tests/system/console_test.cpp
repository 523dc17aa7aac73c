/*
 * Drives the console against a fake operating system and compares the exact bytes sent, or the
 * words in display memory for the PC methods. The fixture describes a terminal whose sequences are
 * easy to read; a test adjusts that record or the method, calls console functions and takes the
 * output. take_output also empties what has collected, so a check sees just the bytes since the
 * previous take, and a call without a check discards set-up output.
 */
#include "system/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "tests/support/console_screen.h"

namespace kv {
namespace {

using test::colour_memory_word;

// A console on a terminal driven by sequences: ANSI-style cursor addressing with two-digit
// coordinates, and one letter per attribute entry so that the output shows which were sent.
class ConsoleTest : public test::BareConsoleTest {
protected:
    // With two digits and biases of 1, row 2, column 3 is sent as ESC [03;04H. The attribute
    // entries lie TR_FIELD_WIDTH apart, the normal one first.
    void SetUp() override {
        BareConsoleTest::SetUp();
        set_cursor_addressing("\x1b[", ";", "H", 'Y', 1, 1, 2);
        const char* entries[] = {"N", "a", "b", "c", "d", "e", "f"};
        for (int i = 0; i < 7; ++i) {
            set_terminal_text(TR_ATTRIBUTES + i * TR_FIELD_WIDTH, entries[i]);
        }
        set_terminal_text(TR_CLEAR_SCREEN, "\x1b[2J");
    }

    // The biases are added to zero-based coordinates before they are sent; an order of 'Y' puts
    // the row first, 'N' the column.
    void set_cursor_addressing(std::string_view prefix, std::string_view separator,
                               std::string_view suffix, char order, uint8_t row_bias,
                               uint8_t col_bias, uint8_t form) {
        set_terminal_text(TR_CURSOR_PREFIX, prefix);
        set_terminal_text(TR_CURSOR_SEPARATOR, separator);
        set_terminal_text(TR_CURSOR_SUFFIX, suffix);
        ctx.terminal_record[TR_ROW_FIRST] = static_cast<uint8_t>(order);
        ctx.terminal_record[TR_ROW_BIAS] = row_bias;
        ctx.terminal_record[TR_COL_BIAS] = col_bias;
        ctx.terminal_record[TR_COORD_FORM] = form;
    }
};

struct AddressingCase {
    const char* name;
    std::string prefix;
    const char* separator;
    const char* suffix;
    char order;
    uint8_t row_bias;
    uint8_t col_bias;
    uint8_t form;
    int row;
    int col;
    std::string sent;
};

// In the one-byte form with bias 32, row 5 is sent as 37 (0x25) and column 10 as 42 (0x2a). The
// capped case takes row -4 as 0 and column 200 as 79, hence 001;080. The 25 P's leave no room for
// a NUL in the field, so reading has to stop at its width.
TEST_F(ConsoleTest, CursorAddressingFollowsTheTerminalRecord) {
    const AddressingCase cases[] = {
        {"one byte each, row first, bias 32", "\x1b=", "", "", 'Y', 32, 32, 1, 5, 10,
         "\x1b=\x25\x2a"},
        {"three digits, bias 1", "\x1b[", ";", "H", 'Y', 1, 1, 3, 5, 9, "\x1b[006;010H"},
        {"two digits, column first", "\x1b[", ";", "H", 'N', 1, 1, 2, 5, 9, "\x1b[10;06H"},
        {"unknown form as three digits, position capped", "\x1b[", ";", "H", 'Y', 1, 1, 7, -4, 200,
         "\x1b[001;080H"},
        {"unterminated prefix read to its width", std::string(25, 'P'), ";", "H", 'Y', 0, 0, 2, 5,
         9, std::string(25, 'P') + "05;09H"},
    };
    for (const AddressingCase& c : cases) {
        set_cursor_addressing(c.prefix, c.separator, c.suffix, c.order, c.row_bias, c.col_bias,
                              c.form);
        EXPECT_EQ(move_cursor(c.row, c.col), 0);
        // The cursor sequence is still in the buffer here and would be missing from the comparison
        // without the flush.
        flush_console();
        EXPECT_EQ(fake.take_output(), c.sent) << c.name;
    }
}

// The normal entry N leads unless ATTR_PROMPT is among the flags; after it comes one letter for
// each flag set, in table order.
TEST_F(ConsoleTest, AttributeEntriesAreSentPerFlagBit) {
    const struct {
        uint8_t flags;
        const char* sent;
    } cases[] = {
        {ATTR_PROMPT, "a"},
        {ATTR_NORMAL, "N"},
        {ATTR_ERROR, "Nb"},
        {ATTR_PROMPT | ATTR_HEADER | ATTR_CALCULATOR, "acf"},
        {ATTR_ENTRY | ATTR_WINDOW, "Nde"},
    };
    for (const auto& c : cases) {
        force_attributes(c.flags);
        EXPECT_EQ(fake.take_output(), c.sent) << "flags " << int(c.flags);
    }
    // The last round of the loop left these flags current, so set_attributes sends nothing, while
    // force_attributes below repeats flags that are already current.
    set_attributes(ATTR_ENTRY | ATTR_WINDOW);
    EXPECT_EQ(fake.take_output(), "") << "flags already current";
    set_attributes(ATTR_ERROR);
    EXPECT_EQ(fake.take_output(), "Nb");
    force_attributes(ATTR_ERROR);
    EXPECT_EQ(fake.take_output(), "Nb");
}

TEST_F(ConsoleTest, PrintAtMovesSetsAttributesWritesAndFlushes) {
    EXPECT_EQ(print_at(2, 3, ATTR_PROMPT, "Hi %d", 7), 0);
    EXPECT_EQ(fake.take_output(), "\x1b[03;04HaHi 7");
}

// A text from a file (a customer's name holding a title and a clear-screen sequence) shows its
// control bytes as blanks (a bell and a line feed, which start no sequence, stay); the format's
// own controls and the terminal's sequences go out as they are.
TEST_F(ConsoleTest, ControlBytesOfTextArgumentsNeverReachTheTerminal) {
    // The format's own bell stays. In the first argument both ESC bytes turn into blanks, which
    // leaves the title and clear sequences as harmless text; %.3s then takes 0x7f and 0x01, both
    // blanked, and the Z.
    print_at(2, 3, ATTR_PROMPT, "\a%s|%.3s", "A\x1b]0;x\x07\x1b[2JB", "\x7f\x01Z");
    EXPECT_EQ(fake.take_output(), "\x1b[03;04Ha\aA ]0;x\a [2JB|  Z");
    // An argument's carriage return and backspace are blanked too, but its line feed stays and
    // gets a carriage return like the format's.
    format_to_console("%s\n", "\x1b[2J\r\b\nX");
    EXPECT_EQ(fake.take_output(), " [2J  \r\nX\r\n");
}

TEST_F(ConsoleTest, OutputIsBufferedUpToEightyCharacters) {
    for (int i = 0; i < 80; ++i) put_char('x');
    EXPECT_EQ(fake.take_output(), "");
    // The 81st character pushes out the 80 before it and then waits in the buffer alone.
    put_char('y');
    EXPECT_EQ(fake.take_output(), std::string(80, 'x'));
    flush_console();
    EXPECT_EQ(fake.take_output(), "y");
}

TEST_F(ConsoleTest, ClearLineSparesTheLastCellOfTheScreen) {
    clear_line(23);
    EXPECT_EQ(fake.take_output(), "\x1b[24;01H" + std::string(79, ' '));
    clear_line(5);
    EXPECT_EQ(fake.take_output(), "\x1b[06;01H" + std::string(80, ' '));

    ASSERT_EQ(open_window(2, 10, 4, 20, ATTR_WINDOW), 0);
    fake.take_output();
    clear_line(1);
    EXPECT_EQ(fake.take_output(), "\x1b[04;11HN" + std::string(20, ' '))
        << "inside a window: last_col blanks";
}

// A shadow cell lies at row * 80 + column and holds the flags in its high byte and the character
// in its low byte.
TEST_F(ConsoleTest, ShadowRecordsScreenContentOnly) {
    print_at(1, 1, ATTR_PROMPT, "early");
    EXPECT_EQ(base_shadow()[1 * 80 + 1], 0) << "nothing is recorded before the first clear";
    fake.take_output();

    clear_screen();
    EXPECT_EQ(fake.take_output(), "N\x1b[01;01HNc\x1b[2J");
    EXPECT_EQ(base_shadow()[0], 0) << "the clear sequence is not screen content";

    print_at(1, 78, ATTR_ERROR, "ABC");
    const Cell* shadow = base_shadow();
    EXPECT_EQ(shadow[1 * 80 + 77], 0);
    EXPECT_EQ(shadow[1 * 80 + 78], ATTR_ERROR << 8 | 'A');
    EXPECT_EQ(shadow[1 * 80 + 79], ATTR_ERROR << 8 | 'B');
    EXPECT_EQ(shadow[2 * 80 + 0], ATTR_ERROR << 8 | 'C') << "wraps at the last column";

    // The carriage return goes back to column 0 and the line feed cannot go below row 23, so y
    // replaces x; after the backspace z replaces y.
    print_at(23, 0, ATTR_NORMAL, "x\r\ny\bz");
    EXPECT_EQ(shadow[23 * 80 + 0], 'z') << "line feed stops at the last row, backspace steps back";
}

struct MethodCase {
    uint8_t wanted;
    uint8_t chosen;
};

TEST_F(ConsoleTest, ConfigureChoosesTheMethodAndTakesTheAttributeBytes) {
    const MethodCase cases[] = {{0, OUTPUT_SEQUENCES},
                                {1, OUTPUT_MONO_MEMORY},
                                {2, OUTPUT_COLOUR_MEMORY},
                                {3, OUTPUT_BIOS},
                                {200, OUTPUT_BIOS}};
    // A different first byte in each entry shows which one was taken: entry 0 gives the current
    // attribute 0x10, entry 6 gives 0x16.
    for (int i = 0; i < 7; ++i) ctx.terminal_record[TR_ATTRIBUTES + i * TR_FIELD_WIDTH] = 0x10 + i;
    for (const MethodCase& c : cases) {
        // Cleared in each round so that the later check proves configure_console set it. An
        // unknown wish such as 200 ends as OUTPUT_BIOS, and the choice is written back to the
        // record.
        ctx.console_ready = false;
        ctx.terminal_record[TR_ADAPTER] = c.wanted;
        configure_console();
        const ConsoleState& s = console_state();
        EXPECT_EQ(s.method, c.chosen) << "wanted " << int(c.wanted);
        EXPECT_EQ(ctx.terminal_record[TR_ADAPTER], c.chosen);
        EXPECT_TRUE(ctx.console_ready);
        EXPECT_EQ(s.current_attribute, 0x10);
        EXPECT_EQ(s.attribute_bytes[6], 0x16);
    }
}

// Two flags give one attribute byte, not a mixture: the word is 0x2F41, attribute high and 'A'
// low.
TEST_F(ConsoleTest, PcMethodsWriteTheAttributeOfTheHighestFlag) {
    for (const uint8_t adapter : {1, 2, 3}) {
        use_pc_method(adapter);
        print_at(3, 4, ATTR_PROMPT | ATTR_WINDOW, "A");
        EXPECT_EQ(colour_memory_word(3, 4), 0x2F00 | 'A') << "adapter " << int(adapter);
        print_at(3, 5, ATTR_NORMAL, "B");
        EXPECT_EQ(colour_memory_word(3, 5), 0x0700 | 'B') << "adapter " << int(adapter);
    }
}

TEST_F(ConsoleTest, FillingTheLastRowScrollsInAPcMethod) {
    use_pc_method();
    print_at(5, 0, ATTR_NORMAL, "X");
    clear_line(23);
    EXPECT_EQ(colour_memory_word(5, 0), 0x0700 | 'X') << "79 blanks do not scroll";

    // Here %*r takes a count and a character and writes 80 dots. The last one fills the final
    // cell, which scrolls at once: X moves from row 5 to 4, the dots to row 22, and the cursor
    // ends at the start of a blank row 23.
    print_at(23, 0, ATTR_NORMAL, "%*r", 80, '.');
    EXPECT_EQ(colour_memory_word(4, 0), 0x0700 | 'X') << "everything moved up one row";
    for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(colour_memory_word(22, col), 0x0700 | '.') << col;
        ASSERT_EQ(colour_memory_word(23, col), 0x0700 | ' ') << col;
    }
    EXPECT_EQ(console_state().physical_row, 23);
    EXPECT_EQ(console_state().physical_col, 0);
}

TEST_F(ConsoleTest, PcMethodBehavesAsThePlainStreamUntilReady) {
    use_pc_method();
    // With the flag down, text goes out as a stream with cursor addressing, and display memory
    // keeps its blank cell.
    ctx.console_ready = false;
    print_at(6, 0, ATTR_ERROR, "plain");
    EXPECT_EQ(colour_memory_word(6, 0), 0x0700 | ' ');
    EXPECT_EQ(fake.take_output(), "\x1b[07;01Hplain") << "no attribute bytes reach the terminal";
}

TEST_F(ConsoleTest, ShutConsoleForgetsWindowsAndTheTerminal) {
    use_pc_method();
    // An open window gives shut_console a level and a window entry to reset.
    ASSERT_EQ(open_window(3, 3, 4, 10, ATTR_WINDOW), 0);
    shut_console();
    EXPECT_EQ(console_state().level, 0);
    EXPECT_EQ(console_state().windows[1].size, 0);
    EXPECT_FALSE(ctx.terminal_known);
    EXPECT_FALSE(ctx.console_ready) << "a display adapter was configured";
}

TEST_F(ConsoleTest, RepeatCharIsBoundedAndShared) {
    EXPECT_STREQ(repeat_char('-', 5), "-----");
    EXPECT_STREQ(repeat_char('=', 0), "");
    EXPECT_STREQ(repeat_char('*', -3), "");
    // An oversized count is cut to leave room for the closing NUL.
    EXPECT_EQ(std::strlen(repeat_char('#', 100000)), static_cast<size_t>(WORK_TEXT_SIZE - 1));
}

// Uses its own FakeOs without the fixture, so no terminal record is set up for it; no
// flush_console call is needed before the output is taken.
TEST(FormatToConsole, LineFeedsGetACarriageReturnAndTheOutputIsFlushed) {
    FakeOs fake;
    fake.take_output();
    EXPECT_EQ(format_to_console("%s\n%3d\n", "Customer", 42), 0);
    EXPECT_EQ(fake.take_output(), "Customer\r\n 42\r\n");
    // A line already ended with CR LF is written as it is.
    EXPECT_EQ(format_to_console("%s\r\n\r\n", "Total"), 0);
    EXPECT_EQ(fake.take_output(), "Total\r\n\r\n");
}

}  // namespace
}  // namespace kv
