/*
 * Turns a format and its typed arguments into characters, passed one at a time to a sink.
 * format_text copies plain characters and, at each "%", has read_conversion parse the directive
 * and send_conversion build and pad its text; both draw on one ArgCursor, so the order of reading
 * decides which argument goes where. format_to_buffer_args runs the same engine with a sink that
 * fills a bounded buffer.
 */
#include "base/format.h"

#include <cstring>

#include "base/value_text.h"

namespace kv {

namespace {

constexpr int NO_PRECISION = -1;
constexpr int TEXT_CAP = FORMAT_TEXT_CAP;
constexpr int WIDTH_LIMIT = 0x7FFF;  // written widths and precisions saturate here

// One conversion as read after "%".
struct Conversion {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = NO_PRECISION;
    bool is_long = false;
    char letter = 0;
};

// The arguments behind the format, consumed left to right. A missing argument, or one of
// another kind than the conversion wants, reads as 0 or as an empty text.
struct ArgCursor {
    FmtArgs args;
    size_t next = 0;
};

// Returns null once the list is used up. An argument of the wrong kind is still consumed, so the
// later conversions keep their places.
const FmtArg* take_arg(ArgCursor& cursor) {
    return cursor.next < cursor.args.size() ? &cursor.args[cursor.next++] : nullptr;
}

int64_t take_integer(ArgCursor& cursor) {
    const FmtArg* arg = take_arg(cursor);
    return arg && arg->kind == FmtArg::Kind::integer ? arg->i : 0;
}

// `*`, `%c` and `%r` take a 16-bit value.
int16_t take_short(ArgCursor& cursor) { return static_cast<int16_t>(take_integer(cursor)); }

double take_floating(ArgCursor& cursor) {
    const FmtArg* arg = take_arg(cursor);
    return arg && arg->kind == FmtArg::Kind::floating ? arg->f : 0.0;
}

const char* take_text(ArgCursor& cursor) {
    const FmtArg* arg = take_arg(cursor);
    return arg && arg->kind == FmtArg::Kind::text && arg->s ? arg->s : "";
}

// Decimal digits or `*`; `p` is left on the first character after them.
int read_count(const char*& p, ArgCursor& cursor, int if_absent) {
    if (*p == '*') {
        ++p;
        return take_short(cursor);
    }
    // An absent count consumes nothing. After a "." the caller passes 0 as well, so "%.s" produces
    // an empty text.
    if (*p < '0' || *p > '9') return if_absent;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping at each digit keeps the next multiplication by ten far from int overflow,
        // however long the run of digits.
        if (value > WIDTH_LIMIT) value = WIDTH_LIMIT;
    }
    return value;
}

// Parts are accepted in one order only: "-", "0", width, "." with precision, "l", letter. Each "*"
// takes its argument here, before the value is taken, so "%*.*lf" expects width, precision, value.
// `p` stays on the letter, which may be the closing NUL.
Conversion read_conversion(const char*& p, ArgCursor& cursor) {
    Conversion conversion;
    if (*p == '-') {
        conversion.left = true;
        ++p;
    }
    if (*p == '0') {
        conversion.zero = true;
        ++p;
    }
    conversion.width = read_count(p, cursor, 0);
    if (*p == '.') {
        ++p;
        conversion.precision = read_count(p, cursor, 0);
        // A negative "*" precision counts as none given. This also keeps the later cast of the
        // limit to size_t from turning it into a huge length.
        if (conversion.precision < 0) conversion.precision = NO_PRECISION;
    }
    if (*p == 'l') {
        conversion.is_long = true;
        ++p;
    }
    conversion.letter = *p;
    return conversion;
}

// Writes the digits of `value` backwards, ending just before `end`; returns the first.
char* unsigned_digits(uint32_t value, unsigned base, char* end) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    // The test comes last so that 0 still yields one digit.
    do {
        *--end = DIGITS[value % base];
        value /= base;
    } while (value != 0);
    return end;
}

// The text of an integer conversion in `area` (14 characters); returns its first character.
char* integer_text(const Conversion& conversion, ArgCursor& cursor, char (&area)[14]) {
    const int64_t raw = take_integer(cursor);
    // The longest results, eleven octal digits or "-2147483648", fit in front of the NUL with room
    // to spare.
    char* end = area + sizeof area - 1;
    *end = 0;
    if (conversion.letter == 'd') {
        // Without "l" only the low 16 bits count: 40000 prints as -25536 under "%d", and -1 as
        // 65535 under "%u". Larger values need "%ld" or "%lu".
        const int32_t value = conversion.is_long ? static_cast<int32_t>(raw)
                                                 : static_cast<int16_t>(raw);
        // Negating in unsigned arithmetic gives -2147483648 its magnitude, where negating the
        // int32_t would overflow.
        const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value)
                                             : static_cast<uint32_t>(value);
        char* first = unsigned_digits(magnitude, 10, end);
        if (value < 0) *--first = '-';
        return first;
    }
    const uint32_t value = conversion.is_long ? static_cast<uint32_t>(raw)
                                              : static_cast<uint16_t>(raw);
    const unsigned base = conversion.letter == 'o' ? 8 : conversion.letter == 'x' ? 16 : 10;
    return unsigned_digits(value, base, end);
}

