/*
 * Converts one field of a record between its stored value and editable text. field_text fetches
 * the value through get_field and formats it by type; put_field_text parses and checks the text,
 * and calls put_field only once the text is accepted, so refused input does not reach the record.
 * Both choose their branch by effective_type, which sends fields of other types, or too short for
 * their type, to the raw_text and parse_raw pair. The record is the one behind `handle`, and each
 * formatter has a parser that must keep accepting what it prints.
 */
#include "sources/field_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/stored_numbers.h"
#include "base/value_text.h"
#include "files/result_text.h"
#include "records/field_access.h"

namespace kv {

namespace {

// Used both for printing and as the most decimals parse_decimal accepts, so an amount that is
// printed can be entered again.
constexpr int AMOUNT_DECIMALS = 4;
constexpr double F_LIMIT = 214748.3647;  // INT32_MAX ten-thousandths
constexpr int RAW_NUMBER_BYTES = 4;

// The type the field is handled as: a field too short for its type letter is raw bytes.
uint8_t effective_type(const FieldDescriptor& field) {
    const int width = stored_width(field.type_letter);
    // '?' matches no case label, so the field takes the default branch. A 'D' field shorter than
    // its stored width is shown as hex digits and not read as a double.
    return width > field.length ? uint8_t{'?'} : field.type_letter;
}

std::string decimal_text(double value) {
    // Large enough for any double: the biggest has 309 digits before the point, to which the sign,
    // the point and four decimals are added.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", AMOUNT_DECIMALS, value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // 1.5 is printed as "1.5000" and cut to "1.5"; 100 becomes "100." and then "100", as the point
    // stops the loop before the zeros of the whole part. A tiny negative value ends as "-0" and is
    // returned as "0".
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

// A whole number with an optional sign, within [low, high].
bool parse_whole(std::string_view text, long long low, long long high, long long* value,
                 std::string* error) {
    const std::string word(text);
    // The position is 1 only when exactly one sign is followed by something else. For "--5" or a
    // lone "-" it is not, so the sign is then refused as a non-digit.
    size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0;
    if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
        return refuse(error, "\"" + word + "\" is not a whole number");
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long number = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || number < low || number > high)
        return refuse(error, word + " is outside " + std::to_string(low) + ".." +
                                 std::to_string(high));
    *value = number;
    return true;
}

// A number with an optional sign and at most four decimals.
bool parse_decimal(std::string_view text, double* value, std::string* error) {
    const std::string word(text);
    const size_t start = word.find_first_not_of("+-") == 1 ? 1 : 0;
    const size_t point = word.find('.', start);
    const size_t whole_length = point == std::string::npos ? point : point - start;
    const std::string whole = word.substr(start, whole_length);
    const std::string fraction = point == std::string::npos ? "" : word.substr(point + 1);
    // Checked before strtod, which would also take exponents, "inf" and hex. "5." and ".5" pass, a
    // lone "." has no digits and fails, and in "1.2.3" the second point is left in the fraction
    // and fails.
    const bool digits_only = whole.find_first_not_of("0123456789") == std::string::npos &&
                             fraction.find_first_not_of("0123456789") == std::string::npos;
    if (!digits_only || whole.size() + fraction.size() == 0 || start == word.size())
        return refuse(error, "\"" + word + "\" is not a number");
    // Digits are counted as typed, so "1.50000" is refused although its value would fit.
    if (fraction.size() > AMOUNT_DECIMALS)
        return refuse(error, word + " has more than four decimals");
    *value = std::strtod(word.c_str(), nullptr);
    if (!std::isfinite(*value)) return refuse(error, word + " is too large");
    return true;
}

bool parse_date_text(std::string_view text, int32_t* day_number, std::string* error) {
    const std::string word(text);
    // Both forms mean no date and give day 0, which field_text shows as an empty text.
    if (word.empty() || word == "00/00/00") {
        *day_number = 0;
        return true;
    }
    const int32_t number = word.size() == 8 ? parse_date(word.c_str()) : 0;
    // A date that does not come back the same (a day the month lacks, a bad divider) is none.
    if (number <= 0 || word != date_text(number))
        return refuse(error, "\"" + word + "\" is not a date MM/DD/YY or MM.DD.YY");
    *day_number = number;
    return true;
}

// "Y" fields of up to four bytes: an unsigned number, most significant byte first.
bool small_number(const FieldDescriptor& field) {
    return field.type_letter == 'Y' && field.length <= RAW_NUMBER_BYTES;
}

std::string raw_text(const FieldDescriptor& field, const uint8_t* bytes) {
    const int length = field.length;
    if (small_number(field)) {
        uint64_t number = 0;
        // The bytes 0x01 0x02 give 1 * 256 + 2 = 258.
        for (int i = 0; i < length; ++i) number = number << 8 | bytes[i];
        return std::to_string(number);
    }
    if (field.type_letter == 'C') {
        const auto characters = reinterpret_cast<const char*>(bytes);
        // The length bounds the search, because a text that fills the field has no NUL. Trailing
        // blanks are kept, unlike in a 'T' field.
        return std::string(characters, strnlen(characters, static_cast<size_t>(length)));
    }
    static const char digits[] = "0123456789abcdef";
    std::string out = "0x";
    for (int i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool parse_raw(const FieldDescriptor& field, std::string_view text, std::vector<uint8_t>* bytes,
               std::string* error) {
    const int length = field.length;
    bytes->assign(static_cast<size_t>(length), 0);
    // Empty text clears the field: the bytes are already zero.
    if (text.empty()) return true;
    if (small_number(field)) {
        long long number = 0;
        // Two bytes give a limit of 65535. small_number allows at most four bytes, so the shift
        // stays well inside a long long.
        const long long high = (1LL << (8 * length)) - 1;
        if (!parse_whole(text, 0, high, &number, error)) return false;
        // Fills from the last byte backwards, the reverse of raw_text: 258 puts 2 in the last byte
        // and 1 before it.
        for (int i = length - 1; i >= 0; --i, number >>= 8)
            (*bytes)[i] = static_cast<uint8_t>(number);
        return true;
    }
    if (field.type_letter == 'C') {
        if (text.size() > static_cast<size_t>(length))
            return refuse(error, "longer than " + std::to_string(length) + " characters");
        // raw_text ends at the first NUL, so anything behind one would be lost when the field is
        // shown again.
        if (text.find('\0') != std::string_view::npos) return refuse(error, "holds a NUL byte");
        std::copy(text.begin(), text.end(), bytes->begin());
        return true;
    }
    const std::string word(text);
    // A field of 2 bytes needs exactly 6 characters, such as "0x01ff". With the digits checked
    // here, std::stoi below cannot throw.
    if (word.size() != 2 + 2 * static_cast<size_t>(length) || word.compare(0, 2, "0x") != 0 ||
        word.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return refuse(error, "\"" + word + "\" is not 0x and " + std::to_string(2 * length) +
                                 " hex digits");
    for (int i = 0; i < length; ++i)
        (*bytes)[i] = static_cast<uint8_t>(std::stoi(word.substr(2 + 2 * i, 2), nullptr, 16));
    return true;
}

template <typename T>
T fetched(int16_t handle, const FieldDescriptor& field) {
    // Starts at zero, so the value is defined even when nothing is written to it. T has to match
    // the field's type, as only its address is passed on.
    T value{};
    get_field(field.record_type, field.field_number, &value, handle);
    return value;
}

template <typename T>
bool store(int16_t handle, const FieldDescriptor& field, const T& value) {
    return put_field(field.record_type, field.field_number, &value, handle) == 0;
}

}  // namespace

std::string field_text(int16_t handle, const FieldDescriptor& field) {
    switch (effective_type(field)) {
    case 'T': {
        // The extra byte leaves room for a terminator when the text fills the whole field.
        std::vector<char> text(field.length + 1u, '\0');
        get_field(field.record_type, field.field_number, text.data(), handle);
        std::string out(text.data());  // a NUL-padded text ends at its first NUL
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    case 'I': return std::to_string(fetched<int16_t>(handle, field));
    case 'L': return std::to_string(fetched<int32_t>(handle, field));
    case 'J': {
        const int32_t day = fetched<int32_t>(handle, field);
        return day <= 0 ? "" : date_text(day);
    }
    case 'F':
    case 'D': return decimal_text(fetched<double>(handle, field));
    default: {
        std::vector<uint8_t> bytes(field.length);
        get_field(field.record_type, field.field_number, bytes.data(), handle);
        return raw_text(field, bytes.data());
    }
    }
}

bool put_field_text(int16_t handle, const FieldDescriptor& field, std::string_view text,
                    std::string* error) {
    // Both start at zero because an empty text skips the parser: clearing a number field stores 0.
    long long whole = 0;
    double number = 0;
    bool stored = false;
    switch (effective_type(field)) {
    case 'T': {
        if (text.size() > field.length)
            return refuse(error, "longer than " + std::to_string(field.length) + " characters");
        if (text.find('\0') != std::string_view::npos) return refuse(error, "holds a NUL byte");
        // A string_view need not end in a NUL, so the text is copied to get one for put_field.
        const std::string value(text);
        stored = put_field(field.record_type, field.field_number, value.c_str(), handle) == 0;
        break;
    }
    case 'I':
        if (!text.empty() && !parse_whole(text, INT16_MIN, INT16_MAX, &whole, error)) return false;
        // The range check has already limited the value, so the cast cannot change it.
        stored = store(handle, field, static_cast<int16_t>(whole));
        break;
    case 'L':
        if (!text.empty() && !parse_whole(text, INT32_MIN, INT32_MAX, &whole, error)) return false;
        stored = store(handle, field, static_cast<int32_t>(whole));
        break;
    case 'J': {
        int32_t day = 0;
        if (!parse_date_text(text, &day, error)) return false;
        stored = store(handle, field, day);
        break;
    }
    case 'F':
    case 'D':
        if (!text.empty() && !parse_decimal(text, &number, error)) return false;
        // Only 'F' has this limit; a 'D' amount may be any finite number.
        if (field.type_letter == 'F' && std::fabs(number) > F_LIMIT)
            return refuse(error, std::string(text) + " is outside -214748.3647..214748.3647");
        stored = store(handle, field, number);
        break;
    default: {
        std::vector<uint8_t> bytes;
        if (!parse_raw(field, text, &bytes, error)) return false;
        stored = put_field(field.record_type, field.field_number, bytes.data(), handle) == 0;
        break;
    }
    }
    // Reached only with text that was accepted, so a failure here comes from put_field and not
    // from the input.
    return stored || refuse(error, "the field is missing from the record layout");
}

}  // namespace kv
