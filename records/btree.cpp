// The B-tree operations on index files: searching in three modes, insertion with rotation into a
// neighbour before a split, deletion with successor replacement, borrowing and merging, and the
// allocation of free nodes. One operation runs at a time per process on the work state below.
#include "records/btree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "base/result_codes.h"
#include "records/index_memory.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr uint8_t FREE_BYTE = 0xFF;
constexpr int LEVEL_SLOTS = TREE_HEIGHT_LIMIT + 2;  // levels 0 .. maximum height + 1
// What a search from the kept nodes alone gives when a node it needs is not kept.
constexpr int16_t NOT_KEPT = std::numeric_limits<int16_t>::min();
constexpr int32_t NOT_STEPPED = 0;

// The state of the one update or search in progress: the header as read, the geometry, the node
// buffers and, per level, the node on the path, the child position taken in it and the
// neighbours of the next level's node under the same parent (0 when there is none).
struct BtreeWork {
    int16_t handle = -1;
    int16_t node_size = 0;  // S
    IndexHeader header;
    bool header_changed = false;
    int key_length = 0;  // K
    int entry = 0;       // E
    int max_keys = 0;    // M
    int half = 0;
    uint16_t buffer_bytes = 0;  // S + 2E: room for M + 2 keys while a node overflows
    uint8_t* a = nullptr;       // the node worked on
    uint8_t* b = nullptr;       // its neighbour, or the new node of a split
    uint8_t* c = nullptr;       // the parent
    uint8_t* key = nullptr;     // E bytes: the entry moving up, the successor, the search result
    int32_t path[LEVEL_SLOTS] = {};
    int position[LEVEL_SLOTS] = {};
    int32_t left[LEVEL_SLOTS] = {};
    int32_t right[LEVEL_SLOTS] = {};
    IndexMemory* memory = nullptr;  // what the process keeps of the index
    bool memory_only = false;       // a search without the lock, from the kept nodes alone
    bool changing = false;          // the update has begun to write
    // Where a search took its result key: the node, its level and the key's position.
    int32_t found_node = 0;
    int found_level = 0;
    int found_at = 0;
};

BtreeWork work;

bool node_size_usable(int node_size) {
    return node_size >= INDEX_HEADER_BYTES && node_size <= std::numeric_limits<int16_t>::max();
}

// Waits while another console holds the header region. An update holds it for a few system
// calls, so the pause is short; it keeps a waiting console from spinning on the processor.
int16_t lock_header_region() {
    int16_t rc;
    while ((rc = svc_lock(0, work.node_size, work.handle)) == RC_LOCKED)
        pause_for_index_header();
    return rc;
}

void unlock_header_region() { svc_unlock(0, work.node_size, work.handle); }

// The header as it stands under the header lock, which guards it and every node.
int16_t read_locked_header() {
    if (work.memory->shared != nullptr) {
        load_index_header(work.memory->shared, &work.header);
        return RC_OK;
    }
    uint8_t bytes[INDEX_HEADER_BYTES];
    const int16_t rc = svc_read_guarded(bytes, 0, INDEX_HEADER_BYTES, work.handle);
    if (rc == RC_OK) load_index_header(bytes, &work.header);
    return rc;
}

// An odd change count under the header lock is an update whose process ended between its first
// node written and its last (nobody else can be updating): the tree may be half-changed, so the
// index is marked as needing a rebuild, as a failed update marks it, and the count made even.
int16_t mark_interrupted_update() {
    show_message(PLACE_BTREE_INSERT, RC_INDEX_DAMAGED, file_name_text(work.handle));
    work.header.damaged = INDEX_DAMAGED;
    ++work.header.change_count;
    return write_index_header(work.header, work.handle);
}

// Starts an operation on the index open on `handle`: locks the header region and reads the
// header. 0, or the failure with the region unlocked again.
int16_t begin_operation(int16_t handle) {
    work = BtreeWork{};
    work.handle = handle;
    const int node_size = file_control(handle).record_length;
    if (!node_size_usable(node_size)) return RC_INDEX_DAMAGED;
    work.node_size = static_cast<int16_t>(node_size);
    int16_t rc = lock_header_region();
    if (rc != RC_OK) return rc;
    work.memory = &index_memory(handle);
    rc = read_locked_header();
    if (rc == RC_OK && work.header.change_count % 2 != 0) rc = mark_interrupted_update();
    if (rc != RC_OK) {
        unlock_header_region();
        return rc;
    }
    keep_header(*work.memory, work.header);
    return RC_OK;
}

bool index_usable() {
    return work.header.damaged != INDEX_DAMAGED &&
           index_geometry_valid(work.header, work.node_size);
}

uint8_t* allocate_or_end(uint16_t size, int16_t place) {
    auto block = static_cast<uint8_t*>(mem_alloc(size));
    if (block == nullptr) out_of_memory(place, size);
    std::memset(block, 0, size);
    return block;
}

