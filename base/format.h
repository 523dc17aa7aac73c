// The formatting engine: one set of conversions ("%d", "%s", "%r" and the rest) for every text
// the system builds. Arguments are typed values consumed left to right; a format that asks for
// more arguments than given, or for another kind, gets an empty text or 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

struct FmtArg {
    enum class Kind : uint8_t { integer, floating, text };
    Kind kind;
    int64_t i = 0;
    double f = 0;
    const char* s = nullptr;

    FmtArg(int v) : kind(Kind::integer), i(v) {}
    FmtArg(unsigned v) : kind(Kind::integer), i(v) {}
    FmtArg(long v) : kind(Kind::integer), i(v) {}
    FmtArg(unsigned long v) : kind(Kind::integer), i(static_cast<int64_t>(v)) {}
    FmtArg(long long v) : kind(Kind::integer), i(v) {}
    FmtArg(short v) : kind(Kind::integer), i(v) {}
    FmtArg(unsigned short v) : kind(Kind::integer), i(v) {}
    FmtArg(char v) : kind(Kind::integer), i(static_cast<unsigned char>(v)) {}
    FmtArg(signed char v) : kind(Kind::integer), i(v) {}
    FmtArg(unsigned char v) : kind(Kind::integer), i(v) {}
    FmtArg(double v) : kind(Kind::floating), f(v) {}
    FmtArg(const char* v) : kind(Kind::text), s(v) {}
};

using FmtArgs = std::span<const FmtArg>;

// The most characters of a text argument used when the conversion gives no precision.
constexpr int FORMAT_TEXT_CAP = 255;

// Receives every produced character.
using Sink = void (*)(void* state, char c);

int format_text(Sink sink, void* state, const char* format, FmtArgs args);

// Into a caller's buffer of `size` bytes; never writes past it, always NUL-terminates (size > 0).
// Returns the number of characters written, not counting the NUL.
int format_to_buffer_args(char* destination, size_t size, const char* format, FmtArgs args);

template <class... A>
int format_to_buffer(char* destination, size_t size, const char* format, const A&... args) {
    const std::array<FmtArg, sizeof...(A)> list{FmtArg(args)...};
    return format_to_buffer_args(destination, size, format, list);
}

template <size_t N, class... A>
int format_to_buffer(char (&destination)[N], const char* format, const A&... args) {
    return format_to_buffer(&destination[0], N, format, args...);
}

}  // namespace kv
