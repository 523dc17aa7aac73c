// The buyer's departments list KVAR15: the buyer's departments of file 13 in a range of
// department numbers whose customer lies in a range of customer numbers, each with the name of
// its customer, walked by record number up to the file's capacity.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR15; ends only by chaining to another program.
int16_t KVAR15();

}  // namespace kv
