#include "screen/menus.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/run_context.h"
#include "base/text.h"
#include "base/upcalls.h"
#include "screen/field_display.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "system/console.h"
#include "system/messages.h"

namespace kv {
namespace {

constexpr int HEADER_ROW = 0;
constexpr int COMPANY_ROW = 1;
constexpr int RULER_ROW = 21;
constexpr int PROMPT_ROW = 22;
constexpr int MESSAGE_ROW = 23;
constexpr int CENTRE_COL = SCREEN_COLS / 2;
constexpr int HELP_LABEL_COL = 5;
constexpr int CONSOLE_LABEL_COL = 58;
constexpr int ANSWER_LENGTH = 15;
constexpr uint8_t ANSWER_STYLE = ENTRY_FOLD | ATTR_PROMPT;
constexpr int SURE_COL = 60;
constexpr int SURE_ANSWER_COL = 73;
constexpr int16_t PLACE_NO_JUMPS = 21;
constexpr int16_t PLACE_SURE = 44;
constexpr int HIGHEST_MENU_NUMBER = 99;
constexpr int WORKING_DATE_BYTES = 9;  // "MM/DD/YY" and its NUL

// Bounded copy of a NUL-terminated text field of a stored record.
void field_text(char* destination, size_t size, const uint8_t* field, size_t width) {
    const size_t length = std::min(strnlen(reinterpret_cast<const char*>(field), width), size - 1);
    std::memcpy(destination, field, length);
    destination[length] = '\0';
}

// The utility applications show the suite's name where the others show the company's text.
struct UtilityTitle {
    const char* app_code;
    const char* title;
};
constexpr UtilityTitle UTILITY_TITLES[] = {{"UTIL", "Quillmere+ Paragon"},
                                           {"KLIU", "Quillmere+ Lyric"}};

// The suite's name when the running application is a utility one, else none.
const char* utility_title() {
    for (const UtilityTitle& utility : UTILITY_TITLES)
        if (std::strcmp(ctx.app_code, utility.app_code) == 0)
            return utility.title;
    return nullptr;
}

// The text at the left of row 0.
void header_title(char (&title)[COMPANY_DESCRIPTOR_SIZE]) {
    if (const char* suite = utility_title())
        format_to_buffer(title, "%s", suite);
    else
        field_text(title, sizeof title, ctx.company_descriptor + DESCRIPTOR_HEADER_TEXT_OFFSET,
                   COMPANY_DESCRIPTOR_SIZE - DESCRIPTOR_HEADER_TEXT_OFFSET);
}

void print_centred(int row, uint8_t flags, const char* text) {
    const int col = CENTRE_COL - static_cast<int>(std::strlen(text)) / 2;
    print_at(row, std::max(col, 0), flags, "%s", text);
}

// " code-name " centred on row 1, unless the company code is blank or "00". The name is cut so
// that the whole text fits the row.
void draw_company() {
    const char* code = ctx.company_code;
    if (code[strspn(code, " ")] == '\0' || std::strcmp(code, "00") == 0)
        return;
    char name[COMPANY_DESCRIPTOR_SIZE];
    field_text(name, sizeof name, ctx.company_descriptor + DESCRIPTOR_NAME_OFFSET,
               DESCRIPTOR_HEADER_TEXT_OFFSET - DESCRIPTOR_NAME_OFFSET);
    size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ')
        name[--length] = '\0';
    char text[SCREEN_COLS + 1];
    format_to_buffer(text, " %2s-%.75s ", code, name);
    print_centred(COMPANY_ROW, ATTR_HEADER, text);
}

void draw_header_lines() {
    const char line = static_cast<char>(ctx.terminal_record[TR_HORIZONTAL]);
    print_at(COMPANY_ROW, 0, ATTR_HEADER, "%*r", SCREEN_COLS, line);
    print_at(RULER_ROW, 0, ATTR_HEADER, "%*r", SCREEN_COLS, line);
    print_at(RULER_ROW, HELP_LABEL_COL, ATTR_HEADER, "F1=Help");

    char title[COMPANY_DESCRIPTOR_SIZE];
    header_title(title);
    char date[WORKING_DATE_BYTES];
    field_text(date, sizeof date, ctx.terminal_record + TR_WORKING_DATE, WORKING_DATE_BYTES);
    print_at(HEADER_ROW, 0, ATTR_HEADER, "%-25.25s  %s     Ver.%4.4s%02.2d:%5.5s %8.8s", title,
             repeat_char(' ', 23), ctx.app_code, ctx.program_number, ctx.version, date);
    print_centred(HEADER_ROW, ATTR_PROMPT, ctx.program_title);
    draw_company();
    if (utility_title() != nullptr)
        print_at(COMPANY_ROW, CONSOLE_LABEL_COL, ATTR_HEADER, "Console:%02d", ctx.terminal_number);
}

// --- action menus -----------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool all_digits(const char* text) {
    return *text != '\0' && std::all_of(text, text + std::strlen(text), is_digit);
}

// The answer as a number of the menu, 0 to 99; -1 when it is not one.
int menu_number(const char* answer) {
    if (!all_digits(answer))
        return -1;
    int number = 0;
    for (const char* c = answer; *c != '\0'; ++c) {
        number = number * 10 + (*c - '0');
        if (number > HIGHEST_MENU_NUMBER)
            return -1;
    }
    return number;
}

// True when `answer` is, in upper case, the start of `name`.
bool answer_names(const char* answer, const char* name) {
    char upper_answer[ANSWER_LENGTH + 1];
    char upper_name[ANSWER_LENGTH + 1];
    format_to_buffer(upper_answer, "%s", answer);
    format_to_buffer(upper_name, "%.*s", ANSWER_LENGTH, name);
    to_upper_text(upper_answer);
    to_upper_text(upper_name);
    // A name shorter than the answer differs from it at its NUL.
    return std::strncmp(upper_answer, upper_name, std::strlen(upper_answer)) == 0;
}

// The first action the answer names, or 0.
int matching_action(const char* const* menu, int count, const char* answer) {
    for (int action = 1; action <= count; ++action)
        if (menu[action] != nullptr && answer_names(answer, menu[action]))
            return action;
    return 0;
}

// "Select- Quit,Add,Change:" into `prompt`.
void build_prompt(char (&prompt)[SCREEN_COLS + 1], const char* const* menu, int count) {
    int length = format_to_buffer(prompt, "%s", "Select- Quit,");
    for (int action = 1; action <= count; ++action)
        length += format_to_buffer(prompt + length, sizeof prompt - length, "%s,",
                                   menu[action] != nullptr ? menu[action] : "");
    prompt[length - 1] = ':';
}

// The call name of a program jump: "P" and one or two digits, or "P", an application code (letters,
// the second character may be a digit) and up to two digits. False when the answer is neither.
bool jump_call_name(const char* answer, char (&call_name)[16]) {
    const size_t length = std::strlen(answer);
    const char* app_code = ctx.app_code;
    const char* digits = answer + 1;
    if (length == 5 || length == 6 || length == 7) {
        const bool code_ok = is_letter(answer[1]) && (is_letter(answer[2]) || is_digit(answer[2])) &&
                             is_letter(answer[3]) && is_letter(answer[4]);
        if (!code_ok)
            return false;
        app_code = answer + 1;
        digits = answer + 5;
    } else if (length != 2 && length != 3) {
        return false;
    }
    if (*digits != '\0' && !all_digits(digits))
        return false;
    format_to_buffer(call_name, "P%4.4s%02d", app_code, digits_value(digits, 2));
    return true;
}

void show_menu_help() {
    if (ctx.program_number == 0)
        show_help(0, 0, 'O', 0);
    else
        show_help(0, ctx.program_number, 'X', 0);
}

void announce(const char* name, uint8_t flags) {
    clear_line(PROMPT_ROW);
    print_at(PROMPT_ROW, 0, flags, "%s Selected.", name);
}

// Quit: the application's menu, the product menu, or back to the caller with 0.
int16_t quit(int type) {
    announce("Quit", ATTR_PROMPT);
    if (type == MENU_MODULE)
        up_run_program("P00");
    if (type == MENU_PRODUCT)
        up_run_program("MAINMENU");
    return 0;
}

}  // namespace

