/*
 * Reads the control record and takes both decimal settings from it, or 2 and 2 while its set-up
 * field is still zero.
 */
#include "frame/customer_file.h"

#include "records/field_access.h"
#include "records/record_ops.h"

namespace kv {

int16_t read_control_decimals(int16_t handle, uint8_t (&settings)[2]) {
    int32_t control_record = 0;
    const int16_t status = record_op(RECORD_HEADER, &control_record, handle, OP_GET);
    // On a failed read settings is left untouched, so callers must check the status before using
    // it.
    if (status != 0) return status;
    uint8_t set_up = 0;
    get_field(RECORD_HEADER, CONTROL_SET_UP, &set_up, handle);
    if (set_up == 0) {
        settings[0] = settings[1] = FIRST_DECIMAL_PLACES;
        return 0;
    }
    get_field(RECORD_HEADER, CONTROL_COST_DECIMALS, &settings[0], handle);
    get_field(RECORD_HEADER, CONTROL_AMOUNT_DECIMALS, &settings[1], handle);
    return 0;
}

}  // namespace kv
