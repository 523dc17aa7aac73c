/*
 * Gives fixed answers for turning numbers and dates into screen text and back: the functions
 * returning an integer give -1, date_text gives an empty string, and float_text writes only a NUL,
 * so its destination needs at least one byte.
 */
#include "screen/value_text.h"

namespace kv {

void float_text(double, char* destination, int, int) { destination[0] = 0; }  // PLACEHOLDER
int16_t round_amount(double*, int, char) { return -1; }                          // PLACEHOLDER
int16_t int_text(int16_t, char*, int, uint8_t) { return -1; }                    // PLACEHOLDER
int16_t long_text(int32_t, char*, int, uint8_t) { return -1; }                   // PLACEHOLDER
int16_t amount_text(double, char*, int, uint8_t, char) { return -1; }            // PLACEHOLDER
const char* date_text(int32_t) { return ""; }                                    // PLACEHOLDER
int32_t parse_date(const char*) { return -1; }                                   // PLACEHOLDER

}  // namespace kv