// Takes the geometry from the (valid) header and allocates `node_buffers` node buffers and the
// key buffer; a failed allocation ends the program.
void allocate_work(int node_buffers, int16_t place) {
    work.key_length = work.header.key_length;
    work.entry = entry_size(work.key_length);
    work.max_keys = work.header.max_keys;
    work.half = work.max_keys / 2;
    work.buffer_bytes = static_cast<uint16_t>(work.node_size + 2 * work.entry);
    uint8_t** buffers[] = {&work.a, &work.b, &work.c};
    for (int i = 0; i < node_buffers; ++i) *buffers[i] = allocate_or_end(work.buffer_bytes, place);
    work.key = allocate_or_end(static_cast<uint16_t>(work.entry), place);
}

void release_work() {
    for (uint8_t** block : {&work.a, &work.b, &work.c, &work.key}) {
        if (*block != nullptr) mem_free(*block);
        *block = nullptr;
    }
}

int compare_keys(const uint8_t* x, const uint8_t* y) {
    return std::memcmp(x, y, static_cast<size_t>(work.key_length));
}

// Node `number` without copying a kept one: `*bytes` points at the kept copy, or at `buffer`,
// into which the node was read. A number outside 1..capacity or a count above M means the tree
// is damaged; a search without the lock reads no file and gives NOT_KEPT for a node not kept.
int16_t view_node(uint8_t* buffer, int32_t number, const uint8_t** bytes) {
    if (number < 1 || number > work.header.capacity) return RC_INDEX_DAMAGED;
    const uint8_t* node = kept_node(*work.memory, number);
    if (node == nullptr) {
        if (work.memory_only) return NOT_KEPT;
        const int16_t rc = svc_read_guarded(buffer, number, work.node_size, work.handle);
        if (rc != RC_OK) return rc;
        keep_node(*work.memory, number, buffer, static_cast<size_t>(work.node_size));
        node = buffer;
    }
    *bytes = node;
    return node_count(node) > work.max_keys ? RC_INDEX_DAMAGED : RC_OK;
}

// Node `number` in `buffer`, to be changed there.
int16_t read_node(uint8_t* buffer, int32_t number) {
    const uint8_t* bytes = nullptr;
    const int16_t rc = view_node(buffer, number, &bytes);
    if (bytes != nullptr && bytes != buffer)
        std::memcpy(buffer, bytes, static_cast<size_t>(work.node_size));
    return rc;
}

// Before the first write of an update the shared change count turns odd (see btree.h).
void begin_change() {
    if (work.changing) return;
    work.changing = true;
    if (work.memory->shared == nullptr) return;
    const uint32_t count = work.header.change_count;
    work.header.change_count = count + (count % 2 != 0 ? 2 : 1);
    publish_change_count(*work.memory, work.header.change_count);
}

int16_t write_node(const uint8_t* buffer, int32_t number) {
    begin_change();
    const int16_t rc = svc_write(buffer, number, work.node_size, work.handle);
    if (rc != RC_OK) {
        forget_index(*work.memory);
        return rc;
    }
    keep_node(*work.memory, number, buffer, static_cast<size_t>(work.node_size));
    return RC_OK;
}

// Writes the parent, the node worked on and its neighbour, in that order.
int16_t write_three(int32_t parent, const uint8_t* node, int32_t number, const uint8_t* other,
                    int32_t other_number) {
    int16_t rc = write_node(work.c, parent);
    if (rc == RC_OK) rc = write_node(node, number);
    if (rc == RC_OK) rc = write_node(other, other_number);
    return rc;
}

void fill_free(uint8_t* buffer) { std::memset(buffer, FREE_BYTE, work.buffer_bytes); }

// --- moving entries within a node (entry i = key i and its right pointer pi) ---------------------

uint8_t* entry_at(uint8_t* node, int i) { return node_key(node, i, work.key_length); }

void clear_after_count(uint8_t* node) {
    uint8_t* end = entry_at(node, node_count(node) + 1);
    std::memset(end, 0, static_cast<size_t>(work.buffer_bytes - (end - node)));
}

// Puts the E-byte entry (key, right pointer) in place i, moving entries i..n one to the right.
void insert_entry(uint8_t* node, int i, const uint8_t* entry) {
    const int n = node_count(node);
    std::memmove(entry_at(node, i + 1), entry_at(node, i),
                 static_cast<size_t>((n - i + 1) * work.entry));
    std::memcpy(entry_at(node, i), entry, static_cast<size_t>(work.entry));
    set_node_count(node, n + 1);
}

// Removes key i and its right pointer pi.
void remove_entry(uint8_t* node, int i) {
    const int n = node_count(node);
    std::memmove(entry_at(node, i), entry_at(node, i + 1),
                 static_cast<size_t>((n - i) * work.entry));
    set_node_count(node, n - 1);
    clear_after_count(node);
}

