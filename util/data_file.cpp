#include "util/data_file.h"

namespace kv {

int16_t create_data_file(const char*, uint16_t, int32_t) { return -1; }  // PLACEHOLDER

}  // namespace kv
