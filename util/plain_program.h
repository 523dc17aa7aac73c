// The plain screens of the utility and the product menu: a title line (station, title, working
// date) and a menu of choices picked by one key each, drawn with the console and read with field
// entry.
#pragma once

#include <span>

namespace kv {

struct MenuChoice {
    char key;          // upper case; the lower-case letter picks it too
    const char* text;  // what the choice does, for the user
};

// Clears the screen and writes the title line on row 0.
void draw_title_line(const char* title);

// Shows the title line and the choices and waits for the key of one of them; its index. Any
// other key rings the bell.
int choose_from_menu(const char* title, std::span<const MenuChoice> choices);

}  // namespace kv
