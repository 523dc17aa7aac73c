// F1 help: texts chosen by a four-part key, read from the application's help file or the
// standard keys file UTILHELP.DAT and shown in the message window.
#pragma once

#include <cstdint>

namespace kv {

// 0 when shown, -1 when no text has the key, else the number of the message shown for a file
// error or for a window that could not be opened (84).
int16_t show_help(uint8_t program, uint8_t section, char letter, uint16_t number);

}  // namespace kv
