#include "screen/field_entry.h"

namespace kv {

int16_t enter_field(int, int, uint8_t, int, char*) { return -1; }  // PLACEHOLDER

}  // namespace kv