// Puts `key` in front as key 1 with `p0` as the new p0 (the old p0 becomes p1).
void insert_front(uint8_t* node, const uint8_t* key, uint32_t p0) {
    const int n = node_count(node);
    std::memmove(node + 2 + work.entry, node + 2,
                 static_cast<size_t>(NODE_POINTER_BYTES + n * work.entry));
    store_be32(node + 2, p0);
    std::memcpy(node_key(node, 1, work.key_length), key, static_cast<size_t>(work.key_length));
    set_node_count(node, n + 1);
}

// Removes p0 and key 1 (p1 becomes p0).
void remove_front(uint8_t* node) {
    const int n = node_count(node);
    std::memmove(node + 2, node + 2 + work.entry,
                 static_cast<size_t>(NODE_POINTER_BYTES + (n - 1) * work.entry));
    set_node_count(node, n - 1);
    clear_after_count(node);
}

void append_entry(uint8_t* node, const uint8_t* key, uint32_t pointer) {
    const int n = node_count(node) + 1;
    std::memcpy(entry_at(node, n), key, static_cast<size_t>(work.key_length));
    set_node_child(node, n, work.key_length, pointer);
    set_node_count(node, n);
}

// Moves one key from the front of the right node through the parent's key `separator` to the
// end of the left node (the two are the parent's children separator-1 and separator).
void shift_to_left(uint8_t* left, uint8_t* right, int separator) {
    uint8_t* parent_key = node_key(work.c, separator, work.key_length);
    append_entry(left, parent_key, node_child(right, 0, work.key_length));
    std::memcpy(parent_key, node_key(right, 1, work.key_length),
                static_cast<size_t>(work.key_length));
    remove_front(right);
}

// Moves one key from the end of the left node through the parent's key `separator` to the front
// of the right node.
void shift_to_right(uint8_t* left, uint8_t* right, int separator) {
    const int m = node_count(left);
    uint8_t* parent_key = node_key(work.c, separator, work.key_length);
    insert_front(right, parent_key, node_child(left, m, work.key_length));
    std::memcpy(parent_key, node_key(left, m, work.key_length),
                static_cast<size_t>(work.key_length));
    remove_entry(left, m);
}

// --- finishing an update -------------------------------------------------------------------------

bool marks_damage(int16_t status) { return status > 0 && status != RC_KEY_NOT_FOUND; }

void record_failure(int16_t status, int16_t place) {
    show_message(place, status, "");
    work.header.damaged = INDEX_DAMAGED;
    work.header_changed = true;
}

// Reports a failure and marks the index damaged, writes the header when it changed, unlocks the
// header region and releases the buffers. A header write that fails after a successful update
// is itself the failure (the nodes are already written), and the mark is tried once more.
int16_t finish_update(int16_t status, int16_t place) {
    if (marks_damage(status)) record_failure(status, place);
    if (work.header_changed) begin_change();
    // Without a shared header the count moves in the header written now.
    if (work.changing && work.memory->shared == nullptr) {
        work.header.change_count += 2;
        work.header_changed = true;
    }
    if (work.header_changed) {
        const int16_t rc = write_index_header(work.header, work.handle);
        if (rc != RC_OK && !marks_damage(status)) {
            status = rc;
            record_failure(status, place);
            write_index_header(work.header, work.handle);
        }
    }
    if (work.changing && work.memory->shared != nullptr)
        publish_change_count(*work.memory, ++work.header.change_count);
    if (marks_damage(status)) {
        forget_index(*work.memory);
    } else {
        keep_own_change(*work.memory, work.header);
    }
    unlock_header_region();
    release_work();
    return status;
}

// Lock or header read failed before anything was changed: shown, nothing marked.
int16_t report_start_failure(int16_t rc, int16_t place) {
    if (rc != RC_INDEX_DAMAGED) show_message(place, rc, "");
    return rc;
}

// Records that the descent leaves the node of `level` in buffer A (with `n` keys) by branch `p`,
// and the children beside that branch as the neighbours one level down; the child to go to.
int32_t take_branch(int level, int p, int n) {
    work.position[level] = p;
    work.left[level + 1] =
        p > 0 ? static_cast<int32_t>(node_child(work.a, p - 1, work.key_length)) : 0;
    work.right[level + 1] =
        p < n ? static_cast<int32_t>(node_child(work.a, p + 1, work.key_length)) : 0;
    return static_cast<int32_t>(node_child(work.a, p, work.key_length));
}

// --- insertion -----------------------------------------------------------------------------------

// Descends from the root to the leaf's level, recording the path, the positions and the
// neighbours. 0 or the failure.
int16_t descend_for_insert() {
    int32_t node = work.header.root;
    for (int level = 1; level <= work.header.height; ++level) {
        if (node < 1 || node > work.header.capacity) return RC_INDEX_DAMAGED;
        work.path[level] = node;
        if (level == work.header.height) break;
        const int16_t rc = read_node(work.a, node);
        if (rc != RC_OK) return rc;
        const int n = node_count(work.a);
        int p = n;
        while (p >= 1 && compare_keys(node_key(work.a, p, work.key_length), work.key) >= 0) --p;
        node = take_branch(level, p, n);
    }
    return RC_OK;
}

