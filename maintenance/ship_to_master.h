// Ship-to master maintenance KVAR02: the delivery addresses of each customer (file 15), chained
// per customer in ascending ship-to number. A customer is found by its access keys; its ship-tos
// are listed 14 lines a page and added, changed, shown and deleted by line number.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR02; ends only by chaining to another program.
int16_t KVAR02();

// 0 when the four ship-to codes are unique, else the position (2, 3 or 4) of the later code of
// the first equal pair found, looking from the first code on: codes 3, 5, 3, 5 give 3. Codes of
// 0 (none) never count as equal.
int16_t ship_to_codes_unique(const double (&codes)[4]);

}  // namespace kv
