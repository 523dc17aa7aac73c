/*
 * Holds the console's shared state and the cells of the base screen as function-local statics.
 * They are created on first use and live until the program ends, so callers get references to the
 * same objects and must not free them.
 */
#include "screen/console.h"

namespace kv {

// PLACEHOLDER
ConsoleState& console_state() {
    static ConsoleState state;
    return state;
}
// PLACEHOLDER
Cell* base_shadow() {
    static Cell cells[SCREEN_ROWS * SCREEN_COLS];
    return cells;
}
void reset_console_windows() {}  // PLACEHOLDER
void configure_console() {}      // PLACEHOLDER
void shut_console() {}           // PLACEHOLDER
void put_char(char) {}           // PLACEHOLDER
int16_t flush_console() { return -1; }  // PLACEHOLDER
int16_t move_cursor(int, int) { return -1; }  // PLACEHOLDER
void set_attributes(uint8_t) {}    // PLACEHOLDER
void force_attributes(uint8_t) {}  // PLACEHOLDER
int16_t print_at_args(int, int, uint8_t, const char*, FmtArgs) { return -1; }  // PLACEHOLDER
int16_t clear_line(int) { return -1; }  // PLACEHOLDER
const char* repeat_char(char, int) { return ""; }  // PLACEHOLDER

}  // namespace kv
