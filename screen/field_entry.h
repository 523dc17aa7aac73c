// Field entry: the line editor for one field.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace kv {

// Results of enter_field besides a key code; backing out of the field gives RC_BACKED_OUT.
constexpr int16_t ENTRY_ACCEPTED = 0;
constexpr int16_t ENTRY_MOVED_ON = -RC_BACKED_OUT;
constexpr int16_t ENTRY_HELP = -1;
constexpr int16_t ENTRY_LOOK_UP = -6;

// Style flag besides the attribute flags of bits 0-5: fold a-z to A-Z as they are typed.
constexpr uint8_t ENTRY_FOLD = 64;
// Added to the column: F6 offers the look-up list.
constexpr int ENTRY_LOOK_UP_OFFER = 80;

// Edits `text` (room for the length and a NUL) at row, col. A negative row is key mode (Enter
// on the first position gives an empty text); a negative length edits from an empty text over
// -length positions. With a length of 0 nothing is edited: the cursor is placed, one key is
// read and translated, and that key is returned.
int16_t enter_field(int row, int col, uint8_t flags, int length, char* text);

}  // namespace kv
