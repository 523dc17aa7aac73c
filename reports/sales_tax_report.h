// The sales tax report KVAR14: the tax codes of a code range and a group range in code order,
// six amounts each, a subtotal whenever the group changes from one printed code to the next
// (when asked for), and a report total.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR14; ends only by chaining to another program.
int16_t KVAR14();

}  // namespace kv
