// Counting the system calls the record layer makes, so that the benchmark shows them per
// operation beside the times.
#pragma once

#include <cstdint>

namespace kv::bench {

// Puts the counting Os in force; before any file of the record layer is opened.
void count_system_calls();
// The calls counted so far.
int64_t system_calls();

}  // namespace kv::bench
