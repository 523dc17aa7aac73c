// The frame every program shows: the header on rows 0 and 1 with the ruler on row 21, the
// one-line action menus on row 22 and the Y/N confirmation.
#pragma once

#include <cstdint>

namespace kv {

// Styles of draw_header besides a group number >= 1 (blank that group's area).
enum : int {
    HEADER_FULL = 0,        // clear the screen and draw the header
    HEADER_CLEAR_ONLY = -1,
    HEADER_REDRAW = -2,     // draw the header without clearing
};

// Menu types of select_action: what Quit does, and whether program jumps are allowed.
enum : int {
    MENU_MODULE = 0,    // Quit runs the application's menu ("P00")
    MENU_CALLER = 1,    // Quit returns 0
    MENU_PRODUCT = 2,   // Quit runs the product menu
    MENU_NO_JUMPS = 3,  // Quit returns 0; program jumps are refused (message 413)
};

// 0.
int16_t draw_header(int style);

// Runs the action menu `menu` (entry 0 unused, entries 1..count the action names). The chosen
// action's number; count + n for a number n under a menu whose last action starts with "#"; 0 for
// Quit under types 1 and 3. Does not return when a program is run.
int16_t select_action(const char* const* menu, int count, int type);

// "ARE YOU SURE   (Y/N)": 1 for Y, 0 for N.
int16_t ask_sure();

}  // namespace kv
