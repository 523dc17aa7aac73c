/*
 * show_message hands its number straight back, which lets callers return a status and report it in
 * one statement.
 */
#include "frame/messages.h"

namespace kv {

int16_t show_message(int16_t, int16_t number, const char*) { return number; }  // PLACEHOLDER
void display_message(int16_t, int16_t, const uint8_t*, int16_t, const char*) {}  // PLACEHOLDER
void load_message_cache() {}  // PLACEHOLDER

}  // namespace kv
