/*
 * Gives small console programs their identity in the shared context, a title line and a one-key
 * menu. choose_from_menu draws the title line itself, which clears the screen, so a caller must
 * not draw anything before it that should stay. The title line takes the station name and terminal
 * number from the context, which has to be filled by then.
 */
#include "tools/plain_program.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/format.h"
#include "base/run_context.h"
#include "base/text.h"
#include "screen/field_entry.h"
#include "system/console.h"
#include "tools/station_setup.h"

namespace kv {
namespace {

constexpr const char* VERSION = "02.00";
constexpr int FIRST_CHOICE_ROW = 4;
constexpr int CHOICE_COL = 10;
constexpr int CHOICE_TEXT_COL = CHOICE_COL + 4;

void put_at(std::string& line, size_t column, const std::string& text) {
    // Writes over the blanks in place and cuts the text at the end of the line, so the line keeps
    // its length; a column beyond the end writes nothing.
    if (column < line.size()) line.replace(column, std::min(text.size(), line.size() - column), text);
}

}  // namespace

void set_program_identity(const char* app_code, uint8_t number, const char* title) {
    format_to_buffer(ctx.app_code, "%.4s", app_code);
    format_to_buffer(ctx.version, "%s", VERSION);
    ctx.program_number = number;
    format_to_buffer(ctx.program_title, "%s", title);
}

void draw_title_line(const char* title) {
    clear_screen();
    std::string line(SCREEN_COLS, ' ');
    std::string station;
    if (record_station_name(ctx.terminal_record, &station)) put_at(line, 0, station);
    const std::string centred = title;
    // On a line of 80 columns the 15 characters of "Specify Station" would start at column 32, (80
    // - 15) / 2. Where texts overlap, the later one wins: the title over the station name, the
    // terminal number over both.
    put_at(line, (SCREEN_COLS - std::min<size_t>(centred.size(), SCREEN_COLS)) / 2, centred);
    char terminal[16];
    const int length = format_to_buffer(terminal, "Terminal %d", ctx.terminal_number);
    put_at(line, SCREEN_COLS - length, terminal);
    print_at(0, 0, ATTR_HEADER, "%s", line.c_str());
}

int choose_from_menu(const char* title, std::span<const MenuChoice> choices) {
    draw_title_line(title);
    int row = FIRST_CHOICE_ROW;
    for (const MenuChoice& choice : choices) {
        print_at(row, CHOICE_COL, ATTR_PROMPT, "%c", choice.key);
        print_at(row, CHOICE_TEXT_COL, ATTR_NORMAL, "%s", choice.text);
        row += 2;
    }
    constexpr const char* PROMPT = "Type the letter of your choice:";
    const int prompt_row = row + 1;
    print_at(prompt_row, CHOICE_COL, ATTR_PROMPT, "%s", PROMPT);
    const int answer_col = CHOICE_COL + static_cast<int>(std::strlen(PROMPT)) + 1;
    // Leaves by a matching key alone, so `choices` must not be empty.
    for (;;) {
        char unused[1] = {};
        const int key = upper_key(enter_field(prompt_row, answer_col, ATTR_PROMPT, 0, unused));
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].key == key) return static_cast<int>(i);
        put_char('\a');
        // Sends the bell out now instead of leaving it in the buffer while the next key is
        // awaited.
        flush_console();
    }
}

}  // namespace kv