// A neighbour of level `level` with room for one more key, read into buffer B: 1 for the left
// one, 2 for the right one, 0 for none; negative: the negated failure.
int usable_neighbour(int level) {
    const int32_t candidates[] = {work.left[level], work.right[level]};
    for (int side = 0; side < 2; ++side) {
        if (candidates[side] == 0) continue;
        const int16_t rc = read_node(work.b, candidates[side]);
        if (rc != RC_OK) return -rc;
        const int m = node_count(work.b);
        if (m >= 1 && m <= work.max_keys - 1) return side + 1;
    }
    return 0;
}

// Rotation of the overflowing node A of `level` into the neighbour in B.
int16_t rotate(int level, int side) {
    const int32_t parent = work.path[level - 1];
    int16_t rc = read_node(work.c, parent);
    if (rc != RC_OK) return rc;
    const int q = work.position[level - 1];
    if (side == 1) {
        shift_to_left(work.b, work.a, q);
        return write_three(parent, work.a, work.path[level], work.b, work.left[level]);
    }
    shift_to_right(work.a, work.b, q + 1);
    return write_three(parent, work.a, work.path[level], work.b, work.right[level]);
}

void count_new_node() {
    ++work.header.nodes_in_use;
    work.header_changed = true;
}

// Splits the overflowing node A (M + 1 keys) of `level`: A keeps the lower half, the middle key
// moves up (in the key buffer, with the new node as its right pointer), the new node takes the
// upper half.
int16_t split(int level) {
    const int32_t fresh = alloc_node(work.header, work.node_size, work.handle);
    if (fresh == 0) return RC_FILE_FULL;
    const int n = node_count(work.a);
    const int h = n / 2;
    std::memset(work.b, 0, work.buffer_bytes);
    set_node_count(work.b, n - h - 1);
    std::memcpy(work.b + 2, work.a + 2 + (h + 1) * work.entry,
                static_cast<size_t>(NODE_POINTER_BYTES + (n - h - 1) * work.entry));
    std::memcpy(work.key, node_key(work.a, h + 1, work.key_length),
                static_cast<size_t>(work.key_length));
    store_be32(work.key + work.key_length, static_cast<uint32_t>(fresh));
    set_node_count(work.a, h);
    clear_after_count(work.a);
    int16_t rc = write_node(work.a, work.path[level]);
    if (rc == RC_OK) rc = write_node(work.b, fresh);
    if (rc != RC_OK) return rc;
    // Every node from the hint to the new one was found in use, so the next search starts after
    // it; one past the old hint would walk the same run of used nodes at every split.
    work.header.next_free = fresh + 1;
    count_new_node();
    return RC_OK;
}

// A new root holding the entry in the key buffer above the old root (none for an empty tree).
int16_t grow_root() {
    const int32_t fresh = alloc_node(work.header, work.node_size, work.handle);
    if (fresh == 0) return RC_FILE_FULL;
    std::memset(work.a, 0, work.buffer_bytes);
    set_node_child(work.a, 0, work.key_length,
                   work.header.height == 0 ? 0u : static_cast<uint32_t>(work.header.root));
    insert_entry(work.a, 1, work.key);
    const int16_t rc = write_node(work.a, fresh);
    if (rc != RC_OK) return rc;
    work.header.next_free = fresh + 1;
    count_new_node();
    work.header.root = fresh;
    ++work.header.height;
    return work.header.height > work.header.max_height ? RC_INDEX_DAMAGED : RC_OK;
}

// Inserts the entry in the key buffer at `level`, then one level up after each split.
int16_t insert_upwards() {
    for (int level = work.header.height; level > 0; --level) {
        int16_t rc = read_node(work.a, work.path[level]);
        if (rc != RC_OK) return rc;
        int i = node_count(work.a);
        while (i >= 1 && compare_keys(node_key(work.a, i, work.key_length), work.key) >= 0) --i;
        insert_entry(work.a, i + 1, work.key);
        if (node_count(work.a) <= work.max_keys) return write_node(work.a, work.path[level]);
        const int side = usable_neighbour(level);
        if (side < 0) return static_cast<int16_t>(-side);
        if (side > 0) return rotate(level, side);
        rc = split(level);
        if (rc != RC_OK) return rc;
    }
    return grow_root();
}

// --- deletion ------------------------------------------------------------------------------------

// Descends to the leaf, recording the path, positions and neighbours; the node and place where
// the key was met go to `found`/`found_at` (0 when not met). Leaves the leaf in buffer A.
int16_t descend_for_delete(const uint8_t* key, int32_t* found, int* found_at) {
    int32_t node = work.header.root;
    for (int level = 1; level <= work.header.height; ++level) {
        const int16_t rc = read_node(work.a, node);
        if (rc != RC_OK) return rc;
        work.path[level] = node;
        const int n = node_count(work.a);
        int p = n;
        for (int i = 1; i <= n; ++i) {
            const int c = compare_keys(key, node_key(work.a, i, work.key_length));
            if (c == 0) {
                *found = node;
                *found_at = i;
            } else if (c < 0) {
                p = i - 1;
                break;
            }
        }
        if (level == work.header.height) break;
        node = take_branch(level, p, n);
    }
    return RC_OK;
}

