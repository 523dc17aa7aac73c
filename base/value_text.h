// Conversions between stored values and their display texts, shared by field display, field
// entry and reports: floating texts, rounding of amounts, integer and amount fields with a sign
// column, and day numbers as dates.
#pragma once

#include <cstdint>

namespace kv {

enum FloatStyle : int { FLOAT_E = 0, FLOAT_F = 1, FLOAT_G = 2 };

// Bit 7 of a field's flags or decimals byte: no sign column.
constexpr uint8_t NO_SIGN_COLUMN = 0x80;

// Highest day number: 12.31.99 of the second hundred-year block.
constexpr int32_t LAST_DAY_NUMBER = 73049;

// One floating conversion into `destination` (at least 256 bytes), NUL-terminated. A text
// longer than 255 characters (style f of about 10^248 and more, or huge precisions) is cut there.
void float_text(double value, char* destination, int precision, int style);
// Rounds to `decimals` (0..6) with mode "N" (half away from zero), "U" (up) or truncation.
int16_t round_amount(double* value, int decimals, char mode);

// Field texts of `width` characters into `destination` (at least width + 1 bytes).
int16_t int_text(int16_t value, char* destination, int width, uint8_t flags);
int16_t long_text(int32_t value, char* destination, int width, uint8_t flags);
int16_t amount_text(double value, char* destination, int width, uint8_t decimals, char mode);

// "MM/DD/YY" (first block) or "MM.DD.YY" (second block) in a shared static area.
const char* date_text(int32_t day_number);
// Month from characters 1-2, day 4-5, year 7-8; "." as the third character = second block.
int32_t parse_date(const char* text);

}  // namespace kv
