/*
 * Ignores its arguments, giving node size 0 and status -1.
 */
#include "util/index_file.h"

namespace kv {

uint16_t node_size_for(int16_t, int16_t) { return 0; }  // PLACEHOLDER
int16_t create_index_file(const char*, const IndexFileShape&) { return -1; }  // PLACEHOLDER

}  // namespace kv
