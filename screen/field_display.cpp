#include "screen/field_display.h"

namespace kv {

int16_t draw_group(int) { return -1; }  // PLACEHOLDER
int16_t show_group(int, int) { return -1; }  // PLACEHOLDER
int16_t blank_group(int, int) { return -1; }  // PLACEHOLDER
int16_t clear_group_area(int) { return -1; }  // PLACEHOLDER
int16_t show_field(uint8_t*, int, int) { return -1; }  // PLACEHOLDER

}  // namespace kv
