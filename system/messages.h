// Numbered messages from the message file UTMESSAG.DAT (68-byte records with continuation
// chains), the message cache and the message line. A message for the message window, and the RTN
// prompt after an unknown one, go to the screen layer's (screen/message_window.h) by upcall.
#pragma once

#include <cstdint>

namespace kv {

// Message record layout.
enum : int {
    MSG_TYPE = 0,       // "F" = fatal
    MSG_DISPLAY = 1,    // "W" = always in the window
    MSG_LINES = 2,      // line count (below 1 counts as 1)
    MSG_TEXT = 3,       // 61 bytes, a format receiving the inserted text
    MSG_NEXT = 64,      // big-endian record number of the next line, 0 = none
};
constexpr int MESSAGE_LINE_BYTES = 61;

int16_t show_message(int16_t place, int16_t number, const char* text);
void display_message(int16_t place, int16_t number, const uint8_t* record, int16_t file,
                     const char* text);
// Fills the message cache from the preload list (done by the first program initialisation).
void load_message_cache();

}  // namespace kv
