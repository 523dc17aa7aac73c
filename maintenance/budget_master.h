// Budget master maintenance KVAR03: the budget records of each customer (file 8), chained per
// customer in the order they were added. A customer is found by its access keys; its budget
// records are listed 10 lines a page and added, changed, shown and deleted by line number. A
// record marked as applied is posted against the customer's open item of its reference when it
// is added, and the posting is reversed when it is deleted (maintenance/budget_posting.h).
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR03; ends only by chaining to another program.
int16_t KVAR03();

}  // namespace kv
