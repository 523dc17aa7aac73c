#include "frame/messages.h"

namespace kv {

int16_t message_window(int16_t, uint8_t, char*) { return -1; }  // PLACEHOLDER
int16_t wait_for_return() { return -1; }                       // PLACEHOLDER

}  // namespace kv
