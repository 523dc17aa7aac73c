// A scratch file of a tool that must not hold all of its input in memory: made in the
// temporary directory ($TMPDIR or /tmp) and removed at once, so that it goes away with the
// process however that ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace kv {

struct SpillFile {
    std::fstream stream;     // read and write, binary
    int64_t size = 0;        // bytes appended
    bool appending = false;  // the write position is at the end
};

// 0, or the failure to make it (RC_NOT_FOUND: no temporary directory, RC_DENIED, RC_DISK_FULL).
int16_t create_spill_file(SpillFile* file);
// 0, or RC_DISK_FULL when the bytes cannot be written.
int16_t append_spill(SpillFile* file, const void* bytes, size_t length);
// Reads `length` bytes at `offset`: 0, or RC_SHORT when they are not all there.
int16_t read_spill(SpillFile* file, int64_t offset, void* bytes, size_t length);

}  // namespace kv
