// A record lock held by another console, for tests that run in one process: the lock is taken
// through an open file description of its own, which the record layer sees as another process's.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kv::test {

class ForeignLock {
public:
    // Locks record `record` of the file at `path`, whose records are `record_length` bytes.
    ForeignLock(const std::string& path, int32_t record, int record_length)
        : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)),
          offset_(int64_t{record} * record_length),
          length_(record_length) {
        locked_ = fd_ >= 0 && set(F_WRLCK);
    }
    ~ForeignLock() {
        release();
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool locked() const { return locked_; }
    void release() {
        if (locked_) set(F_UNLCK);
        locked_ = false;
    }

private:
    bool set(short type) {
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset_;
        lock.l_len = length_;
        return fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }

    int fd_;
    int64_t offset_;
    int64_t length_;
    bool locked_ = false;
};

}  // namespace kv::test
