#include "screen/calculator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "system/console.h"
#include "tests/support/console_screen.h"

namespace kv {
namespace {

using test::ConsoleScreen;
namespace k = test::keys;

// Screen places of the calculator window (rows 4 to 18, columns 12 to 66).
constexpr int MEMORY_ROW = 5;
constexpr int VALUE_ROW = 7;
constexpr int VALUE_COL = 19;
constexpr int ERROR_COL = 14;
constexpr int TAPE_ROW = 5;
constexpr int TAPE_COL = 40;
constexpr int TAPE_ROWS = 13;

std::string cut(const std::string& row, int col, int width) {
    std::string part = ConsoleScreen::from(row, col).substr(0, static_cast<size_t>(width));
    return part.erase(part.find_last_not_of(' ') + 1);
}

// What the calculator showed when it waited for its last key.
struct Seen {
    std::string value;
    std::string memory;
    std::string error;         // the five cells of the value's error text
    std::string memory_label;  // the six cells before the memory value
    std::vector<std::string> tape;  // the text part of each tape row, trailing blanks removed
    std::vector<int> tape_numbers;  // 0 on a row without a line
};

Seen seen_at(const ConsoleScreen& console, size_t wait) {
    Seen seen;
    seen.value = ConsoleScreen::from(console.seen(wait, VALUE_ROW), VALUE_COL).substr(0, 17);
    seen.memory = ConsoleScreen::from(console.seen(wait, MEMORY_ROW), VALUE_COL).substr(0, 17);
    seen.error = cut(console.seen(wait, VALUE_ROW), ERROR_COL, 5);
    seen.memory_label = cut(console.seen(wait, MEMORY_ROW), 13, 6);
    for (int row = 0; row < TAPE_ROWS; ++row) {
        const std::string& line = console.seen(wait, TAPE_ROW + row);
        seen.tape.push_back(cut(line, TAPE_COL, 21));
        const std::string number = cut(line, TAPE_COL + 22, 4);
        seen.tape_numbers.push_back(number.empty() ? 0 : std::stoi(number));
    }
    while (!seen.tape.empty() && seen.tape.back().empty() && seen.tape_numbers.back() == 0) {
        seen.tape.pop_back();
        seen.tape_numbers.pop_back();
    }
    return seen;
}

// Types the keys and then "Q"; what was seen just before the "Q".
struct Outcome {
    Seen seen;
    int bells = 0;
};

Outcome run_keys(const std::string& keys) {
    ConsoleScreen console;
    console.type_keys(keys + "Q");
    char field[16] = "unchanged";
    EXPECT_EQ(calculator(field, 8), 0);
    EXPECT_STREQ(field, "unchanged");
    EXPECT_FALSE(calculator_open());
    return {seen_at(console, console.waits().size() - 1), console.screen().bells()};
}

// A tape entry: the value right-aligned in 17 characters, two blanks and the label.
std::string entry(const std::string& value, const std::string& label = "") {
    std::string line = std::string(17 - value.size(), ' ') + value + "  " + label;
    return line.erase(line.find_last_not_of(' ') + 1);
}

using Lines = std::vector<std::string>;

std::string shown(const std::string& value) { return std::string(17 - value.size(), ' ') + value; }

TEST(Calculator, AddsRepeatsAndPrintsTheTape) {
    Outcome run = run_keys("12+3=");
    EXPECT_EQ(run.seen.value, shown("15.0000"));
    EXPECT_EQ(run.seen.tape,
              (Lines{entry("12.0000", "+"), entry("3.0000", "="), entry("15.0000"), ""}));
    EXPECT_EQ(run.seen.tape_numbers, (std::vector<int>{1, 2, 3, 4}));

    // A further "=" prints the total with the operator and adds the same operand again.
    run = run_keys("12+3==");
    EXPECT_EQ(run.seen.value, shown("18.0000"));
    ASSERT_EQ(run.seen.tape.size(), 8u);
    EXPECT_EQ(Lines(run.seen.tape.begin() + 4, run.seen.tape.end()),
              (Lines{entry("15.0000", "+"), entry("3.0000", "="), entry("18.0000"), ""}));
}

TEST(Calculator, DivisionByZeroIsARangeError) {
    const Outcome run = run_keys("5/0=");
    ASSERT_GE(run.seen.tape.size(), 3u);
    EXPECT_EQ(run.seen.tape[0], entry("5.0000", "/"));
    EXPECT_EQ(run.seen.tape[1], entry("0.0000", "="));
    EXPECT_EQ(run.seen.tape[2], entry("Overflow Error"));
    EXPECT_EQ(run.seen.error, "Error");
    EXPECT_EQ(run.seen.value, shown("0.0000"));  // value and total are reset
    EXPECT_GE(run.bells, 1);

    // The next key clears the error text, and the total starts again from 0.
    const Outcome after = run_keys("5/0=7+");
    EXPECT_EQ(after.seen.error, "");
    EXPECT_EQ(after.seen.value, shown("7.0000"));
}

struct KeyCase {
    const char* what;
    std::string keys;
    const char* value;  // the display after the keys
    int bells;
};

TEST(Calculator, KeysOnTheDisplay) {
    const KeyCase cases[] = {
        {"thousands separators", "1234567", "1,234,567.0000", 0},
        {"a negative value has a leading minus", "1234567N", "-1,234,567.0000", 0},
        {"the largest value that can be keyed", "999999999.9999", "999,999,999.9999", 0},
        {"a tenth integer digit is refused", "9999999999", "999,999,999.0000", 1},
        {"a fifth decimal is refused", "1.23456", "1.2345", 1},
        {"a second point is refused", "1.2.3", "1.2300", 1},
        {"backspace removes the last digit", "123" + k::backspace, "12.0000", 0},
        {"delete and cursor left remove decimals", "1.25" + k::del + k::left + "7", "1.7000", 0},
        {"lower-case letters count as upper case", "5n", "-5.0000", 0},
        {"after an operator the display shows the total", "12+3+", "15.0000", 0},
        {"a digit after an operator starts a new value", "12+4", "4.0000", 0},
        {"= right after an operator takes 0", "12+=", "12.0000", 0},
        {"Enter counts as =", "2*4\r", "8.0000", 0},
        {"the total is rounded to 4 decimals", "1/3=", "0.3333", 0},
        {"a second operator replaces the pending one", "5+-3=", "2.0000", 0},
        {"percent of the running total", "200+10%=", "220.0000", 0},
        {"C clears the value and the total", "5+3C4=", "4.0000", 0},
        {"a digit after = starts a new value", "2+2=7", "7.0000", 0},
        {"an operator after = goes on from the result", "2+2=*3=", "12.0000", 0},
        {"Ctrl-C inside the calculator is ignored", "\x03" "7", "7.0000", 0},
        {"a product out of range is an error", "999999999*10=", "0.0000", 1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = run_keys(c.keys);
        EXPECT_EQ(run.seen.value, shown(c.value));
        EXPECT_EQ(run.bells, c.bells);
    }
}

TEST(Calculator, MemoryRegister) {
    Outcome run = run_keys("5M+3m+");
    EXPECT_EQ(run.seen.memory, shown("8.0000"));
    EXPECT_EQ(run.seen.tape, (Lines{entry("5.0000", "M+"), entry("3.0000", "M+")}));

    // The total just computed goes into the memory; "MR" recalls it as the current value.
    run = run_keys("2+3=M-C" "MR");
    EXPECT_EQ(run.seen.memory, shown("-5.0000"));
    EXPECT_EQ(run.seen.value, shown("-5.0000"));
    EXPECT_EQ(run.seen.tape.back(), entry("-5.0000", "MR"));

    // "MC" recalls the memory and clears it; a recalled value is an operand.
    run = run_keys("4M+CMC+1=");
    EXPECT_EQ(run.seen.memory, shown("0.0000"));
    EXPECT_EQ(run.seen.value, shown("5.0000"));

    run = run_keys("4Mx");
    EXPECT_EQ(run.bells, 1);
    EXPECT_EQ(run.seen.memory, shown("0.0000"));
    EXPECT_EQ(run.seen.value, shown("4.0000"));

    // A memory out of range reports the error in place of the label and is reset.
    run = run_keys("999999999M+M+");
    EXPECT_EQ(run.seen.memory_label, " Error");
    EXPECT_EQ(run.seen.memory, shown("0.0000"));
    run = run_keys("999999999M+M+1");
    EXPECT_EQ(run.seen.memory_label, "Memory");
}

TEST(Calculator, TapeScrollsAndClears) {
    // 15 entries: the newest 13 are visible, numbered 3 to 15.
    std::string keys;
    for (int i = 0; i < 15; ++i) keys += "1M+";
    Outcome run = run_keys(keys);
    ASSERT_EQ(run.seen.tape_numbers.size(), 13u);
    EXPECT_EQ(run.seen.tape_numbers.front(), 3);
    EXPECT_EQ(run.seen.tape_numbers.back(), 15);
    EXPECT_EQ(run.bells, 0);

    // Scrolling back stops at line 1 with the bell, forward at the newest line.
    run = run_keys(keys + k::up + k::up + k::up);
    EXPECT_EQ(run.seen.tape_numbers.front(), 1);
    EXPECT_EQ(run.bells, 1);
    run = run_keys(keys + k::up + k::down + k::down);
    EXPECT_EQ(run.seen.tape_numbers.front(), 3);
    EXPECT_EQ(run.bells, 1);

    // The ring keeps the newest 131 lines: scrolling back stops at line 140 - 131 + 1.
    std::string many;
    for (int i = 1; i <= 140; ++i) many += std::to_string(i) + "M+";
    std::string ups;
    for (int i = 0; i < 120; ++i) ups += k::up;
    run = run_keys(many + ups);
    EXPECT_EQ(run.seen.tape_numbers.front(), 10);
    EXPECT_EQ(run.seen.tape.front(), entry("10.0000", "M+"));
    EXPECT_EQ(run.seen.tape.back(), entry("22.0000", "M+"));
    EXPECT_EQ(run.bells, 2);

    // "T" clears the tape and its display.
    run = run_keys("5M+T");
    EXPECT_TRUE(run.seen.tape.empty());
}

TEST(Calculator, SendsTheValueOnS) {
    struct SendCase {
        std::string keys;
        int length;
        const char* sent;
    };
    const SendCase cases[] = {
        {"12+3=S", 8, "15.0000"},
        {"1234567.5S", 8, "1234567."},  // cut to the field length
        {"7NS", 10, "-7.0000"},
        {"12+3=Q", 8, "unchanged"},
        {"12+3=" + k::escape, 8, "unchanged"},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.keys);
        ConsoleScreen console;
        console.type_keys(c.keys);
        char field[16] = "unchanged";
        EXPECT_EQ(calculator(field, c.length), 0);
        EXPECT_STREQ(field, c.sent);
    }
}

TEST(Calculator, DrawsItsWindowAndRestoresTheScreen) {
    ConsoleScreen console;
    print_at(10, 20, 0, "underneath");
    console.type_keys("Q");
    char field[8] = {};
    calculator(field, 4);
    ASSERT_FALSE(console.waits().empty());
    EXPECT_EQ(console.seen(0, 4, 30), "Calculator-02.02" + std::string(20, '-') + "+");
    EXPECT_EQ(cut(console.seen(0, 5), 13, 6), "Memory");
    EXPECT_EQ(cut(console.seen(0, 9), 14, 24), "MC    7    8    9    *");
    EXPECT_EQ(cut(console.seen(0, 17), 15, 22), "S   Q   C   N   T   %");
    EXPECT_EQ(cut(console.seen(0, 18), 17, 7), "F1=Help");
    EXPECT_EQ(console.screen().row(10), std::string(20, ' ') + "underneath");
    EXPECT_EQ(console_state().level, 0);
}

}  // namespace
}  // namespace kv
