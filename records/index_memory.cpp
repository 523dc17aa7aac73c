#include "records/index_memory.h"

#include <cstring>

#include "base/stored_numbers.h"
#include "platform/os.h"

namespace kv {

namespace {

constexpr int CHANGE_COUNT_OFFSET = 12;
constexpr int MEMORIES = OS_HANDLE_SLOTS + 1;
constexpr int SCRATCH = OS_HANDLE_SLOTS;

// By handle, and last one for a handle outside the table: never kept between operations.
IndexMemory memories[MEMORIES];
size_t kept_bytes = 0;  // the node bytes of all of them

uint32_t* change_count_word(uint8_t* shared) {
    // The mapping starts on a page, so the word is aligned.
    return reinterpret_cast<uint32_t*>(shared + CHANGE_COUNT_OFFSET);
}

// A leaf has no children: its p0 is 0.
bool is_leaf(const uint8_t* node) { return load_be32(node + 2) == 0; }

// Counts the node's bytes in when `keeping`, else out.
void count_node(IndexMemory& memory, const uint8_t* node, bool keeping) {
    const size_t size = memory.node_size;
    const auto count = [&](size_t& bytes) { bytes = keeping ? bytes + size : bytes - size; };
    if (is_leaf(node)) count(memory.leaf_bytes);
    count(memory.node_bytes);
    count(kept_bytes);
}

void forget_node(IndexMemory& memory, size_t at) {
    auto& slot = memory.nodes[at];
    if (memory.cursor_leaf == slot.get()) memory.cursor_leaf = nullptr;
    count_node(memory, slot.get(), false);
    slot.reset();
}

void forget_nodes(IndexMemory& memory) {
    kept_bytes -= memory.node_bytes;
    memory.nodes.clear();
    memory.used.clear();
    memory.node_bytes = 0;
    memory.leaf_bytes = 0;
    memory.sweep_at = 0;
    memory.cursor_leaf = nullptr;
}

// Forgets the memory's next leaf from where its sweep stopped that served no search since the
// sweep last passed it; the sweep clears the marks it passes, so its second round finds one.
bool forget_a_leaf(IndexMemory& memory) {
    const size_t slots = memory.nodes.size();
    size_t at = memory.sweep_at;
    for (size_t step = 0; step < 2 * slots; ++step, ++at) {
        if (at >= slots) at = 0;
        const auto& slot = memory.nodes[at];
        if (!slot || !is_leaf(slot.get())) continue;
        if (memory.used[at] != 0) {
            memory.used[at] = 0;
            continue;
        }
        forget_node(memory, at);
        memory.sweep_at = at + 1;
        return true;
    }
    return false;
}

// The nodes of an index whose handle was closed or opened anew serve no more.
bool still_open(int slot) {
    if (slot == SCRATCH) return true;
    return memories[slot].open_number == os().open_number(static_cast<int16_t>(slot));
}

// The memory holding the most leaf bytes, or nullptr when none holds a leaf; on the way the
// memories of indexes no longer open forget what they hold.
IndexMemory* leafiest_memory() {
    IndexMemory* leafiest = nullptr;
    for (int slot = 0; slot < MEMORIES; ++slot) {
        IndexMemory& memory = memories[slot];
        if (memory.node_bytes == 0) continue;
        if (!still_open(slot)) {
            forget_nodes(memory);
        } else if (memory.leaf_bytes > 0 &&
                   (leafiest == nullptr || memory.leaf_bytes > leafiest->leaf_bytes)) {
            leafiest = &memory;
        }
    }
    return leafiest;
}

IndexMemory& largest_memory() {
    IndexMemory* largest = &memories[0];
    for (IndexMemory& memory : memories)
        if (memory.node_bytes > largest->node_bytes) largest = &memory;
    return *largest;
}

// Makes room for `size` more bytes: the memory holding the most leaves gives up one; when none
// holds a leaf, the one holding the most forgets all it holds.
void make_room(size_t size) {
    while (kept_bytes > 0 && kept_bytes + size > INDEX_MEMORY_BYTES) {
        IndexMemory* giver = leafiest_memory();
        if (giver == nullptr)
            forget_nodes(largest_memory());
        else if (!forget_a_leaf(*giver))
            forget_nodes(*giver);
    }
}

}  // namespace

IndexMemory& index_memory(int16_t handle) {
    if (handle < 0 || handle >= OS_HANDLE_SLOTS) {
        forget_nodes(memories[SCRATCH]);
        memories[SCRATCH] = IndexMemory{};
        return memories[SCRATCH];
    }
    IndexMemory& memory = memories[handle];
    const uint64_t open = os().open_number(handle);
    if (memory.open_number != open || open == 0) {
        forget_nodes(memory);
        memory = IndexMemory{};
        memory.open_number = open;
        memory.shared = os().shared_start(handle, INDEX_HEADER_BYTES);
    }
    return memory;
}

size_t kept_node_bytes() { return kept_bytes; }

uint32_t shared_change_count(const IndexMemory& memory) {
    uint8_t bytes[4];
    const uint32_t word = __atomic_load_n(change_count_word(memory.shared), __ATOMIC_ACQUIRE);
    std::memcpy(bytes, &word, sizeof bytes);
    return load_be32(bytes);
}

void publish_change_count(IndexMemory& memory, uint32_t count) {
    uint8_t bytes[4];
    store_be32(bytes, count);
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    __atomic_store_n(change_count_word(memory.shared), word, __ATOMIC_RELEASE);
}

void keep_header(IndexMemory& memory, const IndexHeader& header) {
    if (!memory.kept || memory.header.change_count != header.change_count) forget_nodes(memory);
    memory.kept = true;
    memory.header = header;
}

void keep_own_change(IndexMemory& memory, const IndexHeader& header) {
    memory.header = header;
    memory.cursor_leaf = nullptr;
}

void forget_index(IndexMemory& memory) {
    memory.kept = false;
    forget_nodes(memory);
}

const uint8_t* kept_node(IndexMemory& memory, int32_t number) {
    if (!memory.kept || number < 0 || static_cast<size_t>(number) >= memory.nodes.size())
        return nullptr;
    const auto at = static_cast<size_t>(number);
    const uint8_t* node = memory.nodes[at].get();
    if (node != nullptr) memory.used[at] = 1;
    return node;
}

void keep_node(IndexMemory& memory, int32_t number, const uint8_t* bytes, size_t size) {
    if (!memory.kept || number < 0) return;
    if (memory.node_size != size) forget_nodes(memory);
    memory.node_size = size;
    const auto at = static_cast<size_t>(number);
    if (at >= memory.nodes.size() || !memory.nodes[at]) {
        make_room(size);  // which may forget nodes of this memory too
        if (at >= memory.nodes.size()) {
            memory.nodes.resize(at + 1);
            memory.used.resize(at + 1);
        }
        memory.nodes[at] = std::make_unique<uint8_t[]>(size);
    } else {
        count_node(memory, memory.nodes[at].get(), false);
    }
    std::memcpy(memory.nodes[at].get(), bytes, size);
    memory.used[at] = 1;
    count_node(memory, bytes, true);
}

}  // namespace kv