int send_repeated(Sink sink, void* state, char c, int count) {
    int sent = 0;
    // A zero or negative count sends nothing, so callers pass width minus length without checking
    // it.
    for (; sent < count; ++sent) sink(state, c);
    return sent;
}

// Sends `text` (already cut to `length`) within the conversion's width.
int send_field(Sink sink, void* state, const char* text, int length, int width, bool left,
               char pad) {
    int sent = 0;
    // Padding goes in front of the whole text, sign included: -12 under "%05d" becomes "00-12". On
    // the right, the padding is blanks even when "0" was given.
    if (!left) sent += send_repeated(sink, state, pad, width - length);
    for (int i = 0; i < length; ++i) sink(state, text[i]);
    sent += length;
    if (left) sent += send_repeated(sink, state, ' ', width - length);
    return sent;
}

// Builds and sends one conversion; returns the characters sent.
int send_conversion(Sink sink, void* state, const Conversion& conversion, ArgCursor& cursor) {
    char integer_area[14];
    char float_area[TEXT_CAP + 1];
    const char* text = "";
    bool cut_by_precision = true;
    char single[2] = {};

    switch (conversion.letter) {
    case 'd':
    case 'u':
    case 'o':
    case 'x':
        text = integer_text(conversion, cursor, integer_area);
        break;
    case 'c':
        // A NUL character yields an empty text.
        single[0] = static_cast<char>(take_short(cursor));
        text = single;
        break;
    case 's':
        text = take_text(cursor);
        break;
    case 'e':
    case 'f':
    case 'g': {
        const int style = conversion.letter == 'e' ? FLOAT_E
                          : conversion.letter == 'f' ? FLOAT_F
                                                     : FLOAT_G;
        // For floating values the precision goes to float_text, which shapes the digits itself, so
        // the finished text must not be cut by it again below.
        const int digits = conversion.precision == NO_PRECISION ? 6 : conversion.precision;
        float_text(take_floating(cursor), float_area, digits, style);
        text = float_area;
        cut_by_precision = false;
        break;
    }
    case 'r':
    case 'R': {
        // Repeats one character over the width: "%20r" with '-' sends twenty dashes. With "%*r"
        // the count comes before the character in the arguments.
        const char pad = static_cast<char>(take_short(cursor));
        return send_field(sink, state, "", 0, conversion.width, false, pad);
    }
    default:
        // Any other letter prints itself, which is how "%%" gives "%"; it consumes no argument for
        // a value.
        single[0] = conversion.letter;
        text = single;
        break;
    }

    int limit = TEXT_CAP;
    // Precision is a maximum length for integers too, not a minimum number of digits: 123 under
    // "%.2d" becomes "12".
    if (cut_by_precision && conversion.precision != NO_PRECISION) limit = conversion.precision;
    // Looks no further than the limit, so a fixed-width field without a NUL can be printed with a
    // precision such as "%.8s".
    const int length = static_cast<int>(strnlen(text, static_cast<size_t>(limit)));
    return send_field(sink, state, text, length, conversion.width, conversion.left,
                      conversion.zero ? '0' : ' ');
}

struct BufferState {
    char* destination;
    size_t room;  // characters that still fit before the NUL
    size_t written;
};

void buffer_sink(void* state, char c) {
    auto* buffer = static_cast<BufferState*>(state);
    // Characters beyond the room are dropped while formatting runs on, so `written` counts what
    // was stored, not what was produced.
    if (buffer->written < buffer->room) buffer->destination[buffer->written++] = c;
}

}  // namespace

int format_text(Sink sink, void* state, const char* format, FmtArgs args) {
    if (!format) return 0;
    ArgCursor cursor{args};
    int sent = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            sink(state, *p);
            ++sent;
            continue;
        }
        ++p;
        const Conversion conversion = read_conversion(p, cursor);
        // Leaving here matters: the loop's own step would otherwise carry `p` past the terminator.
        if (conversion.letter == 0) break;  // the format ended inside a conversion
        sent += send_conversion(sink, state, conversion, cursor);
    }
    return sent;
}

int format_to_buffer_args(char* destination, size_t size, const char* format, FmtArgs args) {
    // Size 0 must be turned away before `size - 1`, which would wrap to a huge room.
    if (!destination || size == 0) return 0;
    BufferState buffer{destination, size - 1, 0};
    // Text arguments are read while the destination is being filled, so they must not overlap it.
    format_text(buffer_sink, &buffer, format, args);
    destination[buffer.written] = 0;
    return static_cast<int>(buffer.written);
}

}  // namespace kv
