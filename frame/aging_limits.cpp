/*
 * Reads the header record of the file on the given handle, then copies four consecutive fields of
 * it into the caller's limits.
 */
#include "frame/aging_limits.h"

#include "records/field_access.h"
#include "records/record_ops.h"

namespace kv {

namespace {

constexpr uint16_t FIRST_LIMIT_FIELD = 65;  // fields 65 to 68

}  // namespace

int16_t read_aging_limits(int16_t handle, AgingLimits* limits) {
    int32_t header = 0;
    const int16_t status = record_op(RECORD_HEADER, &header, handle, OP_GET);
    if (status != 0) return status;
    for (int i = 0; i < AGING_LIMITS; ++i) {
        int16_t days = 0;
        // A field that cannot be fetched leaves its limit unchanged.
        if (get_field(RECORD_HEADER, static_cast<uint16_t>(FIRST_LIMIT_FIELD + i), &days, handle) == 0)
            limits->days[i] = days;
    }
    return 0;
}

}  // namespace kv
