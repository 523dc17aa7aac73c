// What a process keeps of each index it has open between B-tree operations: the header and the
// nodes it read or wrote, and the place of the last key a search found, all as of one change
// count of the index (the rule is described with the index header, btree.h). Kept per handle and
// forgotten when the handle is opened anew. The nodes of all the indexes a process has open share
// one budget, so that what a process keeps does not grow with its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/btree.h"

namespace kv {

// The most node bytes a process keeps of all its indexes together. When a node would take more,
// leaves are forgotten first, upper nodes only when no leaf is left: every search passes through
// the upper levels, which are a few percent of a tree, while a leaf serves only its own keys. The
// leaf forgotten is one of the index holding the most leaves (over its fair share), the next
// from where its last one was forgotten that served no search since (a second chance), so a
// small index stays whole beside a large one and the leaves a large one uses stay longest.
constexpr size_t INDEX_MEMORY_BYTES = size_t{2} << 20;

struct IndexMemory {
    uint64_t open_number = 0;    // of the open the memory was filled through
    uint8_t* shared = nullptr;   // the header, mapped shared; nullptr where there is none
    bool kept = false;           // the header and nodes below are those of `header.change_count`
    IndexHeader header;
    std::vector<std::unique_ptr<uint8_t[]>> nodes;  // by node number; empty slots not kept
    std::vector<uint8_t> used;   // by node number: the node served a search since the last sweep
    size_t node_size = 0;        // the bytes of each node kept
    size_t node_bytes = 0;
    size_t leaf_bytes = 0;       // of them, in leaves
    size_t sweep_at = 0;         // the node number from which the next leaf to forget is sought
    // The kept copy of the leaf of the last key a search found, and the key's position; nullptr
    // when none. Every change that drops kept nodes drops the cursor with them.
    const uint8_t* cursor_leaf = nullptr;
    int cursor_at = 0;
};

// The memory of the index open on `handle` (0..19), emptied first when the handle is another
// open than the one it was filled through.
IndexMemory& index_memory(int16_t handle);

// The node bytes kept of all indexes together.
size_t kept_node_bytes();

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

// The node kept, or nullptr; a node found counts as used. Valid until the next keep_node of any
// index, which may forget it to make room.
const uint8_t* kept_node(IndexMemory& memory, int32_t number);
// Keeps a copy of the node's `size` bytes as read or written, making room within the budget.
void keep_node(IndexMemory& memory, int32_t number, const uint8_t* bytes, size_t size);

}  // namespace kv
