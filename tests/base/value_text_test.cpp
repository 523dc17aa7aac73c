#include "base/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace kv {
namespace {

TEST(RoundAmount, ModesDecimalsAndCarries) {
    struct Case {
        double value;
        int decimals;
        char mode;
        double expected;
    };
    const Case cases[] = {
        {2.345, 2, 'N', 2.35},   {2.345, 2, 'U', 2.35},    {2.345, 2, 'T', 2.34},
        {2.341, 2, 'U', 2.35},   {2.3409, 2, 'U', 2.34},   {-2.345, 2, 'N', -2.35},
        {-2.341, 2, 'U', -2.35}, {-2.349, 2, 'X', -2.34},  {9.995, 2, 'N', 10.0},
        {-9.995, 2, 'N', -10.0}, {99.5, 0, 'N', 100.0},    {0.5, 0, 'N', 1.0},
        {0.4, 0, 'N', 0.0},      {123.456789, 4, 'N', 123.4568},
        {1.2345678, 6, 'U', 1.234568},  // nothing beyond six decimals to look at
        {2.345, 18, 'N', 2.35},         // decimals are taken modulo 16
        {2.345, 9, 'N', 2.345},         // outside the range: only the six-decimal text
        {0.0078125, 6, 'N', 0.007813},  // an exact half of a millionth goes up
        {999999999.995, 2, 'N', 1000000000.0},
        {-999999999.5, 0, 'U', -1000000000.0},
        {4294967295.125, 2, 'N', 4294967295.13},
        {12345678901.25, 1, 'N', 12345678901.3},
        {-98765432109.875, 2, 'T', -98765432109.87},
        {1e22, 2, 'N', 1e22},
        {1e300, 2, 'N', 1e300},         // too large for decimals: unchanged
    };
    for (const Case& c : cases) {
        double value = c.value;
        EXPECT_EQ(round_amount(&value, c.decimals, c.mode), 0);
        EXPECT_DOUBLE_EQ(value, c.expected)
            << c.value << " to " << c.decimals << " with '" << c.mode << "'";
    }
}

// What rounding an amount of `units` / 10^`places` (places 0..6) to `kept` decimals gives, in
// whole numbers: only the first dropped digit counts (mode "N": 5 and up goes away from zero;
// "U": any but 0; other modes cut), and the result is the nearest double to the decimal kept.
double rounded_by_model(int64_t units, int places, int kept, char mode) {
    int64_t magnitude = units < 0 ? -units : units;
    int shown = places;
    if (kept < places) {
        int64_t scale = 1;
        for (int i = kept; i < places; ++i) scale *= 10;
        const int64_t first_dropped = magnitude / (scale / 10) % 10;
        magnitude /= scale;
        if ((mode == 'N' && first_dropped >= 5) || (mode == 'U' && first_dropped > 0)) ++magnitude;
        shown = kept;
    }
    double divisor = 1;
    for (int i = 0; i < shown; ++i) divisor *= 10;
    const double result = static_cast<double>(magnitude) / divisor;
    return units < 0 ? -result : result;
}

// Amounts of up to six decimals below a thousand million, at every decimals setting and in
// every mode, come out exactly as the decimal digits say (halves included), with the sign of a
// negative value kept even when it rounds to zero.
TEST(RoundAmount, DecimalAmountsRoundAsTheirDigitsSay) {
    std::mt19937_64 random(16);
    const char modes[] = {'N', 'U', 'T'};
    for (int trial = 0; trial < 20000; ++trial) {
        const int places = static_cast<int>(random() % 7);
        int64_t limit = 1000000000;
        for (int i = 0; i < places; ++i) limit *= 10;
        int64_t units = static_cast<int64_t>(random() % static_cast<uint64_t>(limit));
        if (trial % 4 == 0) units = units / 10 * 10 + 5;  // a half in the last place
        if (trial % 3 == 0) units = -units;
        double divisor = 1;
        for (int i = 0; i < places; ++i) divisor *= 10;
        const double amount = static_cast<double>(units) / divisor;
        for (int kept = 0; kept <= 7; ++kept) {
            for (char mode : modes) {
                double value = amount;
                round_amount(&value, kept, mode);
                const double expected = rounded_by_model(units, places, kept, mode);
                ASSERT_EQ(value, expected) << units << "e-" << places << " to " << kept
                                           << " with '" << mode << "'";
                ASSERT_EQ(std::signbit(value), std::signbit(expected)) << units << "e-" << places;
            }
        }
    }
}

// Field texts are checked with a guard byte behind the field.
template <class Writer>
std::string field(Writer write, int width) {
    char area[64];
    std::memset(area, '#', sizeof area);
    write(area);
    EXPECT_EQ(area[width + 1], '#') << "written past the field";
    return area;
}

TEST(FieldTexts, IntegersWithAndWithoutSignColumn) {
    struct Case {
        int32_t value;
        int width;
        uint8_t flags;
        const char* expected_int;   // int_text, when the value has 16 bits
        const char* expected_long;  // long_text
    };
    const Case cases[] = {
        {-5, 4, 0, "  5-", "  5-"},
        {5, 4, 0, "  5 ", "  5 "},
        {12345, 4, 0, "123 ", "123 "},
        {0, 3, 0, " 0 ", " 0 "},
        {-32768, 6, 0, "32768-", "32768-"},
        {-32768, 4, 0, "327-", "327-"},
        {-5, 4, NO_SIGN_COLUMN, "  -5", "  -5"},
        {12345, 3, NO_SIGN_COLUMN, "123", "123"},
        {-32768, 6, NO_SIGN_COLUMN, "-32768", "-32768"},
        {7, 1, 0, " ", " "},
        {-7, 1, 0, "-", "-"},
        {123456, 8, 0, nullptr, " 123456 "},
        {-70000, 7, NO_SIGN_COLUMN, nullptr, " -70000"},
        {-2147483647 - 1, 11, 0, nullptr, "2147483648-"},
        {-2147483647 - 1, 11, NO_SIGN_COLUMN, nullptr, "-2147483648"},
    };
    for (const Case& c : cases) {
        if (c.expected_int) {
            EXPECT_EQ(field([&](char* d) {
                          EXPECT_EQ(int_text(static_cast<int16_t>(c.value), d, c.width, c.flags), 0);
                      }, c.width),
                      c.expected_int)
                << "int_text " << c.value << " width " << c.width;
        }
        EXPECT_EQ(field([&](char* d) {
                      EXPECT_EQ(long_text(c.value, d, c.width, c.flags), 0);
                  }, c.width),
                  c.expected_long)
            << "long_text " << c.value << " width " << c.width;
    }
}

TEST(FieldTexts, AmountsRoundedWithSignColumn) {
    struct Case {
        double value;
        int width;
        uint8_t decimals;
        char mode;
        const char* expected;
    };
    const Case cases[] = {
        {12.345, 8, 2, 'N', "  12.35 "},
        {-12.345, 8, 2, 'N', "  12.35-"},
        {-12.345, 8, 2, 'T', "  12.34-"},
        {12.345, 8, NO_SIGN_COLUMN | 2, 'N', "   12.35"},
        {-12.345, 8, NO_SIGN_COLUMN | 2, 'N', "  -12.35"},
        {0.0, 6, 2, 'N', " 0.00 "},
        {1234.5, 6, 0, 'N', " 1235 "},
        {-0.004, 6, 2, 'N', " 0.00 "},  // rounds to zero: no sign
        {-0.006, 6, 2, 'N', " 0.01-"},
        {123456.78, 6, 2, 'N', "123456"},  // cut to the field
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field([&](char* d) {
                      EXPECT_EQ(amount_text(c.value, d, c.width, c.decimals, c.mode), 0);
                  }, c.width),
                  c.expected)
            << c.value << " width " << c.width;
    }
}

