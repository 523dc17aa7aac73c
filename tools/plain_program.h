// What the utility's programs and the product menu share: their identity in the RunContext, a
// title line, and a menu whose choices are picked by one key each. The screens are drawn with the
// console and read with field entry.
#pragma once

#include <cstdint>
#include <span>

namespace kv {

// Sets `app_code`, `version`, `program_number` and `program_title` of the running program.
void set_program_identity(const char* app_code, uint8_t number, const char* title);

// Clears the screen and writes the title line on row 0: the station name (when the terminal
// record names one), the title in the middle and the terminal number.
void draw_title_line(const char* title);

struct MenuChoice {
    char key;          // upper case; the lower-case letter picks it too
    const char* text;  // what the choice does
};

// Shows the title line and the choices and waits for the key of one of them; its index. Every
// other key rings the bell.
int choose_from_menu(const char* title, std::span<const MenuChoice> choices);

}  // namespace kv
