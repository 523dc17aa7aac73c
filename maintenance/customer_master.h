// Customer master maintenance KVAR01: adds, changes, deletes and shows the customers of file 1.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR01; ends only by chaining to another program.
int16_t KVAR01();

// 0 when the four codes (fields 40 to 43 of the customer record buffer) are unique, else the
// position (2, 3 or 4) of the later code of the first equal pair found.
int16_t codes_unique();

}  // namespace kv
