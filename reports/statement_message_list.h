// The statement messages list KVAR16: the six messages of file 18, each under the label of the
// period it is printed for, the periods built from the aging limits of the open item file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/aging_limits.h"

namespace kv {

// The entry routine of program KVAR16; ends only by chaining to another program.
int16_t KVAR16();

constexpr int STATEMENT_MESSAGES = 6;
constexpr int PERIOD_LABEL_BYTES = 24;

// The label of message `record` (1 to 6) into `label`: "Before  %-4d     " with the first
// limit, "%-4d to %-4d   " from the day after one limit to the next, "Over    %-4d    " with the
// last limit, and "Over Credit Limit"; "" for another record.
void period_label(int record, const AgingLimits& limits, char (&label)[PERIOD_LABEL_BYTES]);

}  // namespace kv
