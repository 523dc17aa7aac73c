#include "system/memory.h"

#include <cstring>

#include "base/format.h"
#include "base/run_context.h"
#include "system/console.h"
#include "system/process.h"

namespace kv {

namespace {

// Block header, at a multiple of 6 bytes from the arena's start:
//   offset 0, 4 bytes: offset of the next block's header (END_OF_CHAIN for the end marker)
//   offset 4, 2 bytes: in-use word, BLOCK_FREE, BLOCK_IN_USE or BLOCK_END
// Payloads follow their headers directly, so they are only 2-byte aligned.
constexpr uint32_t END_MARKER = ARENA_BYTES;
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFF;
constexpr int16_t BLOCK_FREE = 0;
constexpr int16_t BLOCK_IN_USE = 1;
constexpr int16_t BLOCK_END = -1;

alignas(16) uint8_t arena[ARENA_BYTES + BLOCK_HEADER_BYTES];
bool laid_out = false;  // the head is empty until the first allocation after a reset

uint32_t next_of(uint32_t block) {
    uint32_t next;
    std::memcpy(&next, arena + block, sizeof next);
    return next;
}

int16_t use_of(uint32_t block) {
    int16_t use;
    std::memcpy(&use, arena + block + 4, sizeof use);
    return use;
}

void write_header(uint32_t block, uint32_t next, int16_t use) {
    std::memcpy(arena + block, &next, sizeof next);
    std::memcpy(arena + block + 4, &use, sizeof use);
}

void set_use(uint32_t block, int16_t use) { write_header(block, next_of(block), use); }

void lay_out() {
    write_header(0, END_MARKER, BLOCK_FREE);
    write_header(END_MARKER, END_OF_CHAIN, BLOCK_END);
    laid_out = true;
}

[[noreturn]] void allocation_error(const void* where) {
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(where) & 0xFFFF);
    format_to_console("\nAllocation Error. %04x\n", offset);
    terminate(0);
}

// The block after `block`, checked: a header overwritten by a caller's overrun ends the
// process instead of sending the walk astray.
uint32_t checked_next(uint32_t block) {
    const uint32_t next = next_of(block);
    if (next <= block || next > END_MARKER || next - block < BLOCK_HEADER_BYTES ||
        next % BLOCK_HEADER_BYTES != 0 || use_of(next) < BLOCK_END || use_of(next) > BLOCK_IN_USE)
        allocation_error(arena + block + BLOCK_HEADER_BYTES);
    return next;
}

// One first-fit walk; the payload offset of the taken block, or 0.
uint32_t take_first_fit(uint32_t size) {
    for (uint32_t block = 0; block != END_MARKER; block = checked_next(block)) {
        const uint32_t next = next_of(block);
        // The payload must exceed the size by more than a header, so that the split leaves a
        // free block with room in it; an exactly fitting block is passed over.
        const int64_t spare = int64_t{next} - block - 2 * BLOCK_HEADER_BYTES;
        if (use_of(block) != BLOCK_FREE || spare <= int64_t{size}) continue;
        const uint32_t rest = block + BLOCK_HEADER_BYTES + size;
        write_header(rest, next, BLOCK_FREE);
        write_header(block, rest, BLOCK_IN_USE);
        return block + BLOCK_HEADER_BYTES;
    }
    return 0;
}

// Whether `header` is the header of a block on the chain.
bool on_chain(uint32_t header) {
    for (uint32_t block = 0; block != END_MARKER; block = checked_next(block))
        if (block == header) return true;
    return false;
}

}  // namespace

void* mem_alloc(uint16_t size) {
    if (!laid_out) lay_out();
    const uint32_t rounded = (static_cast<uint32_t>(size) + 5) / 6 * 6;
    for (int pass = 0; pass < 2; ++pass) {
        if (const uint32_t payload = take_first_fit(rounded)) return arena + payload;
        mem_compact();
    }
    return nullptr;
}

// The objects start 2 to OBJECT_ALIGNMENT bytes into the block; the byte before them says how far.
void* mem_alloc_objects(uint16_t size) {
    if (size > 0xFFFF - OBJECT_ALIGNMENT) return nullptr;
    auto* block = static_cast<uint8_t*>(mem_alloc(static_cast<uint16_t>(size + OBJECT_ALIGNMENT)));
    if (block == nullptr) return nullptr;
    const auto gap = static_cast<uint8_t>(
        OBJECT_ALIGNMENT - reinterpret_cast<uintptr_t>(block) % OBJECT_ALIGNMENT);
    block[gap - 1] = gap;
    return block + gap;
}

int16_t mem_free_objects(void* objects) {
    if (!objects) return 0;
    auto* start = static_cast<uint8_t*>(objects);
    return mem_free(start - start[-1]);
}

void mem_compact() {
    if (!laid_out) return;
    for (uint32_t block = 0; block != END_MARKER; block = checked_next(block)) {
        if (use_of(block) != BLOCK_FREE) continue;
        for (uint32_t next = checked_next(block); use_of(next) == BLOCK_FREE;
             next = checked_next(block))
            write_header(block, next_of(next), BLOCK_FREE);
    }
}

int16_t mem_free(void* block) {
    if (!block) return 0;
    // Only a payload of a block on the chain has a header to look at.
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto start = reinterpret_cast<uintptr_t>(arena);
    if (!laid_out || address < start + BLOCK_HEADER_BYTES || address > start + END_MARKER)
        allocation_error(block);
    const auto header = static_cast<uint32_t>(address - start) - BLOCK_HEADER_BYTES;
    if (!on_chain(header) || use_of(header) != BLOCK_IN_USE) allocation_error(block);
    set_use(header, BLOCK_FREE);
    mem_compact();
    return 0;
}

void out_of_memory(int16_t place, int size) {
    format_to_buffer(ctx.work_text, "\a%4s%02d:%5s:%d/26R Out Of Memory. Size Needed - %ld",
                     ctx.app_code, ctx.program_number, ctx.version, place, size);
    if (ctx.console_ready) {
        const OnBaseScreen base;  // the message line of the screen, not a row of an open window
        clear_line(23);
        print_at(23, 0, ATTR_PROMPT, "%s", ctx.work_text);
    } else {
        format_to_console("\n%s\n", ctx.work_text);
    }
    terminate(0);
}

void mem_reset() { laid_out = false; }

}  // namespace kv
