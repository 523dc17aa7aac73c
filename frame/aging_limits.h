// The aging limits of the module's statements: four day counts in ascending order, kept in
// fields 65 to 68 of the open item file's header record (record 0). They divide a customer's
// items into the periods a statement message is chosen by: before the first limit, between two
// limits, over the last one.
#pragma once

#include <cstdint>

namespace kv {

constexpr int16_t OPEN_ITEM_FILE = 6;
constexpr int AGING_LIMITS = 4;

struct AgingLimits {
    int16_t days[AGING_LIMITS] = {};
};

// Reads record 0 of the open item file open on `handle` and takes its four limits; 0, or the
// status of the read (the limits then stay as they were).
int16_t read_aging_limits(int16_t handle, AgingLimits* limits);

}  // namespace kv
