/*
 * Provides ASCII-only case conversion, a blank test and a bounded number reader for texts, none of
 * which depends on the locale.
 */
#include "base/text.h"

#include <cstring>

namespace kv {

int upper_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

char* to_upper_text(char* text) {
    for (char* c = text; *c != '\0'; ++c)
        *c = static_cast<char>(upper_key(static_cast<unsigned char>(*c)));
    return text;
}

bool is_blank(const char* text) { return text[std::strspn(text, " ")] == '\0'; }

// Skips leading blanks, takes one optional sign and stops at the first non-digit or after `count`
// characters, so " 7" gives 7 and the text needs no NUL within `count`.
int digits_value(const char* text, int count) {
    int at = 0;
    while (at < count && text[at] == ' ')
        ++at;
    const bool negative = at < count && text[at] == '-';
    if (at < count && (text[at] == '-' || text[at] == '+'))
        ++at;
    int value = 0;
    // Long runs of digits saturate instead of overflowing.
    constexpr int SATURATED = 999999999;
    for (; at < count && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value >= SATURATED / 10 ? SATURATED : value * 10 + (text[at] - '0');
    return negative ? -value : value;
}

}  // namespace kv
