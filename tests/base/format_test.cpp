/*
 * Checks the formatter by comparing whole output texts, first through a table of formats and then
 * through tests of the count, of absent or wrongly typed arguments and of the length limits. The
 * formatter hands over one character at a time with a state pointer, and the tests collect these
 * in a string. The buffer tests instead fill an array with "#" first, so that a write past the
 * given size shows. No test leaves state for another, so their order is free.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>


namespace kv {
namespace {

struct FormatCase {
    const char* format;
    std::vector<FmtArg> args;
    std::string expected;
};

// The lambda captures nothing, so the string reaches it through the state pointer. The returned
// count is dropped here; the counting test calls format_text itself.
std::string formatted(const char* format, const std::vector<FmtArg>& args) {
    std::string out;
    format_text([](void* state, char c) { static_cast<std::string*>(state)->push_back(c); }, &out,
                format, args);
    return out;
}

TEST(FormatText, ConversionsFlagsWidthsAndPrecisions) {
    // Longer than the 255 characters a plain %s lets through, so the table can show that an
    // explicit precision of 300 lifts that limit.
    const std::string long_text(300, 'q');
    // Some results differ from printf. Zeros go before the sign, so -42 in width 5 is "00-42". In
    // "%0-5d" the "-" comes too late to be a flag and prints itself, leaving "5d" as plain text.
    // Without "l" only 16 bits count: 70000 - 65536 = 4464. Halves round up, 0.25 to "0.3", and
    // the last case expects zeros after 16 significant digits.
    const std::vector<FormatCase> cases = {
        // The system's own formats.
        {"%*r", {5, '-'}, "-----"},
        {"%48r%c%4r", {' ', '|', ' '}, std::string(48, ' ') + "|    "},
        {"\r%70r\r", {' '}, "\r" + std::string(70, ' ') + "\r"},
        {"%-25.25s", {"Northwind Supply Company of Ohio"}, "Northwind Supply Company "},
        {"%-25.25s", {"Acme"}, "Acme                     "},
        {"%02d", {7}, "07"},
        {"%s%4s%2sFR.DAT", {"/d/", "KVAR", "01"}, "/d/KVAR01FR.DAT"},
        // Repeat: right-justified whatever the flags, nothing for widths of 0 or less.
        {"%5r", {'*'}, "*****"},
        {"%-5r", {'*'}, "*****"},
        {"%05r", {'*'}, "*****"},
        {"%0r", {'*'}, ""},
        {"%*r|", {-3, '*'}, "|"},
        {"%3R", {'='}, "==="},
        // Precision cuts texts, numbers included, and never adds zeros.
        {"%.3s", {"abcdef"}, "abc"},
        {"%-6.3s|", {"abcdef"}, "abc   |"},
        {"%6s", {"abcdefgh"}, "abcdefgh"},
        {"%.*s", {2, "abcdef"}, "ab"},
        {"%.2d", {12345}, "12"},
        {"%5.5d", {42}, "   42"},
        {"%.0d|", {42}, "|"},
        {"%s", {long_text.c_str()}, long_text.substr(0, 255)},
        {"%.300s", {long_text.c_str()}, long_text},
        // Flags: "-" then "0" only; the zero pad goes in front of a sign; "-" pads with blanks.
        {"%05d", {-42}, "00-42"},
        {"%-05d|", {42}, "42   |"},
        {"%0-5d", {42}, "-5d"},
        {"%*d|%-*d|", {4, 1, 3, 2}, "   1|2  |"},
        // Integer sizes: 16 bits unless "l".
        {"%x", {255}, "ff"},
        {"%lx", {65536}, "10000"},
        {"%x", {65536}, "0"},
        {"%u", {0xFFFF}, "65535"},
        {"%d", {0xFFFF}, "-1"},
        {"%d", {70000}, "4464"},
        {"%ld", {70000}, "70000"},
        {"%ld", {-2147483647 - 1}, "-2147483648"},
        {"%lu", {0xFFFFFFFFu}, "4294967295"},
        {"%o", {8}, "10"},
        {"%lo", {-1}, "37777777777"},
        {"%3c|%-3c|", {'A', 'B'}, "  A|B  |"},
        // Anything else prints itself, padded like a text.
        {"100%%", {}, "100%"},
        {"%X", {}, "X"},
        {"%3X", {}, "  X"},
        {"abc%", {}, "abc"},
        {"abc%-0", {}, "abc"},
        // Floating conversions: precision is the digit count and never cuts.
        {"%.1f", {0.25}, "0.3"},
        {"%.1f", {0.24}, "0.2"},
        {"%.2f", {0.0001}, "0.00"},
        {"%.2f", {0.005}, "0.01"},
        {"%.0f", {2.5}, "3"},
        {"%.0f", {0.5}, "1"},
        {"%.0f", {0.4}, "0"},
        {"%.1f", {9.96}, "10.0"},
        {"%f", {0.0}, "0.000000"},
        {"%f", {-1.5}, "-1.500000"},
        {"%.2lf", {-0.004}, "-0.00"},
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%-8.2f|", {3.14159}, "3.14    |"},
        {"%.1f", {0.03}, "0.0"},
        {"%.3f", {0.0123}, "0.012"},
        {"%e", {15.0}, "1.500000e+01"},
        {"%e", {0.0}, "0.000000e+00"},
        {"%e", {1e-5}, "1.000000e-05"},
        {"%e", {1e100}, "1.000000e+100"},
        {"%.1e", {9.96}, "1.0e+01"},
        {"%.0e", {3.0}, "3e+00"},
        {"%g", {1.5e10}, "1.50000e+10"},
        {"%g", {15.0}, "15.0000"},
        {"%g", {0.0001}, "0.000100000"},
        {"%g", {0.00001}, "1.00000e-05"},
        {"%g", {123456.0}, "123456"},
        {"%g", {1234567.0}, "1.23457e+06"},
        {"%g", {0.0}, "0.00000"},
        {"%.20e", {9.31322574615478515625e-10}, "9.31322574615478500000e-10"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatted(c.format, c.args), c.expected) << "format \"" << c.format << "\"";
    }
}

TEST(FormatText, CountsEveryCharacterSentPadsIncluded) {
    std::string out;
    auto sink = [](void* state, char c) { static_cast<std::string*>(state)->push_back(c); };
    const std::vector<FmtArg> args = {'*', "abcdef", 7};
    // The count is 16: two brackets, 5 repeated stars, "abc" padded to 6, and 3 for "007".
    EXPECT_EQ(format_text(sink, &out, "<%5r%-6.3s%03d>", args), 16);
    EXPECT_EQ(out, "<*****abc   007>");
}

TEST(FormatText, MissingOrMismatchedArgumentsGiveEmptyTextOrZero) {
    EXPECT_EQ(formatted("[%d|%s|%f|%ld|%c|%x|%*d]", {}), "[0||0.000000|0||0|0]");
    // A mismatched argument is still used up: if "text" stayed for the %s after failing %d, it
    // would appear in the output. The integer 2 is not converted for %e either.
    EXPECT_EQ(formatted("[%d|%s|%f|%e]", {"text", 5, "x", 2}),
              "[0||0.000000|0.000000e+00]");
    EXPECT_EQ(formatted("[%s|%s]", {"one"}), "[one|]");
    const char* none = nullptr;
    EXPECT_EQ(formatted("[%s]", {none}), "[]");
}

TEST(FormatText, FloatingTextsStayWithinTheirArea) {
    const std::string huge = formatted("%f", {1e300});
    // 1e300 has 301 digits before the point, so the text is cut at 255. This one is an ASSERT
    // because the substr(16) below throws on a text shorter than 16.
    ASSERT_EQ(huge.size(), 255u);
    EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(huge.substr(16), std::string(255 - 16, '0'));

    const double inf = std::numeric_limits<double>::infinity();
    const std::string long_fraction = formatted("%.32767f", {1.0});
    // The limit covers the whole text: "1." takes 2 of the 255 characters and leaves 253 zeros.
    EXPECT_EQ(long_fraction, "1." + std::string(253, '0'));

    EXPECT_EQ(formatted("%f|%f|%e", {inf, -inf, std::numeric_limits<double>::quiet_NaN()}), "inf|-inf|nan");
}

TEST(FormatToBuffer, CutsAtTheBufferAndAlwaysTerminates) {
    char area[16];
    std::memset(area, '#', sizeof area);
    // A size of 6 holds 5 characters and the NUL, and the result counts the characters stored, not
    // the 11 of the full text. area[6] is the first byte that must stay untouched.
    EXPECT_EQ(format_to_buffer(area, 6, "%s-%d", "abcdefgh", 42), 5);
    EXPECT_STREQ(area, "abcde");
    EXPECT_EQ(area[6], '#');

    EXPECT_EQ(format_to_buffer(area, 1, "%s", "abc"), 0);
    EXPECT_STREQ(area, "");

    char exact[8];
    // Without a size argument the array's own size is the limit: 7 characters and the NUL fill all
    // 8 bytes, with nothing cut.
    EXPECT_EQ(format_to_buffer(exact, "%s", "1234567"), 7);
    EXPECT_STREQ(exact, "1234567");

    std::memset(area, '#', sizeof area);
    // Padding is cut like text: of 80 blanks, 3 fit before the NUL.
    EXPECT_EQ(format_to_buffer(area, 4, "%80r", ' '), 3);
    EXPECT_STREQ(area, "   ");
    EXPECT_EQ(area[4], '#');
}

}  // namespace
}  // namespace kv
