#include "records/index_memory.h"

#include <cstring>

#include "base/stored_numbers.h"
#include "platform/os.h"

namespace kv {

namespace {

constexpr int CHANGE_COUNT_OFFSET = 12;

IndexMemory memories[OS_HANDLE_SLOTS];
IndexMemory scratch;  // for a handle outside the table: never kept between operations

uint32_t* change_count_word(uint8_t* shared) {
    // The mapping starts on a page, so the word is aligned.
    return reinterpret_cast<uint32_t*>(shared + CHANGE_COUNT_OFFSET);
}

}  // namespace

IndexMemory& index_memory(int16_t handle) {
    if (handle < 0 || handle >= OS_HANDLE_SLOTS) {
        scratch = IndexMemory{};
        return scratch;
    }
    IndexMemory& memory = memories[handle];
    const uint64_t open = os().open_number(handle);
    if (memory.open_number != open || open == 0) {
        memory = IndexMemory{};
        memory.open_number = open;
        memory.shared = os().shared_start(handle, INDEX_HEADER_BYTES);
    }
    return memory;
}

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
    if (!memory.kept || memory.header.change_count != header.change_count) {
        memory.nodes.clear();
        memory.node_bytes = 0;
        memory.cursor_leaf = nullptr;
    }
    memory.kept = true;
    memory.header = header;
}

void keep_own_change(IndexMemory& memory, const IndexHeader& header) {
    memory.header = header;
    memory.cursor_leaf = nullptr;
}

void forget_index(IndexMemory& memory) {
    memory.kept = false;
    memory.nodes.clear();
    memory.node_bytes = 0;
    memory.cursor_leaf = nullptr;
}

const uint8_t* kept_node(const IndexMemory& memory, int32_t number) {
    if (!memory.kept || number < 0 || static_cast<size_t>(number) >= memory.nodes.size())
        return nullptr;
    return memory.nodes[static_cast<size_t>(number)].get();
}

void keep_node(IndexMemory& memory, int32_t number, const uint8_t* bytes, size_t size) {
    if (!memory.kept || number < 0) return;
    const auto at = static_cast<size_t>(number);
    if (at >= memory.nodes.size()) memory.nodes.resize(at + 1);
    auto& slot = memory.nodes[at];
    if (!slot) {
        if (memory.node_bytes + size > INDEX_MEMORY_BYTES) {
            memory.nodes.clear();
            memory.node_bytes = 0;
            memory.cursor_leaf = nullptr;
            return keep_node(memory, number, bytes, size);
        }
        slot = std::make_unique<uint8_t[]>(size);
        memory.node_bytes += size;
    }
    std::memcpy(slot.get(), bytes, size);
}

}  // namespace kv
