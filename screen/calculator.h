// The desk calculator with its paper tape, opened with Ctrl-C on a field's first position: an
// adding machine whose running total, pending operator and memory register are worked by single
// keys, every step printed on a scrollable tape. "S" sends the shown value to the field.
#pragma once

#include <cstdint>

namespace kv {

// Runs the calculator in its own window. 0 in every case: after "S" `destination` holds the
// current value as "%.4lf" cut to `length` characters (room for length + 1 bytes); after "Q" or
// escape it is unchanged.
int16_t calculator(char* destination, int length);

// True while the calculator is open, so that a field inside it cannot open another.
bool calculator_open();

}  // namespace kv
