// The department list KVAR13: the departments of a number range in number order, each with the
// margins of three pairs of its amounts, a subtotal after each department number the user names
// (up to 14), and a report total with the same margins.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR13; ends only by chaining to another program.
int16_t KVAR13();

// The margins of three pairs of amounts (first and second of the period, the year and last
// year, at indexes 0 and 1, 3 and 4, 6 and 7 of the nine amounts): each difference rounded to
// `decimals`, and each as a percentage of its first amount rounded to 4 decimals (0 when the
// first amount is 0).
struct Margins {
    double difference[3] = {};
    double percentage[3] = {};
};
Margins work_out_margins(const double (&amounts)[9], int decimals);

}  // namespace kv
