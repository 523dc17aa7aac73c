// The desk calculator: keys worked like an adding machine, a running total with a pending
// operator, a memory register, and a tape of every step kept as a ring of lines.
#include "screen/calculator.h"

#include <cmath>
#include <cstring>

#include "base/run_context.h"
#include "base/value_text.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "system/console.h"
#include "system/memory.h"

namespace kv {

namespace {

// The version of the run-time library, shown in the calculator's title.
constexpr const char* LIBRARY_VERSION = "02.02";

constexpr int WINDOW_TOP = 4;
constexpr int WINDOW_LEFT = 12;
constexpr int WINDOW_LAST_ROW = 14;
constexpr int WINDOW_LAST_COL = 54;
constexpr int TITLE_COL = 18;
constexpr int FIRST_ROW = 1;
constexpr int LAST_ROW = 13;
constexpr int MEMORY_ROW = 1;
constexpr int VALUE_ROW = 3;
constexpr int VALUE_COL = 7;
constexpr int ERROR_COL = 2;
constexpr int RULE_WIDTH = 25;
constexpr int KEYPAD_DIVIDER_COL = 26;
constexpr int TAPE_COL = 28;
constexpr int HELP_COL = 5;

// The widest value, "-999,999,999.9999", takes exactly 17 characters: a sign, eleven for the
// grouped digits, the point and four decimals. Text buffers add one for the NUL.
constexpr int VALUE_WIDTH = 17;
constexpr int DECIMALS = 4;
constexpr double KEYED_LIMIT = 999999999.9999;
constexpr double SHOWN_LOW = -999999999.999;
constexpr double SHOWN_HIGH = 999999999.9999;
// Lies below SHOWN_LOW on purpose of the range test: a division by zero travels as an ordinary
// result until show_values finds it out of range and reports it.
constexpr double DIVISION_BY_ZERO = -9999999999.0;

// An entry is 17 characters of value, two blanks and a label of at most two, so 21 and a NUL fit.
constexpr int TAPE_LINE_BYTES = 26;
constexpr int TAPE_LINES = 131;
constexpr int TAPE_ROWS = LAST_ROW - FIRST_ROW + 1;
constexpr int LINE_COUNTER_LIMIT = 32766;

// Internal codes of the memory keys, typed as "M" and a second key.
enum : char {
    // These letters differ from the codes of the plain keys, so label_of can tell "M-" from "-".
    // Typing the letters themselves does not reach the memory, since calculator_key has no case
    // for them.
    MEMORY_PLUS = 'W',
    MEMORY_MINUS = 'X',
    MEMORY_RECALL = 'Y',
    MEMORY_CLEAR = 'Z',
};

struct KeyLabel {
    int row;
    int col;
    const char* text;
    char code;
};

// The keypad; its labels also name the operator of each tape entry.
constexpr KeyLabel KEYPAD[] = {
    {5, 2, "MC", MEMORY_CLEAR}, {5, 8, "7", '7'},   {5, 13, "8", '8'},  {5, 18, "9", '9'},
    {5, 23, "*", '*'},          {7, 2, "MR", MEMORY_RECALL}, {7, 8, "4", '4'}, {7, 13, "5", '5'},
    {7, 18, "6", '6'},          {7, 23, "/", '/'},  {9, 2, "M-", MEMORY_MINUS}, {9, 8, "1", '1'},
    {9, 13, "2", '2'},          {9, 18, "3", '3'},  {9, 23, "-", '-'},  {11, 2, "M+", MEMORY_PLUS},
    {11, 8, "0", '0'},          {11, 13, ".", '.'}, {11, 18, "=", '='}, {11, 23, "+", '+'},
    {13, 3, "S", 'S'},          {13, 7, "Q", 'Q'},  {13, 11, "C", 'C'}, {13, 15, "N", 'N'},
    {13, 19, "T", 'T'},         {13, 23, "%", '%'},
};

const char* label_of(char code) {
    for (const KeyLabel& key : KEYPAD) {
        if (key.code == code) return key.text;
    }
    // Code 0 ends up here, which is how complete prints a result without an operator.
    return "";
}

// The tape: lines numbered from 1 by the counter, the newest `capacity` of them kept in a ring.
struct Tape {
    // Stays null with a capacity of 0 when no memory was found; the calculator then works without
    // keeping lines.
    char* lines = nullptr;
    int capacity = 0;
    int counter = 0;    // number of the newest line, 0 when empty
    int first_shown = 1;
};

struct Calculator {
    double value = 0;  // the current value, shown on the display
    double total = 0;
    double memory = 0;
    char pending = 0;   // operator waiting for its second operand
    char repeated = 0;  // operator that a further "=" repeats with `operand`
    double operand = 0;
    int decimals = -1;      // decimals keyed, -1 before a point
    bool start_new = true;  // the next digit starts a new value
    // Separates an operand from a result still on display: with an operator pending, it decides
    // whether the next operator calculates or merely replaces the pending one.
    bool entered = false;   // the value was keyed or recalled since the last operation
    bool memory_key = false;  // "M" typed, the memory operation follows
    bool value_error = false;
    bool memory_error = false;
    Tape tape;
};

bool calculator_running = false;

// Marks the calculator open for as long as it runs, however it is left.
struct RunningMark {
    RunningMark() { calculator_running = true; }
    ~RunningMark() { calculator_running = false; }
    // A copy would clear the flag in its own destructor while the calculator was still running.
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

void ring_bell() {
    put_char('\a');
    flush_console();
}

double rounded(double value, int decimals, char mode) {
    round_amount(&value, decimals, mode);
    return value;
}

bool shown_in_range(double value) { return value >= SHOWN_LOW && value <= SHOWN_HIGH; }

// The display form: the amount with "," between groups of three integer digits and a leading
// "-", right-aligned in 17 characters; "Overflow Error" for a value out of range.
void value_text(double value, char* text) {
    if (!shown_in_range(value)) {
        format_to_buffer(text, VALUE_WIDTH + 1, "%*s", VALUE_WIDTH, "Overflow Error");
        return;
    }
    char amount[32];
    amount_text(value, amount, 15, DECIMALS, 'N');
    const char* digits = amount;
    while (*digits == ' ') ++digits;
    const char* point = std::strchr(digits, '.');
    const auto integer_digits = static_cast<int>(point - digits);

    char grouped[32];
    int length = 0;
    // The amount text carries its minus at the end, while the display wants it in front, so it is
    // moved here before the digits.
    if (amount[std::strlen(amount) - 1] == '-') grouped[length++] = '-';
    for (int i = 0; i < integer_digits; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 has 6
        // left at i = 1 and 3 left at i = 4, giving 1,234,567. The test on i prevents a leading
        // comma.
        if (i > 0 && (integer_digits - i) % 3 == 0) grouped[length++] = ',';
        grouped[length++] = digits[i];
    }
    // Copies the point and four decimals, which leaves the trailing sign column behind.
    format_to_buffer(grouped + length, sizeof grouped - static_cast<size_t>(length), "%.*s",
                     DECIMALS + 1, point);
    format_to_buffer(text, VALUE_WIDTH + 1, "%*s", VALUE_WIDTH, grouped);
}

// --- the tape ------------------------------------------------------------------------------------

int oldest_line(const Tape& tape) {
    // With 131 lines of room and 200 printed, the oldest still held is 70. With no room the answer
    // is counter + 1 once something has been printed, so no number passes as a held line and
    // show_tape neither divides by zero nor touches the null buffer.
    const int oldest = tape.counter - tape.capacity + 1;
    return oldest > 1 ? oldest : 1;
}

void show_tape(const Tape& tape) {
    const char vertical = static_cast<char>(ctx.terminal_record[TR_VERTICAL]);
    for (int row = 0; row < TAPE_ROWS; ++row) {
        const int number = tape.first_shown + row;
        if (number >= oldest_line(tape) && number <= tape.counter) {
            const char* line = tape.lines + (number - 1) % tape.capacity * TAPE_LINE_BYTES;
            print_at(FIRST_ROW + row, TAPE_COL, ATTR_CALCULATOR, "%-21.21s%c%4d", line, vertical,
                     number);
        } else {
            print_at(FIRST_ROW + row, TAPE_COL, ATTR_CALCULATOR, "%21r%c%4r", ' ', vertical, ' ');
        }
    }
}

void clear_tape(Tape& tape) {
    // Resetting the counter is enough, because show_tape ignores lines numbered above it; the old
    // text stays in the ring until overwritten.
    tape.counter = 0;
    tape.first_shown = 1;
}

void add_tape_line(Tape& tape, const char* text) {
    if (tape.counter >= LINE_COUNTER_LIMIT) clear_tape(tape);
    ++tape.counter;
    if (tape.capacity > 0) {
        char* line = tape.lines + (tape.counter - 1) % tape.capacity * TAPE_LINE_BYTES;
        format_to_buffer(line, TAPE_LINE_BYTES, "%s", text);
    }
    const int first = tape.counter - TAPE_ROWS + 1;
    tape.first_shown = first > oldest_line(tape) ? first : oldest_line(tape);
    show_tape(tape);
}

// One entry: the value as displayed and the label of its operator key.
void print_entry(Tape& tape, double value, char code) {
    char shown[VALUE_WIDTH + 1];
    value_text(value, shown);
    char line[TAPE_LINE_BYTES];
    format_to_buffer(line, sizeof line, "%s  %s", shown, label_of(code));
    add_tape_line(tape, line);
}

// An operator alone, right-aligned under the value column.
void print_operator(Tape& tape, char code) {
    char line[TAPE_LINE_BYTES];
    format_to_buffer(line, sizeof line, "%*s", VALUE_WIDTH, label_of(code));
    add_tape_line(tape, line);
}

void scroll_tape(Tape& tape, int step) {
    const int first = tape.first_shown + step;
    // Going back stops at the oldest line held; going forward stops when the newest line is
    // already on the last row. A tape that does not fill the window therefore cannot scroll
    // forward.
    const bool room = step < 0 ? first >= oldest_line(tape) : first + TAPE_ROWS - 1 <= tape.counter;
    if (!room) {
        ring_bell();
        return;
    }
    tape.first_shown = first;
    show_tape(tape);
}

void allocate_tape(Tape& tape) {
    // Halves the request until one succeeds: 131, 65, 32 and so on down to 1. The largest, 131 *
    // 26 = 3406 bytes, fits the 16-bit size.
    for (int lines = TAPE_LINES; lines > 0; lines /= 2) {
        tape.lines = static_cast<char*>(mem_alloc(static_cast<uint16_t>(lines * TAPE_LINE_BYTES)));
        if (tape.lines != nullptr) {
            tape.capacity = lines;
            return;
        }
    }
}

// --- the keys ------------------------------------------------------------------------------------

double apply(char operation, double total, double operand) {
    // The rounding to four decimals applies to intermediate results too, so 10 / 3 * 3 goes
    // through 3.3333 and ends at 9.9999. Whatever is not "+", "-" or "*" is treated as a division.
    double result = 0;
    switch (operation) {
    case '+': result = total + operand; break;
    case '-': result = total - operand; break;
    case '*': result = total * operand; break;
    default: result = operand == 0 ? DIVISION_BY_ZERO : total / operand; break;
    }
    return rounded(result, DECIMALS, 'N');
}

// After an operation the display shows its result and the next digit starts a new value.
void show_result(Calculator& c, double result) {
    c.total = c.value = result;
    c.start_new = true;
    c.entered = false;
}

void key_digit(Calculator& c, int digit) {
    // Keying 1, 2, point, 5 goes through 1 and 12 by multiplying by ten; the point sets decimals
    // to 0, and the 5 is then added as 5 / 10, giving 12.5 with decimals at 1.
    if (c.start_new) {
        c.value = 0;
        c.decimals = -1;
        c.start_new = false;
    }
    if (c.decimals >= DECIMALS) {
        ring_bell();
        return;
    }
    const double magnitude = std::fabs(c.value);
    const double next = c.decimals < 0 ? magnitude * 10 + digit
                                       : magnitude + digit / std::pow(10.0, c.decimals + 1);
    const double keyed = rounded(next, DECIMALS, 'N');
    // A digit that would pass the limit is refused with the bell, before the value or its decimals
    // change.
    if (keyed > KEYED_LIMIT) {
        ring_bell();
        return;
    }
    // The digit was added to the magnitude, so the sign is put back here. signbit also sees a
    // negative zero: 0, N, 5 gives -5, where a comparison with 0 would lose the sign.
    c.value = std::signbit(c.value) ? -keyed : keyed;
    if (c.decimals >= 0) ++c.decimals;
    c.entered = true;
    // A newly keyed value ends the repetition of "=".
    c.repeated = 0;
}

void key_point(Calculator& c) {
    if (c.start_new) {
        c.value = 0;
        c.decimals = -1;
        c.start_new = false;
    }
    if (c.decimals >= 0) {
        ring_bell();
        return;
    }
    c.decimals = 0;
    c.entered = true;
    c.repeated = 0;
}

void remove_digit(Calculator& c) {
    // A result or recalled value is not edited digit by digit; it can only be replaced.
    if (c.start_new) return;
    // From 12.3 the first press leaves 12 with the point still keyed, the second takes back the
    // point, and the third leaves 1.
    if (c.decimals > 0) {
        c.value = rounded(c.value, --c.decimals, 'T');
    } else if (c.decimals == 0) {
        c.decimals = -1;
    } else {
        c.value = rounded(c.value / 10, 0, 'T');
    }
}

void key_operator(Calculator& c, char operation) {
    c.repeated = 0;
    // Two operators in a row: the later one wins and nothing is calculated. 5 + * 3 = gives 15.
    if (c.pending != 0 && !c.entered) {
        c.pending = operation;
        print_operator(c.tape, operation);
        return;
    }
    // The entry must print before show_result overwrites the value. Operators work strictly from
    // left to right: in 2 + 3 * 4 = the "*" first completes 2 + 3, and the result is 20.
    print_entry(c.tape, c.value, operation);
    show_result(c, c.pending != 0 ? apply(c.pending, c.total, c.value) : c.value);
    c.pending = operation;
}

// Applies `operation` to the total and the operand: the operand with "=", the result without a
// label and a blank line; the operation and operand stay for a further "=".
void complete(Calculator& c, char operation, double operand) {
    print_entry(c.tape, operand, '=');
    const double result = apply(operation, c.total, operand);
    print_entry(c.tape, result, 0);
    add_tape_line(c.tape, "");
    show_result(c, result);
    // With nothing pending, a following operator takes the displayed result as its first operand.
    c.pending = 0;
    c.repeated = operation;
    c.operand = operand;
}

void key_equals(Calculator& c) {
    if (c.pending != 0) {
        // An operator without a second operand works with 0, so 5 * = gives 0.
        complete(c, c.pending, c.entered ? c.value : 0);
    } else if (c.repeated != 0 && !c.entered) {
        // After 5 + 3 = shows 8, another "=" prints 8 with "+", then 3 with "=", and shows 11.
        print_entry(c.tape, c.total, c.repeated);
        complete(c, c.repeated, c.operand);
    } else {
        print_entry(c.tape, c.value, '=');
        show_result(c, c.value);
    }
}

void key_percent(Calculator& c) {
    // Takes the value as a percentage of the total and leaves the pending operator alone: 200 + 15
    // % shows 30, and "=" then gives 230. The rate is rounded first, so percentages count to two
    // decimals.
    const double rate = rounded(c.value * 0.01, DECIMALS, 'N');
    c.value = rounded(rate * c.total, DECIMALS, 'N');
    print_entry(c.tape, c.value, '%');
    c.start_new = true;
    c.entered = true;
}

void key_clear(Calculator& c) {
    // Clears the calculation; the memory and the earlier tape lines remain.
    c.pending = c.repeated = 0;
    show_result(c, 0);
    print_entry(c.tape, 0, 'C');
}

void key_memory(Calculator& c, char operation) {
    switch (operation) {
    case MEMORY_PLUS: c.memory = rounded(c.memory + c.value, DECIMALS, 'N'); break;
    case MEMORY_MINUS: c.memory = rounded(c.memory - c.value, DECIMALS, 'N'); break;
    default:
        // Recall and clear share this path: both bring the memory to the display as an operand,
        // and clear then empties it.
        c.value = c.memory;
        if (operation == MEMORY_CLEAR) c.memory = 0;
        c.entered = true;
        c.repeated = 0;
        break;
    }
    // The value stays usable as it is, but the next digit replaces it.
    c.start_new = true;
    print_entry(c.tape, c.value, operation);
}

char memory_operation(int16_t key) {
    switch (key) {
    case '+': return MEMORY_PLUS;
    case '-': return MEMORY_MINUS;
    case 'R': return MEMORY_RECALL;
    case 'C': return MEMORY_CLEAR;
    default: return 0;
    }
}

enum class Outcome { stay, send, leave };

Outcome calculator_key(Calculator& c, int16_t key) {
    // Letters are folded first, so the cases below and memory_operation need to know capitals
    // alone.
    if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 'a' + 'A');
    if (c.memory_key) {
        // The key after "M" is used up whatever it is. "-" is then a memory operation and not a
        // subtraction, and "Q" or escape rings the bell without closing.
        c.memory_key = false;
        const char operation = memory_operation(key);
        if (operation != 0) {
            key_memory(c, operation);
        } else {
            ring_bell();
        }
        return Outcome::stay;
    }
    if (key >= '0' && key <= '9') {
        key_digit(c, key - '0');
        return Outcome::stay;
    }
    switch (key) {
    case '.': key_point(c); break;
    case KEY_BACKSPACE:
    case KEY_DELETE:
    case KEY_LEFT: remove_digit(c); break;
    case 'N':
        c.value = -c.value;
        // Negating a displayed result makes it an operand: 5 + N = adds -5 and gives 0.
        c.entered = true;
        break;
    case '+':
    case '-':
    case '*':
    case '/': key_operator(c, static_cast<char>(key)); break;
    case '=':
    case KEY_ENTER:
    case KEY_LINE_FEED: key_equals(c); break;
    case '%': key_percent(c); break;
    case 'M': c.memory_key = true; break;
    case 'C': key_clear(c); break;
    case 'T':
        clear_tape(c.tape);
        show_tape(c.tape);
        break;
    case KEY_UP: scroll_tape(c.tape, -1); break;
    case KEY_DOWN: scroll_tape(c.tape, 1); break;
    case KEY_F1: show_help(0, 0, 'C', 0); break;
    case 'S': return Outcome::send;
    case 'Q':
    case KEY_ESCAPE: return Outcome::leave;
    default: break;
    }
    return Outcome::stay;
}

// --- the display ---------------------------------------------------------------------------------

void clear_error_texts(Calculator& c) {
    // Blanks the five columns of "Error" and restores the "Memory" label, which its error text had
    // covered.
    if (c.value_error) print_at(VALUE_ROW, ERROR_COL, ATTR_CALCULATOR, "%5r", ' ');
    if (c.memory_error) print_at(MEMORY_ROW, 1, ATTR_CALCULATOR, "Memory");
    c.value_error = c.memory_error = false;
}

// Shows the current value and the memory; a value out of range is reported and reset.
void show_values(Calculator& c) {
    if (!shown_in_range(c.value)) {
        print_at(VALUE_ROW, ERROR_COL, ATTR_ERROR, "\aError");
        // The total goes too, because after an operation it holds the same value. As this runs
        // before each key is read, a value sent with "S" has already passed the range check.
        c.value = c.total = 0;
        c.value_error = true;
    }
    if (!shown_in_range(c.memory)) {
        print_at(MEMORY_ROW, 1, ATTR_ERROR, " \aError");
        c.memory = 0;
        c.memory_error = true;
    }
    char text[VALUE_WIDTH + 1];
    value_text(c.value, text);
    print_at(VALUE_ROW, VALUE_COL, ATTR_CALCULATOR, "%s", text);
    value_text(c.memory, text);
    print_at(MEMORY_ROW, VALUE_COL, ATTR_CALCULATOR, "%s", text);
}

void draw_calculator(const Calculator& c) {
    const uint8_t vertical = ctx.terminal_record[TR_VERTICAL];
    const uint8_t horizontal = ctx.terminal_record[TR_HORIZONTAL];
    print_at(0, TITLE_COL, ATTR_HEADER, "Calculator-%s", LIBRARY_VERSION);
    for (int row = FIRST_ROW; row <= LAST_ROW; ++row) {
        // Blanks the row, so labels and rules must be drawn after this loop. The line falls in
        // column 49, the same as in show_tape, where 21 characters follow column 28.
        print_at(row, 1, ATTR_CALCULATOR, "%48r%c%4r", ' ', vertical, ' ');
        print_at(row, KEYPAD_DIVIDER_COL, ATTR_WINDOW, "%c", vertical);
    }
    print_at(MEMORY_ROW, 1, ATTR_CALCULATOR, "Memory");
    print_at(2, 1, ATTR_WINDOW, "%*r", RULE_WIDTH, horizontal);
    print_at(4, 1, ATTR_WINDOW, "%*r", RULE_WIDTH, horizontal);
    for (const KeyLabel& key : KEYPAD) print_at(key.row, key.col, ATTR_CALCULATOR, "%s", key.text);
    print_at(WINDOW_LAST_ROW, HELP_COL, ATTR_HEADER, "F1=Help");
    show_tape(c.tape);
}

void send_value(double value, char* destination, int length) {
    if (destination == nullptr || length < 1) return;
    format_to_buffer(destination, static_cast<size_t>(length) + 1, "%.4lf", value);
}

}  // namespace

int16_t calculator(char* destination, int length) {
    if (open_window(WINDOW_TOP, WINDOW_LEFT, WINDOW_LAST_ROW, WINDOW_LAST_COL, ATTR_WINDOW) != 0) {
        // Without a window the destination is untouched and the calculator is never marked open.
        return 0;
    }
    const RunningMark running;
    Calculator c;
    allocate_tape(c.tape);
    draw_calculator(c);
    Outcome outcome = Outcome::stay;
    while (outcome == Outcome::stay) {
        show_values(c);
        char unused[1] = {};
        // Serves here to wait for a key, with the cursor on the last column of the display, 7 + 17
        // - 1 = 23.
        const int16_t key = enter_field(VALUE_ROW, VALUE_COL + VALUE_WIDTH - 1, ATTR_CALCULATOR,
                                        0, unused);
        // Done after the key arrives, so an error text stays readable until then.
        clear_error_texts(c);
        outcome = calculator_key(c, key);
    }
    if (outcome == Outcome::send) send_value(c.value, destination, length);
    close_window();
    mem_free(c.tape.lines);
    return 0;
}

bool calculator_open() { return calculator_running; }

}  // namespace kv
