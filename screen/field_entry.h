// Field entry: the line editor for one field.
#pragma once

#include <cstdint>

namespace kv {

// Results of enter_field besides a key code.
constexpr int16_t ENTRY_ACCEPTED = 0;
constexpr int16_t ENTRY_BACKED_OUT = 45;
constexpr int16_t ENTRY_MOVED_ON = -45;
constexpr int16_t ENTRY_HELP = -1;
constexpr int16_t ENTRY_LOOK_UP = -6;

// Edits `text` at row, col. With a length of 0 nothing is edited: the cursor is placed, one
// key is read and translated, and that key is returned.
int16_t enter_field(int row, int col, uint8_t flags, int length, char* text);

}  // namespace kv
