#include "data/sys_service.h"

namespace kv {

// PLACEHOLDER
int16_t translate_error(int16_t, int, int) { return -1; }

}  // namespace kv
