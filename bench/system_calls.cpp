// The system calls of the record layer's side, counted by an Os that stands in for the POSIX one
// and counts every call that reaches the kernel: transfers, locks and lock tests, opens, closes
// and the seek to a file's end. Positions and the clock are kept without the kernel.
#include "bench/system_calls.h"

#include "platform/posix_os.h"

namespace kv::bench {

namespace {

class CountingOs : public PosixOs {
public:
    int64_t calls = 0;

    int open_file(const char* path, ShareMode mode, int16_t* handle) override {
        ++calls;
        return PosixOs::open_file(path, mode, handle);
    }
    int close_file(int16_t handle) override {
        ++calls;
        return PosixOs::close_file(handle);
    }
    int seek(int16_t handle, int64_t offset, bool to_end) override {
        if (to_end) ++calls;
        return PosixOs::seek(handle, offset, to_end);
    }
    int read_at(int16_t handle, int64_t offset, void* buffer, int count) override {
        ++calls;
        return PosixOs::read_at(handle, offset, buffer, count);
    }
    int write_at(int16_t handle, int64_t offset, const void* buffer, int count) override {
        ++calls;
        return PosixOs::write_at(handle, offset, buffer, count);
    }
    int lock_region(int16_t handle, int64_t offset, int64_t length) override {
        ++calls;
        return PosixOs::lock_region(handle, offset, length);
    }
    int unlock_region(int16_t handle, int64_t offset, int64_t length) override {
        ++calls;
        return PosixOs::unlock_region(handle, offset, length);
    }
    int region_locked_by_other(int16_t handle, int64_t offset, int64_t length) override {
        ++calls;
        return PosixOs::region_locked_by_other(handle, offset, length);
    }
};

CountingOs* counting = nullptr;

}  // namespace

void count_system_calls() {
    if (counting != nullptr) return;
    counting = new CountingOs;
    set_os(counting);
}

int64_t system_calls() { return counting != nullptr ? counting->calls : 0; }

}  // namespace kv::bench
