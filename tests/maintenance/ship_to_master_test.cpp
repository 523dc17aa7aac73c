// The ship-to codes check, which looks at the pairs from the first code on (unlike the customer's).
#include "maintenance/ship_to_master.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ShipToCodesUnique, FindsTheLaterCodeOfTheFirstEqualPairFromTheStart) {
    const struct {
        double codes[4];
        int16_t position;
    } cases[] = {
        {{3, 5, 3, 5}, 3},  // position 3 equals position 1 before 4 equals 2 is looked at
        {{4, 0, 0, 4}, 4},
        {{1, 1, 0, 0}, 2},
        {{2, 3, 3, 2}, 4},  // 1 and 4 come before 2 and 3
        {{0, 4, 0, 4}, 4},
        {{4, 0, 0, 0}, 0},
        {{0, 0, 0, 0}, 0},  // no code is never a repeat
        {{9, 8, 7, 6}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codes[0] << "," << c.codes[1] << "," << c.codes[2]
                                        << "," << c.codes[3]);
        EXPECT_EQ(ship_to_codes_unique(c.codes), c.position);
    }
}

}  // namespace
}  // namespace kv
