/*
 * Moves a header between its struct and its stored bytes through the big-endian helpers. Decoding
 * and encoding share the offsets 0, 4, 8 and 12, so a change to one side must be made in the
 * other.
 */
#include "base/file_header.h"

#include "base/stored_numbers.h"

namespace kv {

namespace {

// The stored bits keep their sign: FF FF FF FF reads as -1.
int32_t stored_int32(const uint8_t* bytes) { return static_cast<int32_t>(load_be32(bytes)); }

}  // namespace

FileHeader decode_file_header(const uint8_t* bytes) {
    FileHeader header;
    header.next_free = stored_int32(bytes);
    header.live_count = stored_int32(bytes + 4);
    header.capacity = stored_int32(bytes + 8);
    header.highest_used = stored_int32(bytes + 12);
    return header;
}

void encode_file_header(const FileHeader& header, uint8_t* bytes) {
    store_be32(bytes + 0, static_cast<uint32_t>(header.next_free));
    store_be32(bytes + 4, static_cast<uint32_t>(header.live_count));
    store_be32(bytes + 8, static_cast<uint32_t>(header.capacity));
    store_be32(bytes + 12, static_cast<uint32_t>(header.highest_used));
}

}  // namespace kv
