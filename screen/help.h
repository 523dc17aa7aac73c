// F1 help: texts chosen by a four-part key, read from the application's help file or the
// standard keys file UTILHELP.DAT and shown in the message window.
#pragma once

#include <cstdint>

namespace kv {

// 0 when shown, -1 when no text has the key, else the message number shown for a file error.
int16_t show_help(uint8_t program, uint8_t section, char letter, uint16_t number);

}  // namespace kv
