// Conventions shared by every record file: reading its header (base/file_header.h), the
// free-slot mark (six bytes FFh) and binary search over sorted record files.
#pragma once

#include <cstdint>

#include "base/file_header.h"

namespace kv {

constexpr int16_t SLOT_IN_USE = 14;

// Reads record 0's header into native order; a failure is shown (place 72) and returned.
// `lock_held`: the caller holds record 0, so no other console's lock needs testing for.
int16_t read_file_header(FileHeader* header, int16_t handle, bool lock_held = false);
// The file's size in bytes, or -1 when it cannot be told.
int64_t file_size(int16_t handle);
// The last record a walk over the file's slots visits: `capacity` (the header's), held to the
// records the file holds after record 0, so that a damaged capacity cannot send a walk far past
// the file's end; 0 when the file holds none.
int32_t walk_limit(int16_t handle, int32_t capacity);
// The walk limit of the file's own header; 0 when the header cannot be read.
int32_t slots_to_walk(int16_t handle);
// A free slot begins with this many bytes of 0xFF.
constexpr int FREE_MARK_BYTES = 6;
// Whether a record's bytes begin with the free-slot mark.
bool slot_marked_free(const uint8_t* record);
// 14 when in use, 0 when free, else the error of reading the mark (6 for a record another
// console holds, unless `check_locks` is false: callers that lock the slot next, or hold the
// lock that guards it, learn of another console's lock from that).
int16_t slot_in_use(int32_t record, int16_t record_length, int16_t handle,
                    bool check_locks = true);
// The record number (> 0) with the record in `buffer`, 0 when not found (the not-found message
// is shown), or the negated error of a failed read.
int32_t search_sorted(int32_t first, int32_t last, const void* key, int key_length, void* buffer,
                      int16_t record_length, int key_offset, int16_t handle, int16_t place,
                      int16_t not_found_message);

}  // namespace kv
