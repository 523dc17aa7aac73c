#include "data/sys_service.h"

namespace kv {

namespace {
HeldLock held[HELD_LOCK_SLOTS];
}

// PLACEHOLDER bodies so the tree links.
HeldLock* held_lock_table() { return held; }
void clear_held_locks() {}
int16_t named_lock(int16_t, int32_t, int16_t, bool) { return -1; }
int16_t lock_record(int32_t, int16_t) { return -1; }
int16_t unlock_record(int32_t, int16_t) { return -1; }
void release_all_locks() {}

}  // namespace kv
