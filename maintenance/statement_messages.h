// Statement message maintenance KVAR08: changes the six messages printed on customer statements
// (file 18, numbered by record), showing the company's aging periods to choose a message by.
#pragma once

#include <cstdint>

#include "frame/aging_limits.h"

namespace kv {

// The entry routine of program KVAR08; ends only by chaining to another program.
int16_t KVAR08();

// The aging periods as group 2 shows them: the first limit A, the ranges A to B - 1, B to C - 1
// and C to D - 1, and the last limit D.
constexpr int AGING_PERIOD_VALUES = 8;
void aging_period_values(const AgingLimits& limits, double (&values)[AGING_PERIOD_VALUES]);

}  // namespace kv
