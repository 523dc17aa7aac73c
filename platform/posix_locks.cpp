// Locks of the POSIX Os: non-blocking byte-range locks of records.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_os.h"

namespace kv {

namespace {

// Falls back to process-associated locks once the kernel says it has no OFD locks.
bool ofd_locks_missing = false;

flock region(short type, int64_t offset, int64_t length) {
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return lock;
}

int lock_command(int ofd_command, int process_command, int fd, flock* lock) {
    if (!ofd_locks_missing) {
        int result = fcntl(fd, ofd_command, lock);
        if (result == 0 || errno != EINVAL) return result;
        ofd_locks_missing = true;
    }
    return fcntl(fd, process_command, lock);
}

bool valid_region(int64_t offset, int64_t length) {
    // A length of 0 would lock to the end of the file and take the sharing sentinel with it.
    return offset >= 0 && length > 0 && offset + length <= SHARE_SENTINEL_OFFSET;
}

}  // namespace

int set_region_lock(int fd, short type, int64_t offset, int64_t length) {
    flock lock = region(type, offset, length);
    if (lock_command(F_OFD_SETLK, F_SETLK, fd, &lock) == 0) return 0;
    if (errno == EAGAIN) errno = EACCES;
    return -1;
}

int region_conflicts(int fd, short type, int64_t offset, int64_t length) {
    flock lock = region(type, offset, length);
    if (lock_command(F_OFD_GETLK, F_GETLK, fd, &lock) < 0) return -1;
    return lock.l_type == F_UNLCK ? 0 : 1;
}

int PosixOs::lock_region(int16_t handle, int64_t offset, int64_t length) {
    int fd = descriptor(handle);
    if (fd < 0) return -1;
    if (!valid_region(offset, length)) return fail(EINVAL);
    if (set_region_lock(fd, F_WRLCK, offset, length) < 0) return fail_with_errno();
    last_error = {};
    return 0;
}

int PosixOs::unlock_region(int16_t handle, int64_t offset, int64_t length) {
    int fd = descriptor(handle);
    if (fd < 0) return -1;
    if (!valid_region(offset, length)) return fail(EINVAL);
    if (set_region_lock(fd, F_UNLCK, offset, length) < 0) return fail_with_errno();
    last_error = {};
    return 0;
}

int PosixOs::region_locked_by_other(int16_t handle, int64_t offset, int64_t length) {
    int fd = descriptor(handle);
    if (fd < 0) return -1;
    if (!valid_region(offset, length)) return 0;  // no record lock can cover such a region
    int conflict = region_conflicts(fd, F_RDLCK, offset, length);
    if (conflict < 0) return fail_with_errno();
    return conflict;
}

}  // namespace kv
