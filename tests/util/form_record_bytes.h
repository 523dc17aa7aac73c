// Format records as the tests of the screen and report sources spell them out.
#pragma once

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "util/screen_format_file.h"

namespace kv::test {

// A record with the given bytes at their offsets and zeros elsewhere.
inline FormRecord bytes_at(std::initializer_list<std::pair<int, std::vector<uint8_t>>> parts) {
    FormRecord record{};
    for (const auto& [offset, bytes] : parts) {
        std::memcpy(&record[offset], bytes.data(), bytes.size());
    }
    return record;
}

// The bytes of a text, without its NUL.
inline std::vector<uint8_t> text(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

}  // namespace kv::test
