#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "system/console.h"
#include "tests/support/console_screen.h"

namespace kv {
namespace {

// A terminal whose cursor keys send ESC [ A and so on, whose F1 is the PC's extended key 0, 59
// (written as 128, 59), whose backspace is one byte and whose escape key is a lone ESC.
class KeyboardTest : public test::BareConsoleTest {
protected:
    void SetUp() override {
        BareConsoleTest::SetUp();
        set_terminal_text(300, "\x1b[A");
        set_terminal_text(325, "\x1b[B");
        set_terminal_text(400, "\x80;");
        set_terminal_text(650, "\x08");
        set_terminal_text(675, "\x1b");
    }

    std::vector<int> read_keys(size_t count) {
        std::vector<int> keys;
        while (keys.size() < count) keys.push_back(read_command_key());
        return keys;
    }
};

struct KeyCase {
    std::string typed;
    std::vector<int> keys;
};

TEST_F(KeyboardTest, SequencesBecomeKeyCodes) {
    const KeyCase cases[] = {
        {"\x1b[A", {KEY_UP}},
        {"\x1b[A\x1b[B", {KEY_UP, KEY_DOWN}},
        {"\x1bx", {27, 'x'}},
        {"\x1b\x1b[B", {KEY_ESCAPE, KEY_DOWN}},
        {"\x1b\x08", {KEY_ESCAPE, KEY_BACKSPACE}},
        {"\x1b", {KEY_ESCAPE}},
        {std::string("\0;", 2), {KEY_F1}},
        {std::string("\0x", 2), {0, 'x'}},
        {"\x08", {KEY_BACKSPACE}},
        {"\x9b", {KEY_ESCAPE}},
        {"a\r", {'a', KEY_ENTER}},
    };
    for (const KeyCase& c : cases) {
        fake.type_keys(c.typed);
        EXPECT_EQ(read_keys(c.keys.size()), c.keys) << "typed " << testing::PrintToString(c.typed);
    }
}

// Several sequences in one key field, each ended by a NUL; the key's sequences end at two NULs
// in a row (what follows in a cursor key's field is its far form) or at the field's 25th byte,
// and nothing of the next field is read.
TEST_F(KeyboardTest, EverySequenceOfAKeyGivesItsCode) {
    set_terminal_text(300, std::string("\x1b[A\0\x1bOA", 8));
    set_terminal_text(325, std::string("\x1b[B\0\0z", 6));
    set_terminal_text(400, std::string("\x1bOP\0\x1b[11~\0\x1b[[A", 14));
    set_terminal_text(425, std::string("\x1bOQ\0\x1b[12~\0\x1b[[B\0\x1b[1;22Q\0\x80<", 25));
    set_terminal_text(450, "\x1bOR");
    set_terminal_text(600, "\x1b[" + std::string(23, '9'));
    set_terminal_text(650, std::string("\x7f\0\x08", 3));
    const KeyCase cases[] = {
        {"\x1b[A", {KEY_UP}},
        {"\x1bOA", {KEY_UP}},
        {"\x1bOP", {KEY_F1}},
        {"\x1b[11~", {KEY_F1}},
        {"\x1b[[A", {KEY_F1}},
        {"\x1b[1;22Q", {KEY_F2}},
        {std::string("\0<", 2), {KEY_F2}},
        {std::string("\0<\x1bOR", 5), {KEY_F2, KEY_F3}},
        {"\x1b[" + std::string(23, '9'), {KEY_F9}},
        {"\x1b[" + std::string(24, '9'), {KEY_F9, '9'}},
        {"\x7f\x08", {KEY_BACKSPACE, KEY_BACKSPACE}},
        {"\x1b[B", {KEY_DOWN}},
        {"z", {KEY_PAGE_DOWN}},
        {"\x1b", {KEY_ESCAPE}},
    };
    for (const KeyCase& c : cases) {
        fake.type_keys(c.typed);
        EXPECT_EQ(read_keys(c.keys.size()), c.keys) << "typed " << testing::PrintToString(c.typed);
        EXPECT_FALSE(fake.console_input_waiting()) << testing::PrintToString(c.typed);
    }
}

// Of two sequences where one begins the other, the bytes typed decide, in either table order.
TEST_F(KeyboardTest, SharedPrefixesWaitForTheLongerSequence) {
    struct Order {
        int shorter_offset, longer_offset;
        int shorter, longer;
    };
    for (const Order& o : {Order{400, 425, KEY_F1, KEY_F2}, Order{425, 400, KEY_F2, KEY_F1}}) {
        set_terminal_text(o.shorter_offset, "\x1b[1");
        set_terminal_text(o.longer_offset, "\x1b[11~");
        const KeyCase cases[] = {
            {"\x1b[1", {o.shorter}},
            {"\x1b[11~", {o.longer}},
            {"\x1b[1\x1b[11~\x1b", {o.shorter, o.longer, KEY_ESCAPE}},
            {"\x1b[1\x1b[A", {o.shorter, KEY_UP}},
        };
        for (const KeyCase& c : cases) {
            fake.type_keys(c.typed);
            EXPECT_EQ(read_keys(c.keys.size()), c.keys)
                << "typed " << testing::PrintToString(c.typed) << " shorter at "
                << o.shorter_offset;
            EXPECT_FALSE(fake.console_input_waiting()) << testing::PrintToString(c.typed);
        }
    }
}

// The far forms of the cursor keys follow the keys' own sequences in their fields.
TEST_F(KeyboardTest, FarFormsOfTheCursorKeysHaveCodesOfTheirOwn) {
    set_terminal_text(300, std::string("\x1b[A\0\0\x1b[5~", 10));
    set_terminal_text(350, std::string("\0\x1b[1~\0\x1b[H", 10));  // Home without a left key
    const KeyCase cases[] = {
        {"\x1b[A", {KEY_UP}},
        {"\x1b[5~", {KEY_PAGE_UP}},
        {"\x1b[1~\x1b[H", {KEY_HOME, KEY_HOME}},
    };
    for (const KeyCase& c : cases) {
        fake.type_keys(c.typed);
        EXPECT_EQ(read_keys(c.keys.size()), c.keys) << "typed " << testing::PrintToString(c.typed);
    }
}

// An escape sequence the profile does not know is read to its end and dropped with a bell;
// none of its bytes is a key.
TEST_F(KeyboardTest, UnknownEscapeSequencesAreDroppedWithABell) {
    set_terminal_text(400, "\x1b[1");
    set_terminal_text(425, "\x1b[11~");
    const KeyCase cases[] = {
        {"\x1b[24~a", {'a'}},
        {"\x1b[1;5Cb", {'b'}},
        {"\x1bOzc", {'c'}},
        {"\x1b[x\x1b[A", {KEY_UP}},
        {"\x1b[11x\r", {KEY_ENTER}},
        {"\x1b[1x\r", {KEY_ENTER}},
        {"\x1b[\x1b[A", {KEY_UP}},
        {"\x1b[5\x1b", {KEY_ESCAPE}},
    };
    for (const KeyCase& c : cases) {
        fake.take_output();
        fake.type_keys(c.typed);
        EXPECT_EQ(read_keys(c.keys.size()), c.keys) << "typed " << testing::PrintToString(c.typed);
        EXPECT_FALSE(fake.console_input_waiting()) << testing::PrintToString(c.typed);
        EXPECT_EQ(fake.take_output(), "\a") << testing::PrintToString(c.typed);
    }
}

TEST_F(KeyboardTest, WithoutSequencesEveryByteComesAsItIs) {
    std::memset(&ctx.terminal_record[TR_KEY_SEQUENCES], 0, 16 * TR_FIELD_WIDTH);
    fake.type_keys("\x1b[A");
    EXPECT_EQ(read_keys(3), (std::vector<int>{27, '[', 'A'}));
}

TEST_F(KeyboardTest, PushedBackBytesComeFirstAndInOrder) {
    const uint8_t first[] = {'a', 'b'};
    const uint8_t second[] = {'c', 0x1b};
    push_back_keys(first, 2);
    EXPECT_EQ(read_command_key(), 'a');
    push_back_keys(second, 2);
    fake.type_keys("\x1b[B");
    EXPECT_EQ(read_keys(4), (std::vector<int>{'b', 'c', 0x1b, KEY_DOWN}))
        << "pushed-back bytes are not translated";
}

TEST_F(KeyboardTest, PeekNeverWaitsAndHoldsTheKeyItSaw) {
    EXPECT_EQ(read_key(-1), 0);
    fake.type_keys("q");
    EXPECT_EQ(read_key(-1), 'q');
    EXPECT_EQ(read_key(-1), 'q');
    EXPECT_EQ(read_key(0), 'q');
    EXPECT_EQ(read_key(-1), 0);
}

TEST_F(KeyboardTest, EchoGoesToTheTerminalAfterPendingOutput) {
    put_char('>');
    fake.type_keys("k");
    EXPECT_EQ(read_key(1), 'k');
    EXPECT_EQ(fake.take_output(), ">k");
    fake.type_keys("s");
    EXPECT_EQ(read_key(0), 's');
    EXPECT_EQ(fake.take_output(), "");
}

TEST_F(KeyboardTest, PcMethodPlacesTheCursorBeforeAKeyRead) {
    ctx.terminal_record[TR_ADAPTER] = OUTPUT_COLOUR_MEMORY;
    configure_console();
    clear_screen();
    print_at(3, 4, ATTR_NORMAL, "ab");
    fake.take_output();
    fake.type_keys("z");
    EXPECT_EQ(read_key(0), 'z');
    EXPECT_EQ(fake.take_output(), "\x1b[4;7H") << "the tracked position after the text";
}

TEST_F(KeyboardTest, EndOfInputEndsTheProcessInOrder) {
    try {
        read_key(0);
        FAIL() << "read_key returned at the end of the input";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

}  // namespace
}  // namespace kv
