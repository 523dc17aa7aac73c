// The ship-to list and labels KVAR10: the ship-to addresses of the customers, chosen as in the
// customer list, each customer's chain walked for the ship-tos in a range of ship-to numbers;
// printed as a list grouped by customer or as labels, where a range from 0 also gives the
// customer's own address a label before its ship-tos.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR10; ends only by chaining to another program.
int16_t KVAR10();

}  // namespace kv
