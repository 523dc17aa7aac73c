// The salesperson report KVAR12: the salespersons of file 9 in a range of numbers, walked by
// record number up to the file's capacity, each of the kinds asked for with its kind, commission
// basis and period in words and the commission rates of its chain whose codes lie in a range;
// totals of eight of their amounts end the report.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR12; ends only by chaining to another program.
int16_t KVAR12();

}  // namespace kv
