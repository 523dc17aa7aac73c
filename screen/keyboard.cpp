#include "screen/console.h"

namespace kv {

int16_t read_key(int) { return -1; }  // PLACEHOLDER
int16_t read_command_key() { return -1; }  // PLACEHOLDER
void push_back_keys(const uint8_t*, int) {}  // PLACEHOLDER

}  // namespace kv
