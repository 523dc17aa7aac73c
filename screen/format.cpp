/*
 * Formatted output to a sink, a buffer or the console; each call returns -1.
 */
#include "screen/format.h"

namespace kv {

int format_text(Sink, void*, const char*, FmtArgs) { return -1; }  // PLACEHOLDER
int format_to_buffer_args(char* destination, size_t size, const char*, FmtArgs) {
    // Size 0 leaves no room even for the terminator.
    if (size > 0) destination[0] = 0;
    return -1;  // PLACEHOLDER
}
int format_to_console_args(const char*, FmtArgs) { return -1; }  // PLACEHOLDER

}  // namespace kv
