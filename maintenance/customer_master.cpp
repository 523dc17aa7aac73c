#include "maintenance/customer_master.h"

namespace kv {

int16_t KVAR01() { return -1; }  // PLACEHOLDER

int16_t codes_unique() { return -1; }  // PLACEHOLDER

}  // namespace kv
