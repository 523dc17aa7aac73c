// Locks of the POSIX Os: non-blocking byte-range locks of records, and named locks realised as
// one-byte locks in the installation's shared lock file <VUSER>UTLOCKS.DAT at an offset derived
// from the name (two names sharing an offset only make a lock refused falsely).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/posix_os.h"

namespace kv {

namespace {

constexpr const char* LOCK_FILE_NAME = "UTLOCKS.DAT";
constexpr uint64_t NAMED_LOCK_SPAN = uint64_t{1} << 40;  // offsets 0 .. 2^40-1 of the lock file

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

// FNV-1a: the same name gives the same offset in every process.
int64_t named_lock_offset(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<int64_t>(hash % NAMED_LOCK_SPAN);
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

PosixOs::LockFile* PosixOs::lock_file() {
    const char* directory = env_source_->get_env("VUSER");
    std::string path = std::string(directory ? directory : "") + LOCK_FILE_NAME;
    LockFile& file = lock_files_[path];
    if (file.fd >= 0 && file.owner != getpid()) {
        // The parent's descriptor: closing this copy leaves the parent's locks in place.
        ::close(file.fd);
        file = LockFile{};
    }
    if (file.fd < 0) {
        file.owner = getpid();
        file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (file.fd < 0) {
            fail_with_errno();
            lock_files_.erase(path);
            return nullptr;
        }
    }
    return &file;
}

int PosixOs::named_lock(const char* name, bool unlock) {
    LockFile* file = lock_file();
    if (!file) return -1;
    int64_t offset = named_lock_offset(name);
    auto held = file->held.find(offset);
    if (unlock) {
        // Several names of this process may share the offset: the byte stays locked until the
        // last of them is released.
        if (held != file->held.end() && --held->second == 0) {
            file->held.erase(held);
            set_region_lock(file->fd, F_UNLCK, offset, 1);
        }
    } else if (held != file->held.end()) {
        ++held->second;
    } else {
        if (set_region_lock(file->fd, F_WRLCK, offset, 1) < 0) return fail_with_errno();
        file->held[offset] = 1;
    }
    last_error = {};
    return 0;
}

}  // namespace kv
