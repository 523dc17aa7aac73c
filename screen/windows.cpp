#include "screen/console.h"

namespace kv {

int16_t open_window(int, int, int, int, uint8_t) { return -1; }  // PLACEHOLDER
int16_t close_window() { return -1; }  // PLACEHOLDER
int16_t redraw_area(int, int, int, int, uint8_t) { return -1; }  // PLACEHOLDER
void clear_screen() {}  // PLACEHOLDER

}  // namespace kv
