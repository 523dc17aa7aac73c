// The memory arena: the system's only heap for program buffers (record buffers, dictionaries,
// screen formats, window buffers). First-fit over a chain of blocks with 6-byte headers; emptied
// at once when a program ends.
#pragma once

#include <cstdint>

namespace kv {

// Payload bytes of the arena, followed by a 6-byte end marker.
constexpr uint32_t ARENA_BYTES = 64506;
constexpr uint32_t BLOCK_HEADER_BYTES = 6;

void* mem_alloc(uint16_t size);
int16_t mem_free(void* block);  // ends the process when the block is not in use

// For records that hold pointers, which payloads (2-byte aligned) cannot carry on every CPU: a
// block OBJECT_ALIGNMENT bytes larger whose returned address is aligned for them, given back
// through mem_free_objects.
constexpr uint16_t OBJECT_ALIGNMENT = alignof(void*);
void* mem_alloc_objects(uint16_t size);
int16_t mem_free_objects(void* objects);
void mem_compact();
[[noreturn]] void out_of_memory(int16_t place, int size);
// Forgets every block (the next allocation lays the arena out anew).
void mem_reset();

}  // namespace kv
