// The budget list KVAR11: the budget records of the customers, chosen as in the customer list by
// number, name and telephone, each customer's budget chain walked for the records in a range of
// budget codes; a customer heading before a customer's first record, a line per record, the
// customer's totals after them and the report's at the end.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR11; ends only by chaining to another program.
int16_t KVAR11();

}  // namespace kv