TEST(Dates, DayNumbersAndTextsOfBothBlocks) {
    struct Case {
        int32_t day;
        const char* text;
    };
    const Case cases[] = {
        {1, "01/01/00"},     {60, "02/29/00"},    {61, "03/01/00"},     {366, "12/31/00"},
        {367, "01/01/01"},   {1461, "12/31/03"},  {1462, "01/01/04"},   {1521, "02/29/04"},
        {36525, "12/31/99"}, {36526, "01.01.00"}, {36585, "03.01.00"},  {36890, "12.31.00"},
        {36891, "01.01.01"}, {73049, "12.31.99"}, {2377, "07/04/06"},   {38536, "07.04.05"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(date_text(c.day), c.text) << c.day;
        EXPECT_EQ(parse_date(c.text), c.day) << c.text;
    }
    EXPECT_STREQ(date_text(0), "00/00/00");
    EXPECT_STREQ(date_text(-12), "00/00/00");
    EXPECT_STREQ(date_text(80000), "12.31.99");

    EXPECT_EQ(parse_date("02.29.00"), 36585);  // no such day: the day after
    EXPECT_EQ(parse_date(" 3/ 1/00"), 61);     // blank-led numbers
    EXPECT_EQ(parse_date("13/01/00"), 0);      // month outside 1 to 12
    EXPECT_EQ(parse_date("00/00/00"), 0);
    EXPECT_EQ(parse_date("01/01"), 0);         // too short to hold a year
}

TEST(Dates, EveryDayNumberSurvivesTheRoundTrip) {
    int32_t mismatches = 0;
    for (int32_t day = 1; day <= LAST_DAY_NUMBER; ++day) {
        if (parse_date(date_text(day)) != day && ++mismatches <= 5) {
            ADD_FAILURE() << day << " shown as " << date_text(day) << " reads back as "
                          << parse_date(date_text(day));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace kv
