/*
 * Answers every allocation with null and every release with -1; out_of_memory aborts the process,
 * so it never returns.
 */
#include "frame/memory.h"

#include <cstdlib>

namespace kv {

void* mem_alloc(uint16_t) { return nullptr; }  // PLACEHOLDER
int16_t mem_free(void*) { return -1; }          // PLACEHOLDER
void mem_compact() {}                           // PLACEHOLDER
void out_of_memory(int16_t, int) { std::abort(); }  // PLACEHOLDER
void mem_reset() {}                             // PLACEHOLDER

}  // namespace kv
