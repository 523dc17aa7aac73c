// Salesperson master maintenance KVAR04: adds, changes, deletes and shows the salespersons of
// file 9, numbered by their record number, each with its chain of commission rates in file 10
// unless its commission method is "S".
#pragma once

#include <cstdint>

#include "maintenance/record_chain.h"

namespace kv {

// Fields of the salesperson record (file 9, record type 2) that the program itself looks at.
enum : uint16_t {
    SALESPERSON_METHOD = 91,  // "S": no rate table
    SALESPERSON_FIRST_RATE = 101,
    SALESPERSON_LAST_RATE = 102,
    SALESPERSON_SUPERVISOR = 103,  // the salesperson above; never the salesperson itself
};

// Fields of the commission rate record (file 10, record type 2).
enum : uint16_t {
    RATE_OWNER = 69,
    RATE_NEXT = 70,
    RATE_PREVIOUS = 71,
    RATE_CODE = 106,
    RATE_PERCENT = 107,
    RATE_THRESHOLD = 78,  // 0: no part in the threshold table
};

// The entry routine of program KVAR04; ends only by chaining to another program.
int16_t KVAR04();

// The place of `code` in a salesperson's rate chain (kept in ascending code order) as the chain's
// insertion point; true when a rate of the chain has the code already.
bool find_rate_place(RecordChain& chain, uint8_t code);

// True when a rate of `code` with the non-zero `threshold` would break the threshold table, in
// which the thresholds that are not 0 strictly increase with the code: the nearest lower code
// with a threshold must have a smaller one, the nearest higher code a larger one. A rate of the
// same code (the one being changed) is left out.
bool rate_threshold_conflict(const RecordChain& chain, uint8_t code, double threshold);

}  // namespace kv
