// What a process keeps of each index it has open between B-tree operations: the header and the
// nodes it read or wrote, and the place of the last key a search found, all as of one change
// count of the index (the rule is described with the index header, btree.h). Kept per handle and
// forgotten when the handle is opened anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/btree.h"

namespace kv {

// The most node bytes kept of one index; beyond it the nodes are forgotten and read again.
constexpr size_t INDEX_MEMORY_BYTES = size_t{8} << 20;

struct IndexMemory {
    uint64_t open_number = 0;    // of the open the memory was filled through
    uint8_t* shared = nullptr;   // the header, mapped shared; nullptr where there is none
    bool kept = false;           // the header and nodes below are those of `header.change_count`
    IndexHeader header;
    std::vector<std::unique_ptr<uint8_t[]>> nodes;  // by node number; empty slots not kept
    size_t node_bytes = 0;
    // The kept copy of the leaf of the last key a search found, and the key's position; nullptr
    // when none. Every change that drops kept nodes drops the cursor with them.
    const uint8_t* cursor_leaf = nullptr;
    int cursor_at = 0;
};

// The memory of the index open on `handle` (0..19), emptied first when the handle is another
// open than the one it was filled through.
IndexMemory& index_memory(int16_t handle);

// The change count in the shared header, read without the lock.
uint32_t shared_change_count(const IndexMemory& memory);
// Stores the change count in the shared header (the header lock is held).
void publish_change_count(IndexMemory& memory, uint32_t count);

// Starts keeping the index as of `header` (read under the lock) when its change count is not the
// one kept; the nodes kept so far are forgotten then.
void keep_header(IndexMemory& memory, const IndexHeader& header);
// After this process's own update: every node kept is as the file now holds it (read under the
// lock or written), so the nodes stay and the header and its count become those written; the
// cursor may no longer point at the key it found.
void keep_own_change(IndexMemory& memory, const IndexHeader& header);
// Forgets everything kept: after a failed transfer the file may differ from any copy.
void forget_index(IndexMemory& memory);

// The node kept, or nullptr.
const uint8_t* kept_node(const IndexMemory& memory, int32_t number);
// Keeps a copy of the node's `size` bytes as read or written.
void keep_node(IndexMemory& memory, int32_t number, const uint8_t* bytes, size_t size);

}  // namespace kv
