// The period labels of the statement messages list, padded exactly as their formats give them.
#include "reports/statement_message_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

struct LabelCase {
    int record;
    const char* label;
};

// Returning a std::string copies the label out of the local buffer and makes EXPECT_EQ compare
// text, trailing blanks included, not addresses.
std::string label_of(int record, const AgingLimits& limits) {
    char label[PERIOD_LABEL_BYTES];
    period_label(record, limits, label);
    return label;
}

TEST(PeriodLabel, SixPeriodsFromTheFourLimits) {
    const AgingLimits limits{{30, 60, 90, 120}};
    // Periods 2 to 4 start one day above the previous limit, so 30 gives 31. Records 0 and 7 lie
    // outside 1 to 6 and must still leave a terminated, empty string.
    const LabelCase cases[] = {
        {1, "Before  30       "}, {2, "31   to 60     "}, {3, "61   to 90     "},
        {4, "91   to 120    "},   {5, "Over    120     "}, {6, "Over Credit Limit"},
        {0, ""},                  {7, ""},
    };
    for (const LabelCase& c : cases) EXPECT_EQ(label_of(c.record, limits), c.label) << c.record;
}

TEST(PeriodLabel, LimitsWiderThanTheirColumnsPushTheTextOn) {
    const AgingLimits limits{{9999, 10000, 10001, 12000}};
    EXPECT_EQ(label_of(1, limits), "Before  9999     ");
    // The start is 9999 + 1. Each five-digit number takes one extra column, so the label grows
    // from 15 to 17 characters.
    EXPECT_EQ(label_of(2, limits), "10000 to 10000   ");
    EXPECT_EQ(label_of(5, limits), "Over    12000    ");
}

}  // namespace
}  // namespace kv