// Puts the successor (key 1 of the leaf in A) in place of the key at `found_at` of the internal
// node `found`; from then on the successor is the key to delete.
int16_t replace_by_successor(uint8_t* key, int32_t found, int found_at) {
    if (node_count(work.a) < 1) return RC_INDEX_DAMAGED;
    std::memcpy(work.key, node_key(work.a, 1, work.key_length),
                static_cast<size_t>(work.key_length));
    int16_t rc = read_node(work.c, found);
    if (rc != RC_OK) return rc;
    if (found_at > node_count(work.c)) return RC_INDEX_DAMAGED;
    std::memcpy(node_key(work.c, found_at, work.key_length), work.key,
                static_cast<size_t>(work.key_length));
    rc = write_node(work.c, found);
    if (rc == RC_OK) std::memcpy(key, work.key, static_cast<size_t>(work.key_length));
    return rc;
}

int16_t free_node(uint8_t* buffer, int32_t number) {
    fill_free(buffer);
    const int16_t rc = write_node(buffer, number);
    if (rc != RC_OK) return rc;
    --work.header.nodes_in_use;
    work.header_changed = true;
    return RC_OK;
}

// Merges the right node into the left one (the parent's children separator-1 and separator,
// the parent in C) and frees the right node. The dividing key goes to `key`, to be removed from
// the parent next; when the parent is the root and held only that key, the merged node becomes
// the root instead and `*done` is set.
int16_t merge(int level, uint8_t* left, int32_t left_number, uint8_t* right, int32_t right_number,
              int separator, uint8_t* key, bool* done) {
    const int n = node_count(left);
    const int m = node_count(right);
    const uint8_t* divider = node_key(work.c, separator, work.key_length);
    std::memcpy(key, divider, static_cast<size_t>(work.key_length));
    append_entry(left, divider, node_child(right, 0, work.key_length));
    std::memcpy(entry_at(left, n + 2), entry_at(right, 1), static_cast<size_t>(m * work.entry));
    set_node_count(left, n + 1 + m);
    int16_t rc = write_node(left, left_number);
    if (rc == RC_OK) rc = free_node(right, right_number);
    if (rc != RC_OK) return rc;
    work.header.next_free = right_number;
    *done = level - 1 == 1 && node_count(work.c) == 1;
    if (!*done) return RC_OK;
    const int32_t old_root = work.header.root;
    rc = free_node(work.c, old_root);
    if (rc != RC_OK) return rc;
    work.header.root = left_number;
    --work.header.height;
    work.header.next_free = old_root;
    return RC_OK;
}

// Repairs the underflow of the non-root node A at `level` by merging with or borrowing from a
// neighbour. Sets `*done` unless the parent (then in buffer A) still has `key` to remove.
int16_t rebalance(int level, uint8_t* key, bool* done) {
    const int32_t right = work.right[level];
    const int32_t left = work.left[level];
    int m_right = 0;
    int m_left = 0;
    int16_t rc;
    if (right != 0) {
        if ((rc = read_node(work.b, right)) != RC_OK) return rc;
        m_right = node_count(work.b);
    }
    if (m_right != work.half && left != 0) {
        if ((rc = read_node(work.c, left)) != RC_OK) return rc;
        m_left = node_count(work.c);
    }
    enum { MERGE_RIGHT, MERGE_LEFT, BORROW_RIGHT, BORROW_LEFT } action;
    if (right != 0 && m_right == work.half)
        action = MERGE_RIGHT;
    else if (left != 0 && m_left == work.half)
        action = MERGE_LEFT;
    else if (right != 0 && m_right > work.half)
        action = BORROW_RIGHT;
    else if (right == 0 && left != 0 && m_left > work.half)
        action = BORROW_LEFT;
    else
        return RC_INDEX_DAMAGED;
    const bool with_left = action == MERGE_LEFT || action == BORROW_LEFT;
    if (with_left) std::swap(work.b, work.c);  // the partner of A is in B from here on
    const int32_t partner = with_left ? left : right;
    const int32_t parent = work.path[level - 1];
    const int32_t node = work.path[level];
    if ((rc = read_node(work.c, parent)) != RC_OK) return rc;
    // The parent's key between the pair.
    const int separator = work.position[level - 1] + (with_left ? 0 : 1);
    if (separator < 1 || separator > node_count(work.c)) return RC_INDEX_DAMAGED;
    *done = true;
    switch (action) {
        case BORROW_RIGHT:
            shift_to_left(work.a, work.b, separator);
            return write_three(parent, work.a, node, work.b, partner);
        case BORROW_LEFT:
            shift_to_right(work.b, work.a, separator);
            return write_three(parent, work.a, node, work.b, partner);
        case MERGE_RIGHT:
            rc = merge(level, work.a, node, work.b, partner, separator, key, done);
            break;
        case MERGE_LEFT:
            rc = merge(level, work.b, partner, work.a, node, separator, key, done);
            break;
    }
    if (rc == RC_OK && !*done) std::swap(work.a, work.c);
    return rc;
}

