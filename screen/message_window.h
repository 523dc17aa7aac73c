// The scrolling message window shared by messages and help, and the "Please Enter RTN To
// Continue:" prompt.
#pragma once

#include <cstdint>

namespace kv {

// Shows `lines` (|count| lines of MESSAGE_LINE_BYTES) in a window until a key closes it; a
// positive count offers F1 for the standard keys. 0, or -1 when the window cannot be opened.
int16_t message_window(int16_t count, uint8_t attribute, char* lines);
// Waits for RTN on line 22; Ctrl-Z opens the abort prompt, F1 the help. Returns 0.
int16_t wait_for_return();

}  // namespace kv
