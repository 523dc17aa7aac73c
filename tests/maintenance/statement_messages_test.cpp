// The aging periods that the statement message maintenance shows beside the message number.
#include "maintenance/statement_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

struct PeriodCase {
    AgingLimits limits;
    std::vector<double> shown;  // variables 2 to 9 of group 2
};

TEST(AgingPeriodValues, FirstLimitRangesUpToTheDayBeforeTheNextAndLastLimit) {
    const PeriodCase cases[] = {
        {{{30, 60, 90, 120}}, {30, 30, 59, 60, 89, 90, 119, 120}},
        {{{10, 45, 46, 365}}, {10, 10, 44, 45, 45, 46, 364, 365}},
    };
    for (const PeriodCase& c : cases) {
        double values[AGING_PERIOD_VALUES] = {};
        aging_period_values(c.limits, values);
        EXPECT_EQ(std::vector<double>(std::begin(values), std::end(values)), c.shown)
            << "limits " << c.limits.days[0] << " " << c.limits.days[3];
    }
}

}  // namespace
}  // namespace kv