int16_t draw_header(int style) {
    if (style >= 1) {
        clear_group_area(style);
        return 0;
    }
    if (style == HEADER_FULL || style == HEADER_CLEAR_ONLY) {
        set_attributes(ATTR_NORMAL);
        clear_screen();
    }
    if (style == HEADER_FULL || style == HEADER_REDRAW)
        draw_header_lines();
    return 0;
}

int16_t select_action(const char* const* menu, int count, int type) {
    char prompt[SCREEN_COLS + 1];
    build_prompt(prompt, menu, count);
    const int answer_col =
        std::min(static_cast<int>(std::strlen(prompt)), SCREEN_COLS - ANSWER_LENGTH);
    const bool numbers_allowed = count >= 1 && menu[count] != nullptr && menu[count][0] == '#';

    for (;;) {
        clear_line(PROMPT_ROW);
        print_at(PROMPT_ROW, 0, ATTR_NORMAL, "%s", prompt);
        char answer[ANSWER_LENGTH + 1] = {};
        if (enter_field(PROMPT_ROW, answer_col, ANSWER_STYLE, ANSWER_LENGTH, answer) == ENTRY_HELP) {
            show_menu_help();
            continue;
        }
        to_upper_text(answer);
        if (answer[0] == '\0')
            continue;
        if (answer[0] == '#') {
            print_at(MESSAGE_ROW, 0, ATTR_PROMPT, "Please Enter A Number From The Above Menu\a");
            ctx.message_pending = true;
            continue;
        }
        if (answer[0] == 'Q')
            return quit(type);

        // An answer starting with "P" names an action starting with "P" before it is a jump.
        if (const int action = matching_action(menu, count, answer)) {
            announce(menu[action], ATTR_NORMAL);
            return static_cast<int16_t>(action);
        }
        if (answer[0] == 'P') {
            char call_name[16];
            if (!jump_call_name(answer, call_name))
                continue;
            if (type == MENU_NO_JUMPS) {
                show_message(PLACE_NO_JUMPS, MSG_NO_JUMPS, "");
                continue;
            }
            up_run_program(call_name);
        }
        const int number = menu_number(answer);
        if (numbers_allowed && number >= 0)
            return static_cast<int16_t>(count + number);
    }
}

int16_t ask_sure() {
    for (;;) {
        print_at(PROMPT_ROW, SURE_COL, ATTR_PROMPT, "ARE YOU SURE   (Y/N)");
        char answer[2] = {};
        if (enter_field(PROMPT_ROW, SURE_ANSWER_COL, ANSWER_STYLE, 1, answer) == ENTRY_HELP) {
            show_help(0, 0, 'Y', 0);
            continue;
        }
        print_at(PROMPT_ROW, SURE_COL, ATTR_NORMAL, "%20r", ' ');
        if (answer[0] == 'N')
            return 0;
        if (answer[0] == 'Y')
            return 1;
        show_message(PLACE_SURE, MSG_INVALID_ENTRY, "");
    }
}

}  // namespace kv
