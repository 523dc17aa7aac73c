#include "platform/video.h"

namespace kv {

uint16_t video_load(uint16_t, int) { return 0; }  // PLACEHOLDER
void video_store(uint16_t, int, uint16_t) {}  // PLACEHOLDER
void bios_set_cursor(int, int) {}  // PLACEHOLDER
void bios_get_cursor(int*, int*) {}  // PLACEHOLDER
void bios_write_char(uint8_t, uint8_t) {}  // PLACEHOLDER
void bios_bell() {}  // PLACEHOLDER
void bios_scroll_up(int, int, uint8_t) {}  // PLACEHOLDER
void bios_clear(uint8_t) {}  // PLACEHOLDER
void video_flush() {}  // PLACEHOLDER
void video_invalidate() {}  // PLACEHOLDER

}  // namespace kv