// Removes `key` from the leaf in buffer A, then repairs underflows upwards.
int16_t remove_upwards(uint8_t* key) {
    for (int level = work.header.height; level > 0; --level) {
        const int n = node_count(work.a);
        int i = 1;
        while (i <= n && compare_keys(node_key(work.a, i, work.key_length), key) != 0) ++i;
        if (i > n) return RC_INDEX_DAMAGED;
        remove_entry(work.a, i);
        const int left_over = n - 1;
        const bool root = level == 1;
        if (left_over >= work.half || (root && left_over > 0))
            return write_node(work.a, work.path[level]);
        if (root) {
            if (work.header.height != 1) return RC_INDEX_DAMAGED;
            const int16_t rc = free_node(work.a, work.path[level]);
            if (rc != RC_OK) return rc;
            work.header.root = 0;
            work.header.height = 0;
            work.header.next_free = 1;
            return RC_OK;
        }
        bool done = false;
        const int16_t rc = rebalance(level, key, &done);
        if (rc != RC_OK || done) return rc;
    }
    return RC_INDEX_DAMAGED;
}

// --- searching -----------------------------------------------------------------------------------

// One node of a search (the bytes of node `number` at `level`): scans the keys against `key` by
// `mode`, keeping the result in the key buffer and where it was taken. True when the search has
// ended on an exact key of mode 0; otherwise `*child` is the child to descend into.
bool search_node(const uint8_t* node, const uint8_t* key, int16_t mode, int32_t number, int level,
                 uint32_t* child) {
    const int n = node_count(node);
    for (int i = 1; i <= n; ++i) {
        const uint8_t* candidate = node_key(node, i, work.key_length);
        const int c = compare_keys(key, candidate);
        const bool take = mode == KEY_PREFIX ? c <= 0 : mode > 0 ? c < 0 : c > 0;
        if (take) {
            std::memcpy(work.key, candidate, static_cast<size_t>(work.key_length));
            work.found_node = number;
            work.found_level = level;
            work.found_at = i;
        }
        if (mode == KEY_PREFIX && c == 0) return true;
        if (mode < 0 ? c <= 0 : c < 0) {
            *child = node_child(node, i - 1, work.key_length);
            return false;
        }
    }
    *child = node_child(node, n, work.key_length);
    return false;
}

// The result of a search that ended on the K-byte key `found`, copied into `key`.
int32_t search_result(uint8_t* key, const uint8_t* found, int16_t prefix_length, int16_t mode) {
    const uint32_t record = load_be32(found + work.key_length - NODE_POINTER_BYTES);
    int32_t result = static_cast<int32_t>(record);
    if (record > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        result = -RC_INDEX_DAMAGED;
    if (record == 0) result = -RC_KEY_NOT_FOUND;
    if (mode == KEY_PREFIX && std::memcmp(found, key, static_cast<size_t>(prefix_length)) != 0)
        result = -RC_KEY_NOT_FOUND;
    std::memcpy(key, found, static_cast<size_t>(work.key_length));
    return result;
}

// The next or previous key after the last one found, from the leaf kept, when the caller asks
// for exactly that (the full key in mode 1 or -1) and it lies in the same leaf; NOT_STEPPED
// otherwise. The result is as a search would give, without descending again or any buffer.
int32_t step_cursor(uint8_t* key, int b, int16_t mode) {
    IndexMemory& memory = *work.memory;
    if (b != work.key_length || (mode != KEY_NEXT && mode != KEY_PREVIOUS)) return NOT_STEPPED;
    const uint8_t* leaf = memory.cursor_leaf;
    if (leaf == nullptr) return NOT_STEPPED;
    const int n = node_count(leaf);
    const int next = memory.cursor_at + mode;
    if (n > work.max_keys || memory.cursor_at < 1 || memory.cursor_at > n || next < 1 || next > n)
        return NOT_STEPPED;
    if (compare_keys(key, node_key(leaf, memory.cursor_at, work.key_length)) != 0)
        return NOT_STEPPED;
    memory.cursor_at = next;
    return search_result(key, node_key(leaf, next, work.key_length), static_cast<int16_t>(b), mode);
}

// A search on the header in `work`: the cursor's step where it serves, else one node per level
// down to the leaves (a child 0 above them means damage). NOT_KEPT when a search from the kept
// nodes alone needs another.
int32_t search_tree(uint8_t* key, int16_t prefix_length, int16_t mode) {
    if (work.header.height == 0) return -RC_KEY_NOT_FOUND;
    if (!index_usable() || work.header.root < 1) return -RC_INDEX_DAMAGED;
    work.key_length = work.header.key_length;
    work.max_keys = work.header.max_keys;
    const int b = std::clamp<int>(prefix_length, 0, work.key_length);
    int32_t result = step_cursor(key, b, mode);
    if (result != NOT_STEPPED) return result;
    allocate_work(1, PLACE_BTREE_INSERT);
    std::memset(key + b, 0, static_cast<size_t>(work.key_length - b));
    uint32_t node = static_cast<uint32_t>(work.header.root);
    for (int level = 1; level <= work.header.height && result == 0; ++level) {
        const uint8_t* bytes = nullptr;
        const int16_t read = view_node(work.a, static_cast<int32_t>(node), &bytes);
        if (read == NOT_KEPT)
            result = NOT_KEPT;
        else if (read != RC_OK)
            result = -read;
        else if (search_node(bytes, key, mode, static_cast<int32_t>(node), level, &node))
            break;
        else if (node == 0 && level < work.header.height)
            result = -RC_INDEX_DAMAGED;
    }
    if (result == 0) {
        result = search_result(key, work.key, static_cast<int16_t>(b), mode);
        const bool in_leaf = work.found_level == work.header.height;
        work.memory->cursor_leaf =
            result > 0 && in_leaf ? kept_node(*work.memory, work.found_node) : nullptr;
        work.memory->cursor_at = work.found_at;
    }
    release_work();
    return result;
}

// Whether a search may answer from what the process keeps without taking the lock: the header
// is shared and its change count, read there, is even and the one kept.
bool memory_still_current(const IndexMemory& memory) {
    if (memory.shared == nullptr || !memory.kept) return false;
    const uint32_t count = shared_change_count(memory);
    return count % 2 == 0 && count == memory.header.change_count;
}

}  // namespace

