#include "screen/menus.h"

namespace kv {

int16_t draw_header(int) { return -1; }  // PLACEHOLDER

int16_t select_action(const char* const*, int, int) { return -1; }  // PLACEHOLDER

int16_t ask_sure() { return -1; }  // PLACEHOLDER

}  // namespace kv
