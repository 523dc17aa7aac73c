#include "maintenance/statement_messages.h"

namespace kv {

void aging_period_values(const AgingLimits& limits, double (&values)[AGING_PERIOD_VALUES]) {
    const int16_t* days = limits.days;
    values[0] = days[0];
    for (int range = 0; range < AGING_LIMITS - 1; ++range) {
        values[1 + 2 * range] = days[range];
        values[2 + 2 * range] = days[range + 1] - 1;
    }
    values[AGING_PERIOD_VALUES - 1] = days[AGING_LIMITS - 1];
}

}  // namespace kv
