#include "base/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/format.h"

namespace kv {

namespace {

// ---- floating texts ----------------------------------------------------------------------

constexpr int FLOAT_TEXT_CAP = 255;  // characters; a longer text is cut here
constexpr int EXACT_DIGITS = 16;     // digits from the 17th on are written as "0"

struct TextWriter {
    char* destination;
    int length = 0;
};

bool writer_full(const TextWriter& w) { return w.length >= FLOAT_TEXT_CAP; }

void put(TextWriter& w, char c) {
    if (!writer_full(w)) w.destination[w.length++] = c;
}

void put_text(TextWriter& w, const char* text) {
    for (; *text; ++text) put(w, *text);
}

void put_zeros(TextWriter& w, int count) {
    for (int i = 0; i < count && !writer_full(w); ++i) put(w, '0');
}

// `count` digits of x (in [1, 10), or 0), the point before digit `point_before` when one follows.
void put_digits(TextWriter& w, double x, int count, int point_before) {
    for (int i = 0; i < count && !writer_full(w); ++i) {
        if (i == point_before) put(w, '.');
        int digit = 0;
        if (i < EXACT_DIGITS) {
            digit = static_cast<int>(x);
            if (digit < 0) digit = 0;
            if (digit > 9) digit = 9;
            x = (x - digit) * 10;
        }
        put(w, static_cast<char>('0' + digit));
    }
}

void put_exponent(TextWriter& w, int exponent) {
    put(w, 'e');
    put(w, exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) put(w, static_cast<char>('0' + magnitude / 100));
    put(w, static_cast<char>('0' + magnitude / 10 % 10));
    put(w, static_cast<char>('0' + magnitude % 10));
}

// 5 x 10^-places, correctly rounded.
double rounding_addend(int places) {
    double power = 1;
    for (int i = 0; i < places; ++i) power *= 10;
    return 5 / power;
}

// The fixed form. Below 1: "0", then the point and the leading zeros when anything follows
// them; else the point after exponent + 1 digits.
void put_fixed(TextWriter& w, double x, int exponent, int digits, int precision) {
    if (exponent >= 0) {
        put_digits(w, x, digits, exponent + 1);
        return;
    }
    const int zeros = digits <= 0 ? precision : -exponent - 1;
    put(w, '0');
    if (zeros > 0 || digits > 0) put(w, '.');
    put_zeros(w, zeros);
    put_digits(w, x, digits, -1);
}

}  // namespace

void float_text(double value, char* destination, int precision, int style) {
    TextWriter w{destination};
    // Values without digits get a word, rather than an endless scaling loop.
    if (std::isnan(value)) {
        put_text(w, "nan");
        destination[w.length] = 0;
        return;
    }
    double x = value;
    if (!(x >= 0)) {
        put(w, '-');
        x = -x;
    }
    if (std::isinf(x)) {
        put_text(w, "inf");
        destination[w.length] = 0;
        return;
    }

    int exponent = 0;
    if (x > 0) {
        while (x < 1) {
            x *= 10;
            --exponent;
        }
        while (x >= 10) {
            x /= 10;
            ++exponent;
        }
    }

    bool exponent_form = style == FLOAT_E;
    int digits = 0;
    if (style == FLOAT_E) {
        digits = precision + 1;
    } else if (style == FLOAT_F) {
        digits = exponent + precision + 1;
    } else {
        digits = precision;
        // At exponent == precision the fixed form would lack digits before the point.
        exponent_form = exponent < -4 || exponent >= precision;
    }

    if (digits >= 0) {
        const double sum = x + rounding_addend(digits < EXACT_DIGITS ? digits : EXACT_DIGITS);
        if (sum >= 10) {
            ++exponent;
            x = 1;
            if (!exponent_form) ++digits;
        } else {
            x = sum;
        }
    }

    if (exponent_form) {
        put_digits(w, x, digits, 1);
        put_exponent(w, exponent);
    } else {
        put_fixed(w, x, exponent, digits, precision);
    }
    destination[w.length] = 0;
}

namespace {

// ---- rounding of amounts -------------------------------------------------------------------

constexpr int ROUND_TEXT_DECIMALS = 6;

char rounding_addend_digit(char mode) {
    if (mode == 'N') return 5;
    if (mode == 'U') return 9;
    return 0;
}

// Adds `addend` to the digit at text[at] and moves any carry left, skipping the point; a blank
// counts as "0"; a "-" moves one place left and its place becomes "0". text[0] is a spare blank.
void add_with_carry(char* text, int at, int addend) {
    int carry = addend;
    while (carry != 0 && at >= 0) {
        if (text[at] == '.') {
            --at;
            continue;
        }
        if (text[at] == '-') {
            text[at - 1] = '-';  // text[0] is a blank, so a "-" never stands at 0
            text[at] = '0';
        }
        if (text[at] == ' ') text[at] = '0';
        int digit = text[at] - '0' + carry;
        carry = digit > 9 ? 1 : 0;
        if (digit > 9) digit -= 10;
        text[at] = static_cast<char>('0' + digit);
        --at;
    }
}

double read_decimal(const char* text) {
    while (*text == ' ') ++text;
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// The rounding as the text form defines it: the value written with "%30.6lf", the addend put
// on the first dropped decimal with its carries, the text cut after the kept decimals and read
// back. Used for amounts too large for the arithmetic below.
void round_by_text(double* value, int kept, char mode) {
    // One spare blank in front, so that a carry always finds a place.
    char text[1 + FLOAT_TEXT_CAP + 1];
    text[0] = ' ';
    format_to_buffer(text + 1, sizeof text - 1, "%30.6lf", *value);
    char* point = std::strchr(text, '.');
    if (!point) return;  // too large to carry decimals
    if (kept < ROUND_TEXT_DECIMALS) {
        const int dropped = static_cast<int>(point - text) + kept + 1;
        add_with_carry(text, dropped, rounding_addend_digit(mode));
        point[kept + 1] = 0;  // cut after the kept decimals
    }
    *value = read_decimal(text);
}

// Amounts below this are rounded in integer arithmetic on their count of millionths, which
// then has at most 15 digits and is exact, as the text's digits are.
constexpr double ARITHMETIC_LIMIT = 1e9;
constexpr int64_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr double MILLIONTHS = 1e6;

// |value| in millionths, rounded half up as its six-decimal text is. The exact product
// magnitude x 10^6 is p + error (fma), so the fraction of p alone decides, except at an exact
// half, where the sign of the error does.
int64_t millionths_of(double magnitude) {
    const double p = magnitude * MILLIONTHS;
    const double error = std::fma(magnitude, MILLIONTHS, -p);
    const double whole = std::floor(p);
    const double fraction = p - whole;
    const bool up = fraction > 0.5 || (fraction == 0.5 && error >= 0);
    return static_cast<int64_t>(whole) + (up ? 1 : 0);
}

// The text's digit arithmetic on the millionths: the addend at the first dropped decimal, then
// the decimals after the kept ones cut off. A negative value keeps its sign, also as -0.
double round_in_arithmetic(double value, int kept, char mode) {
    int64_t units = millionths_of(std::fabs(value));
    int places = ROUND_TEXT_DECIMALS;
    if (kept < ROUND_TEXT_DECIMALS) {
        const int64_t dropped = POWERS_OF_TEN[ROUND_TEXT_DECIMALS - kept];
        units = (units + rounding_addend_digit(mode) * (dropped / 10)) / dropped;
        places = kept;
    }
    // An exact integer over an exact power of ten: the nearest double, as reading the text is.
    const double magnitude =
        static_cast<double>(units) / static_cast<double>(POWERS_OF_TEN[places]);
    return value < 0 ? -magnitude : magnitude;
}

}  // namespace

int16_t round_amount(double* value, int decimals, char mode) {
    if (!value) return 0;
    const int kept = decimals & 15;
    if (std::fabs(*value) < ARITHMETIC_LIMIT) {
        *value = round_in_arithmetic(*value, kept, mode);
    } else {
        round_by_text(value, kept, mode);
    }
    return 0;
}

namespace {

// ---- field texts ---------------------------------------------------------------------------

// Integer field text; `value` is a 16- or 32-bit value. The magnitude is written unsigned, so
// that the most negative value of either size has its text too.
int16_t integer_field_text(int64_t value, char* destination, int width, uint8_t flags) {
    if (width < 0) width = 0;
    const size_t size = static_cast<size_t>(width) + 1;
    if (flags & NO_SIGN_COLUMN) {
        format_to_buffer(destination, size, "%*.*ld", width, width, value);
        return 0;
    }
    const int digits = width - 1;
    const int64_t magnitude = value < 0 ? -value : value;
    format_to_buffer(destination, size, "%*.*lu%c", digits, digits, magnitude,
                     value < 0 ? '-' : ' ');
    return 0;
}

}  // namespace

int16_t int_text(int16_t value, char* destination, int width, uint8_t flags) {
    return integer_field_text(value, destination, width, flags);
}

int16_t long_text(int32_t value, char* destination, int width, uint8_t flags) {
    return integer_field_text(value, destination, width, flags);
}

int16_t amount_text(double value, char* destination, int width, uint8_t decimals, char mode) {
    if (width < 0) width = 0;
    const size_t size = static_cast<size_t>(width) + 1;
    const int places = decimals & ~NO_SIGN_COLUMN;
    round_amount(&value, places, mode);
    if (decimals & NO_SIGN_COLUMN) {
        format_to_buffer(destination, size, "%*.*lf", width, places, value);
        return 0;
    }
    char sign = ' ';
    if (value < 0) {
        value = -value;
        round_amount(&value, places, mode);
        sign = '-';
    }
    format_to_buffer(destination, size, "%*.*lf%c", width - 1, places, value, sign);
    return 0;
}

namespace {

// ---- dates ---------------------------------------------------------------------------------

constexpr int32_t BLOCK_DAYS = 36525;  // days of the first hundred-year block
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Year 00 is a leap year in the first block only.
bool leap_year(int year, bool second_block) {
    return year % 4 == 0 && !(second_block && year == 0);
}

int year_days(int year, bool second_block) { return leap_year(year, second_block) ? 366 : 365; }

int32_t days_before_year(int year, bool second_block) {
    int leap_years = (year + 3) / 4;  // years 0, 4, ... below `year`
    if (second_block && year > 0) --leap_years;
    return 365 * year + leap_years;
}

int two_digits(const char* text) {
    int value = 0;
    int i = 0;
    while (i < 2 && text[i] == ' ') ++i;
    for (; i < 2 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

const char* date_text(int32_t day_number) {
    static char text[9];
    if (day_number <= 0) {
        std::memcpy(text, "00/00/00", sizeof text);
        return text;
    }
    if (day_number > LAST_DAY_NUMBER) day_number = LAST_DAY_NUMBER;
    const bool second_block = day_number > BLOCK_DAYS;
    int32_t day = second_block ? day_number - BLOCK_DAYS : day_number;
    int year = 0;
    while (day > year_days(year, second_block)) day -= year_days(year++, second_block);
    int month = 0;
    for (; month < 11; ++month) {
        const int length = MONTH_DAYS[month] + (month == 1 && leap_year(year, second_block));
        if (day <= length) break;
        day -= length;
    }
    const char separator = second_block ? '.' : '/';
    format_to_buffer(text, "%02d%c%02d%c%02d", month + 1, separator, static_cast<int>(day),
                     separator, year);
    return text;
}

int32_t parse_date(const char* text) {
    // Month, day and year are read from fixed places; a short text or a month outside 1 to 12
    // has no day number.
    if (!text || strnlen(text, 8) < 8) return 0;
    const int month = two_digits(text);
    const int day = two_digits(text + 3);
    const int year = two_digits(text + 6);
    if (month < 1 || month > 12) return 0;
    const bool second_block = text[2] == '.';
    int32_t number = days_before_year(year, second_block) + DAYS_BEFORE_MONTH[month - 1] + day;
    if (month > 2 && leap_year(year, second_block)) ++number;
    return second_block ? number + BLOCK_DAYS : number;
}

}  // namespace kv
