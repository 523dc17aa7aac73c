// Creates an empty index file as the index routines expect it: record 0 carries the 32-byte
// index header (next-free hint 1, no nodes in use, the node capacity, an empty tree, the key
// length, maximum keys and maximum height, no damaged mark) and zeros in the rest of record 0;
// every node 1 to the capacity is present and marked free (all S bytes FFh).
#pragma once

#include <cstdint>

namespace kv {

struct IndexFileShape {
    uint16_t node_size = 0;  // S, the record length of the index file
    int16_t key_length = 0;  // K, including the 4-byte record number
    int16_t max_keys = 0;    // M
    int16_t max_height = 0;  // at most 8
    int32_t capacity = 0;    // nodes 1..capacity
};

// The smallest node size that holds `max_keys` keys of `key_length` bytes, and never less than
// the index header.
uint16_t node_size_for(int16_t key_length, int16_t max_keys);

// 0, or the result code of the failed create or write; 32 for a shape the index routines cannot
// work on. The file is replaced when it exists.
int16_t create_index_file(const char* path, const IndexFileShape& shape);

}  // namespace kv
