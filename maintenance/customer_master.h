// Customer master maintenance KVAR01: adds, changes, deletes and shows the customers of file 1,
// found by customer number, by name or by telephone.
#pragma once

#include <cstdint>

#include "frame/customer_file.h"

namespace kv {

constexpr int CUSTOMER_CODES = 4;

// The entry routine of program KVAR01; ends only by chaining to another program.
int16_t KVAR01();

// The record of the customer with `number` (padded with blanks to six characters) through the
// index of customer numbers open on `by_number`: its record number, or the search's negative
// result (-33 when no customer has the number).
int32_t find_customer(const char* number, int16_t by_number);

// 0 when the four codes (fields 40 to 43 of the customer record buffer of the file open on
// `customer_file`) are unique, else the position (2, 3 or 4) of the later code of the first
// equal pair found, looking from the fourth code down: codes 3, 5, 3, 5 give 4. Codes of 0
// (none) never count as equal.
int16_t codes_unique(int16_t customer_file);

// Blanks the display of group 2 and of groups 8 to 12.
void blank_groups();

}  // namespace kv
