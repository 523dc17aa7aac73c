// The margins of the department list: each pair's difference and its percentage of the first
// amount.
#include "reports/department_list.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(DepartmentMargins, DifferencesAndPercentagesOfEachPairZeroForAFirstAmountOfZero) {
    // Sales, cost and returns of the period, the year and last year.
    const double amounts[9] = {200, 150, 5, 0, 12.5, 7, 3, 1, 9};
    const Margins margins = work_out_margins(amounts, 2);
    EXPECT_DOUBLE_EQ(margins.difference[0], 50);
    EXPECT_DOUBLE_EQ(margins.percentage[0], 25);
    EXPECT_DOUBLE_EQ(margins.difference[1], -12.5);
    EXPECT_DOUBLE_EQ(margins.percentage[1], 0);  // no sales: no percentage
    EXPECT_DOUBLE_EQ(margins.difference[2], 2);
    EXPECT_DOUBLE_EQ(margins.percentage[2], 66.6667);  // rounded to 4 decimals
}

TEST(DepartmentMargins, TheDifferenceIsRoundedToItsDecimals) {
    const double amounts[9] = {10.456, 0.001, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(work_out_margins(amounts, 2).difference[0], 10.46);
    EXPECT_DOUBLE_EQ(work_out_margins(amounts, 0).difference[0], 10);
    // The percentage is of the rounded difference.
    EXPECT_DOUBLE_EQ(work_out_margins(amounts, 2).percentage[0], 100.0383);
}

}  // namespace
}  // namespace kv
