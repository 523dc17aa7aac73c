// The customer list KVAR09: the customer file as a list (a detail section per customer between
// page headings, totals at the end) or as labels side by side, in the order of one of its four
// indexes, between from/to texts of customer number, name, telephone and territory.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR09; ends only by chaining to another program.
int16_t KVAR09();

}  // namespace kv