// --- header --------------------------------------------------------------------------------------

void load_index_header(const uint8_t* bytes, IndexHeader* header) {
    header->next_free = static_cast<int32_t>(load_be32(bytes + 0));
    header->nodes_in_use = static_cast<int32_t>(load_be32(bytes + 4));
    header->capacity = static_cast<int32_t>(load_be32(bytes + 8));
    header->change_count = load_be32(bytes + 12);
    header->root = static_cast<int32_t>(load_be32(bytes + 16));
    header->height = static_cast<int16_t>(load_be16(bytes + 20));
    header->key_length = static_cast<int16_t>(load_be16(bytes + 22));
    header->max_keys = static_cast<int16_t>(load_be16(bytes + 24));
    header->max_height = static_cast<int16_t>(load_be16(bytes + 26));
    header->damaged = bytes[28];
    std::memcpy(header->unused_29, bytes + 29, sizeof header->unused_29);
}

void store_index_header(const IndexHeader& header, uint8_t* bytes) {
    store_be32(bytes + 0, static_cast<uint32_t>(header.next_free));
    store_be32(bytes + 4, static_cast<uint32_t>(header.nodes_in_use));
    store_be32(bytes + 8, static_cast<uint32_t>(header.capacity));
    store_be32(bytes + 12, header.change_count);
    store_be32(bytes + 16, static_cast<uint32_t>(header.root));
    store_be16(bytes + 20, static_cast<uint16_t>(header.height));
    store_be16(bytes + 22, static_cast<uint16_t>(header.key_length));
    store_be16(bytes + 24, static_cast<uint16_t>(header.max_keys));
    store_be16(bytes + 26, static_cast<uint16_t>(header.max_height));
    bytes[28] = header.damaged;
    std::memcpy(bytes + 29, header.unused_29, sizeof header.unused_29);
}

int16_t read_index_header(IndexHeader* header, int16_t handle) {
    uint8_t bytes[INDEX_HEADER_BYTES];
    const int16_t rc = svc_read(bytes, 0, INDEX_HEADER_BYTES, handle);
    if (rc == RC_OK) load_index_header(bytes, header);
    return rc;
}

int16_t write_index_header(const IndexHeader& header, int16_t handle) {
    uint8_t bytes[INDEX_HEADER_BYTES];
    store_index_header(header, bytes);
    return svc_write(bytes, 0, INDEX_HEADER_BYTES, handle);
}

bool index_geometry_valid(const IndexHeader& header, int node_size) {
    if (!node_size_usable(node_size)) return false;
    if (header.key_length < NODE_POINTER_BYTES || header.key_length > INDEX_KEY_MAX) return false;
    if (header.max_keys < 2) return false;
    if (NODE_HEADER_BYTES + header.max_keys * entry_size(header.key_length) > node_size)
        return false;
    if (header.max_height < 1 || header.max_height > TREE_HEIGHT_LIMIT) return false;
    if (header.height < 0 || header.height > header.max_height) return false;
    return header.capacity >= 0 &&
           header.capacity < std::numeric_limits<int32_t>::max() / node_size;
}

// --- operations ----------------------------------------------------------------------------------

