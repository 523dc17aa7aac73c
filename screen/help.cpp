#include "screen/help.h"

namespace kv {

int16_t show_help(uint8_t, uint8_t, char, uint16_t) { return -1; }  // PLACEHOLDER

}  // namespace kv
