#include "reports/customer_list.h"

namespace kv {

int16_t KVAR09() { return -1; }  // PLACEHOLDER

}  // namespace kv