int32_t alloc_node(const IndexHeader& header, int16_t node_size, int16_t handle) {
    if (header.nodes_in_use >= header.capacity) return 0;
    const int32_t start =
        header.next_free < 1 || header.next_free > header.capacity ? 1 : header.next_free;
    for (int32_t node = start; node <= header.capacity; ++node)
        if (slot_in_use(node, node_size, handle, false) == 0) return node;
    for (int32_t node = 1; node < start; ++node)
        if (slot_in_use(node, node_size, handle, false) == 0) return node;
    return 0;
}

int16_t btree_insert(const uint8_t* key, int16_t handle) {
    const int16_t rc = begin_operation(handle);
    if (rc != RC_OK) return report_start_failure(rc, PLACE_BTREE_INSERT);
    if (!index_usable()) {
        unlock_header_region();
        return RC_INDEX_DAMAGED;
    }
    allocate_work(3, PLACE_BTREE_INSERT);
    std::memcpy(work.key, key, static_cast<size_t>(work.key_length));
    store_be32(work.key + work.key_length, 0);
    int16_t status = descend_for_insert();
    if (status == RC_OK) status = insert_upwards();
    return finish_update(status, PLACE_BTREE_INSERT);
}

int16_t btree_delete(uint8_t* key, int16_t handle) {
    const int16_t rc = begin_operation(handle);
    if (rc != RC_OK) return report_start_failure(rc, PLACE_BTREE_DELETE);
    if (!index_usable()) return finish_update(RC_INDEX_DAMAGED, PLACE_BTREE_DELETE);
    allocate_work(3, PLACE_BTREE_DELETE);
    int32_t found = 0;
    int found_at = 0;
    int16_t status = descend_for_delete(key, &found, &found_at);
    if (status == RC_OK && found == 0) status = RC_KEY_NOT_FOUND;
    if (status == RC_OK && found != work.path[work.header.height])
        status = replace_by_successor(key, found, found_at);
    if (status == RC_OK) status = remove_upwards(key);
    return finish_update(status, PLACE_BTREE_DELETE);
}

// find_key's search of the tree alone: from what the process keeps, without the lock, while
// that is current; else under the lock.
static int32_t search_index(uint8_t* key, int16_t prefix_length, int16_t mode, int16_t handle) {
    IndexMemory& memory = index_memory(handle);
    if (memory_still_current(memory)) {
        work = BtreeWork{};
        work.handle = handle;
        work.node_size = static_cast<int16_t>(file_control(handle).record_length);
        work.memory = &memory;
        work.memory_only = true;
        work.header = memory.header;
        const int32_t result = search_tree(key, prefix_length, mode);
        if (result != NOT_KEPT) return result;
    }
    const int16_t rc = begin_operation(handle);
    if (rc != RC_OK) return -rc;
    const int32_t result = search_tree(key, prefix_length, mode);
    unlock_header_region();
    return result;
}

// A walk reads the record of each key it finds: the record of the key the cursor steps to next
// is read ahead, so that its bytes are at hand when the walk gets there.
static void read_ahead_next(int16_t mode, int16_t handle) {
    if (mode != KEY_NEXT && mode != KEY_PREVIOUS) return;
    const IndexMemory& memory = index_memory(handle);
    const uint8_t* leaf = memory.cursor_leaf;
    const int next = memory.cursor_at + mode;
    if (leaf == nullptr || next < 1 || next > node_count(leaf)) return;
    const uint8_t* key = node_key(leaf, next, work.key_length);
    const uint32_t record = load_be32(key + work.key_length - NODE_POINTER_BYTES);
    if (record <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        read_ahead_record(static_cast<int32_t>(record), handle);
}

// An entry whose record does not hold its key (a console was stopped between changing a record
// and its keys) is passed over to the next entry of the search, and the index is reported as
// needing a rebuild, so that a look-up never gives a record that does not hold the key.
int32_t find_key(uint8_t* key, int16_t prefix_length, int16_t mode, int16_t handle) {
    uint8_t wanted[INDEX_KEY_MAX];
    std::memcpy(wanted, key, static_cast<size_t>(std::clamp<int>(prefix_length, 0, INDEX_KEY_MAX)));
    int32_t record = search_index(key, prefix_length, mode, handle);
    const auto prefix = static_cast<size_t>(std::clamp<int>(prefix_length, 0, work.key_length));
    while (record > 0 && !record_holds_key(key, record, handle)) {
        show_message(PLACE_BTREE_INSERT, RC_INDEX_DAMAGED, file_name_text(handle));
        const auto whole = static_cast<int16_t>(work.key_length);
        record = search_index(key, whole, mode == KEY_PREVIOUS ? KEY_PREVIOUS : KEY_NEXT, handle);
        if (record > 0 && mode == KEY_PREFIX && std::memcmp(key, wanted, prefix) != 0)
            record = -RC_KEY_NOT_FOUND;
    }
    if (record > 0) read_ahead_next(mode, handle);
    return record;
}

}  // namespace kv
