// Stored integers are big-endian in every file of the system; these are the only helpers that
// read and write them.
#pragma once

#include <cstdint>

namespace kv {

inline uint16_t load_be16(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

inline uint32_t load_be32(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

inline void store_be16(void* p, uint16_t v) {
    auto b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

inline void store_be32(void* p, uint32_t v) {
    auto b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

}  // namespace kv
