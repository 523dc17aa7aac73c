// Look-up lists.
#include "screen/look_up.h"

namespace kv {

int16_t pick_list(uint8_t* field_record, char* text, int16_t mode) {
    (void)field_record;
    (void)text;
    (void)mode;
    return 45;  // PLACEHOLDER
}

int32_t& look_up_result() {
    static int32_t result = 0;
    return result;
}

}  // namespace kv
