// B-tree index files: every access key of a data file is kept in an index file of its own, a
// B-tree of fixed-size nodes stored as the records of a record file whose record length is the
// node size S. Record 0 begins with the 32-byte index header; records 1 to the node capacity are
// the nodes. All numbers are big-endian.
//
//   index header                                   node (E = K + 4, the entry size)
//   off width                                      off            width
//    0   4  next-free hint (free-node search start)  0               2  n, the number of keys
//    4   4  nodes in use                             2               4  child pointer p0
//    8   4  node capacity                            6 + (i-1)*E     K  key i (i = 1..n)
//   12   4  change count (see below)                 6 + (i-1)*E + K 4  child pointer pi
//   16   4  root node, 0 when empty
//   20   2  height: 0 empty, 1 the root is a leaf    Keys under p(i-1) are smaller than key i,
//   22   2  key length K, with the record number     keys under pi greater. Leaves have all
//   24   2  maximum keys M per node                  pointers 0 and all lie at depth `height`.
//   26   2  maximum height (at most 8)               S >= 6 + M*E. A free node has its first six
//   28   1  damaged mark: "Y" = must be rebuilt      bytes FFh. A node other than the root holds
//   29   3  (not used here)                          at least M / 2 keys.
//
// A key is the data record's key fields in stored form followed by the record number as a
// big-endian 32-bit number, so every key is unique; keys compare as unsigned bytes over K.
//
// Every operation holds the lock of the header region (record 0, length S) while it works, so
// searches never see a half-changed tree. A failed update marks the index damaged; from then on
// insertions return 32 without change, deletions report 32 and searches return -32 until the
// index is rebuilt.
//
// The change count (bytes 12-15, which the programs of the module do not otherwise use; a new or
// rebuilt index starts it at 0) moves on with every update of the index, under the header lock:
// where the header is mapped shared (a local file system) it is made odd before the first node
// is written and even again when the update ends, so that an update that died half-way leaves it
// odd, and the next operation to find it odd under the lock marks the index damaged (and the
// count even); elsewhere it goes up by 2 in the header written at the end. A process keeps the
// header and the nodes it has read or written, and the place of the last key it found (a
// cursor), for as long as the count is the one they were taken under (index_memory.h): an
// operation compares it under the header lock and forgets them when it moved, and a search
// through a shared header may answer from them without the lock while the count, read there, is
// still even and the same, since whatever another console changes moves the count first.
#pragma once

#include <cstdint>

#include "base/stored_numbers.h"

namespace kv {

// Search modes of find_key.
enum : int16_t {
    KEY_PREVIOUS = -1,  // the last key smaller than the buffer's first b bytes followed by zeros
    KEY_PREFIX = 0,     // the first key whose first b bytes equal the buffer's
    KEY_NEXT = 1,       // the first key greater than the buffer's first b bytes followed by zeros
};

constexpr int INDEX_HEADER_BYTES = 32;
constexpr int NODE_HEADER_BYTES = 6;  // n and p0
constexpr int NODE_POINTER_BYTES = 4;
constexpr int16_t TREE_HEIGHT_LIMIT = 8;
// The longest key an index may have; a caller's key buffer of this size always suffices.
constexpr int INDEX_KEY_MAX = 256;
constexpr uint8_t INDEX_DAMAGED = 'Y';

// Place numbers of the messages of failed updates.
constexpr int16_t PLACE_BTREE_INSERT = 2;
constexpr int16_t PLACE_BTREE_DELETE = 36;

// The index header in native order.
struct IndexHeader {
    int32_t next_free = 1;
    int32_t nodes_in_use = 0;
    int32_t capacity = 0;
    uint32_t change_count = 0;
    int32_t root = 0;
    int16_t height = 0;
    int16_t key_length = 0;
    int16_t max_keys = 0;
    int16_t max_height = 0;
    uint8_t damaged = ' ';
    uint8_t unused_29[3] = {};
};

void load_index_header(const uint8_t* bytes, IndexHeader* header);
void store_index_header(const IndexHeader& header, uint8_t* bytes);
// Reads the 32 bytes at offset 0 of the index open on `handle`; 0 or the read's result code.
int16_t read_index_header(IndexHeader* header, int16_t handle);
int16_t write_index_header(const IndexHeader& header, int16_t handle);

// True when the header describes a tree these routines can work on with node size S: key
// length 4..INDEX_KEY_MAX, at least 2 keys per node that fit in S, maximum height 1..8, height
// 0..maximum height, a capacity whose nodes are addressable, and S large enough for the header.
// Every number a routine uses to index memory is covered by this check or by a node check.
bool index_geometry_valid(const IndexHeader& header, int node_size);

// --- node layout -------------------------------------------------------------------------------

inline int entry_size(int key_length) { return key_length + NODE_POINTER_BYTES; }
inline uint16_t node_count(const uint8_t* node) { return load_be16(node); }
inline void set_node_count(uint8_t* node, int n) { store_be16(node, static_cast<uint16_t>(n)); }
// Key i (1..n).
inline uint8_t* node_key(uint8_t* node, int i, int key_length) {
    return node + NODE_HEADER_BYTES + (i - 1) * entry_size(key_length);
}
inline const uint8_t* node_key(const uint8_t* node, int i, int key_length) {
    return node + NODE_HEADER_BYTES + (i - 1) * entry_size(key_length);
}
// Child pointer pi (0..n) sits at 2 + i*E.
inline uint32_t node_child(const uint8_t* node, int i, int key_length) {
    return load_be32(node + 2 + i * entry_size(key_length));
}
inline void set_node_child(uint8_t* node, int i, int key_length, uint32_t child) {
    store_be32(node + 2 + i * entry_size(key_length), child);
}

// --- operations ----------------------------------------------------------------------------------

// A free node for the tree described by `header`: the first node marked free from the next-free
// hint up to the capacity, then from node 1 (a node that cannot be read counts as in use); 0 when
// none is free or every node is counted in use.
int32_t alloc_node(const IndexHeader& header, int16_t node_size, int16_t handle);

// Inserts the K-byte key. 0, or 31 (no free node), 32 (damaged, bad node number, height
// exceeded) or the result code of a failed read, write or lock.
int16_t btree_insert(const uint8_t* key, int16_t handle);

// Deletes the K-byte key; `key` may be overwritten (it ends holding the last key removed from a
// node). 0; 33 when the key is not in the index; other codes as for insertion.
int16_t btree_delete(uint8_t* key, int16_t handle);

// Searches in `mode` with the first `prefix_length` bytes (0..K) of the K-byte `key`: the record
// number (> 0) of the key found, copied into `key`; -33 when there is none (the buffer then holds
// the key the search ended on, or zeros); -32 when the index is damaged; the negated result code
// of a failed read or lock.
int32_t find_key(uint8_t* key, int16_t prefix_length, int16_t mode, int16_t handle);

// Gives the empty index open on `handle` (as just created) `count` keys of K bytes at once,
// held one after another in `keys` in any order: the tree is built bottom-up from the keys
// sorted, each distinct key once (btree_bulk.cpp tells how full it fills the nodes), and the
// change count moves on as an update moves it. `built` receives the keys put in. Besides the
// caller's keys it takes 4 bytes per key. 0; 32 without change for an index that is damaged,
// not empty or unusable, or the failure of the lock or the header read; else, with the index
// left marked damaged: 31 when its nodes cannot hold the tree, 32 when the tree would be higher
// than the header allows, or the result of the failed write.
int16_t btree_build(const uint8_t* keys, int32_t count, int16_t handle, int32_t* built);

}  // namespace kv
