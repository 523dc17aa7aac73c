// Emulated PC text memory and video BIOS. Both the monochrome (B000h) and the colour (B800h)
// text memory map onto one 25x80 buffer of (attribute * 256 + character) words with a cursor, so
// the console's direct-video and BIOS methods work unchanged. After each flush point the cells
// that changed are rendered to the terminal with ANSI sequences (PC attributes as colours, code
// page 437 line drawing as UTF-8 when the locale is UTF-8).
#pragma once

#include <cstdint>

namespace kv {

constexpr int VIDEO_ROWS = 25;
constexpr int VIDEO_COLS = 80;
constexpr uint16_t VIDEO_MONO_SEGMENT = 0xB000;
constexpr uint16_t VIDEO_COLOUR_SEGMENT = 0xB800;

// Text memory: byte offsets as on the PC (row * 160 + column * 2).
uint16_t video_load(uint16_t segment, int offset);
void video_store(uint16_t segment, int offset, uint16_t word);

// BIOS services.
void bios_set_cursor(int row, int col);
void bios_get_cursor(int* row, int* col);
void bios_write_char(uint8_t character, uint8_t attribute);  // at the cursor, count 1
void bios_bell();
// Scrolls rows top..bottom up by one line; the new bottom line is blank in `attribute`.
void bios_scroll_up(int top, int bottom, uint8_t attribute);
void bios_clear(uint8_t attribute);  // all 25 rows

// Renders the changed cells and the cursor to the terminal.
void video_flush();
// Forgets what the terminal shows, so that the next flush redraws everything.
void video_invalidate();

}  // namespace kv
