// Buyer's department master maintenance KVAR07: adds, changes, deletes and shows the buyer's
// departments of file 13, each numbered by its record and belonging to one customer, named by
// customer number.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR07; ends only by chaining to another program.
int16_t KVAR07();

}  // namespace kv
