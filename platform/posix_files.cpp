// Files of the POSIX Os: the legacy handle table, sharing modes through the sentinel lock, and
// the transfers. Descriptors are opened with O_CLOEXEC so that a replaced process inherits none.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_os.h"

namespace kv {

namespace {

struct DosCode {
    int error_class;
    int dos_code;
};

// The DOS error numbers of the conditions the translation tables distinguish.
constexpr DosCode DOS_CODES[] = {
    {EOPNOTSUPP, 1}, {ENOSYS, 1},   {ENOENT, 2},       {ENOTDIR, 3},  {ENAMETOOLONG, 3},
    {ELOOP, 3},      {EMFILE, 4},   {EACCES, 5},       {EPERM, 5},    {EISDIR, 5},
    {EROFS, 5},      {EBADF, 6},    {ENOMEM, 8},       {ENODEV, 15},  {ENXIO, 15},
    {EXDEV, 17},     {EIO, 31},     {EBUSY, 32},       {EAGAIN, 33},  {EDEADLK, 36},
    {ENOLCK, 36},    {ENOSPC, 39},  {EFBIG, 39},       {EEXIST, 80},  {EINVAL, 87},
    {EPIPE, 109},
};

// Conditions that mean the same to the system are reported under one error class.
int normalised(int error_class) {
    switch (error_class) {
        case ENFILE: return EMFILE;
        case EDQUOT: return ENOSPC;
        default: return error_class;
    }
}

bool valid_handle(int16_t handle) { return handle >= 0 && handle < OS_HANDLE_SLOTS; }

// Local file systems, where every process maps the same page cache that reads and writes use.
// Network file systems keep a copy per machine and are left out.
bool shares_pages(int64_t type) {
    constexpr int64_t LOCAL[] = {0xEF53,     0x58465342, 0x9123683E, 0x01021994,
                                 0x794C7630, 0xF2F52010, 0x2FC12FC1, 0x4D44,     0x5346544E};
    for (int64_t local : LOCAL)
        if (type == local) return true;
    return false;
}

// The lock that marks the sharing mode of an open.
short sentinel_type(ShareMode mode) { return mode == ShareMode::shared ? F_RDLCK : F_WRLCK; }

}  // namespace

int dos_code_for(int error_class) {
    for (const DosCode& code : DOS_CODES) {
        if (code.error_class == error_class) return code.dos_code;
    }
    return 0;
}

PosixOs::PosixOs() {
    for (int fd = 0; fd < 3; ++fd) slots_[fd] = {SlotKind::console, fd, -1};
    slots_[3].kind = SlotKind::aux;
    slots_[OS_PRINTER_HANDLE].kind = SlotKind::standard_printer;
}

int PosixOs::fail(int error_class) {
    error_class = normalised(error_class);
    last_error = {error_class, dos_code_for(error_class)};
    return -1;
}

int PosixOs::descriptor(int16_t handle) {
    if (!valid_handle(handle) || slots_[handle].fd < 0) return fail(EBADF);
    return slots_[handle].fd;
}

int PosixOs::free_slot() {
    for (int slot = 3; slot < OS_HANDLE_SLOTS; ++slot) {
        if (slots_[slot].kind == SlotKind::free) return slot;
    }
    return -1;
}

int PosixOs::install(int slot, SlotKind kind, int fd, pid_t child, int16_t* handle) {
    slots_[slot] = {kind, fd, child};
    *handle = static_cast<int16_t>(slot);
    last_error = {};
    return 0;
}

int PosixOs::release_slot(Slot& slot) {
    if (slot.mapped != nullptr) munmap(slot.mapped, slot.mapped_bytes);
    slot.mapped = nullptr;
    slot.mapped_bytes = 0;
    if (slot.child > 0) return release_command(slot);
    int error = 0;
    if (slot.fd >= 0 && ::close(slot.fd) < 0) error = errno;
    slot.fd = -1;
    return error;
}

int PosixOs::create_file(const char* path) { return create(path, 0); }

int PosixOs::create_new_file(const char* path) { return create(path, O_EXCL); }

int PosixOs::create(const char* path, int flags) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) return fail_with_errno();
    // Truncating a file that another open uses would destroy its data: refused like a
    // conflicting open.
    int in_use = region_conflicts(fd, F_WRLCK, SHARE_SENTINEL_OFFSET, 1);
    int error = in_use < 0 ? errno : in_use > 0 ? EACCES : 0;
    if (error == 0 && ftruncate(fd, 0) < 0) error = errno;
    ::close(fd);
    if (error != 0) return fail(error);
    last_error = {};
    return 0;
}

int PosixOs::open_file(const char* path, ShareMode mode, int16_t* handle) {
    int slot = free_slot();
    if (slot < 0) return fail(EMFILE);
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail_with_errno();
    if (set_region_lock(fd, sentinel_type(mode), SHARE_SENTINEL_OFFSET, 1) < 0) {
        int error = errno == EAGAIN ? EACCES : errno;
        ::close(fd);
        return fail(error);
    }
    install(slot, SlotKind::file, fd, -1, handle);
    slots_[slot].open_number = ++opens_;
    return 0;
}

// The whole file is mapped at the first request, so that the index header and every record
// lie in one mapping; a file that cannot be mapped is remembered as such for the open, so that
// asking again costs no system call.
uint8_t* PosixOs::shared_start(int16_t handle, int length) {
    if (!valid_handle(handle) || slots_[handle].kind != SlotKind::file || length <= 0)
        return nullptr;
    Slot& slot = slots_[handle];
    if (slot.mapped == nullptr && !slot.map_refused) map_whole_file(slot);
    return static_cast<size_t>(length) <= slot.mapped_bytes ? slot.mapped : nullptr;
}

void PosixOs::map_whole_file(Slot& slot) {
    slot.map_refused = true;
    struct stat status;
    struct statfs file_system;
    if (fstat(slot.fd, &status) < 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return;
    if (fstatfs(slot.fd, &file_system) < 0 || !shares_pages(file_system.f_type)) return;
    const auto bytes = static_cast<size_t>(status.st_size);
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, slot.fd, 0);
    if (at == MAP_FAILED) return;
    slot.mapped = static_cast<uint8_t*>(at);
    slot.mapped_bytes = bytes;
    slot.map_refused = false;
}

uint64_t PosixOs::open_number(int16_t handle) {
    return valid_handle(handle) && slots_[handle].kind == SlotKind::file ? slots_[handle].open_number : 0;
}

int PosixOs::close_file(int16_t handle) {
    if (!valid_handle(handle)) return fail(EBADF);
    Slot& slot = slots_[handle];
    switch (slot.kind) {
        case SlotKind::console:
        case SlotKind::standard_printer:
            return 0;
        case SlotKind::free:
            return fail(EBADF);
        case SlotKind::aux:
            slot.kind = SlotKind::free;
            return 0;
        case SlotKind::file:
        case SlotKind::device:
        case SlotKind::pipe: {
            const int error = release_slot(slot);
            slot.kind = SlotKind::free;
            if (error != 0) return fail(error);
            last_error = {};
            return 0;
        }
    }
    return fail(EBADF);
}

int PosixOs::delete_file(const char* path) {
    if (::unlink(path) < 0) return fail_with_errno();
    last_error = {};
    return 0;
}

int PosixOs::seek(int16_t handle, int64_t offset, bool to_end) {
    int fd = descriptor(handle);
    if (fd < 0) return -1;
    Slot& slot = slots_[handle];
    if (slot.kind != SlotKind::file) {
        off_t at = to_end ? lseek(fd, 0, SEEK_END) : lseek(fd, offset, SEEK_SET);
        return at < 0 ? fail_with_errno() : 0;
    }
    if (to_end) {
        struct stat status;
        if (fstat(fd, &status) < 0) return fail_with_errno();
        offset = status.st_size;
    }
    if (offset < 0) return fail(EINVAL);
    slot.position = offset;
    return 0;
}

int64_t PosixOs::tell(int16_t handle) {
    int fd = descriptor(handle);
    if (fd < 0) return -1;
    if (slots_[handle].kind == SlotKind::file) return slots_[handle].position;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return fail_with_errno();
    return at;
}

namespace {

// Repeats a transfer until `count` bytes have moved, the end of the file is met or it fails;
// `step(done)` moves the bytes from `done` on. A failure after some bytes counts as short.
template <class Step>
int transfer_all(int count, Step step) {
    int done = 0;
    while (done < count) {
        ssize_t moved = step(done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && done == 0) return -1;
        if (moved <= 0) break;
        done += static_cast<int>(moved);
    }
    return done;
}

}  // namespace

int PosixOs::read(int16_t handle, void* buffer, int count) {
    return read_at(handle, -1, buffer, count);
}

int PosixOs::write(int16_t handle, const void* buffer, int count) {
    return write_at(handle, -1, buffer, count);
}

template <class Step>
int PosixOs::transfer(int16_t handle, int64_t offset, int count, Step step) {
    int fd = descriptor(handle);
    if (fd < 0) return -1;
    if (count < 0) return fail(EINVAL);
    Slot& slot = slots_[handle];
    const bool file = slot.kind == SlotKind::file;
    const int64_t start = !file ? -1 : offset < 0 ? slot.position : offset;
    int done = transfer_all(count, [&](int from) {
        return step(fd, from, start < 0 ? -1 : start + from);
    });
    if (done < 0) return fail_with_errno();
    if (file) slot.position = start + done;
    return done;
}

int PosixOs::read_at(int16_t handle, int64_t offset, void* buffer, int count) {
    auto* bytes = static_cast<char*>(buffer);
    return transfer(handle, offset, count, [&](int fd, int from, int64_t at) {
        return at < 0 ? ::read(fd, bytes + from, count - from)
                      : ::pread(fd, bytes + from, count - from, at);
    });
}

int PosixOs::write_at(int16_t handle, int64_t offset, const void* buffer, int count) {
    const auto* bytes = static_cast<const char*>(buffer);
    if (valid_handle(handle) && slots_[handle].child > 0) {
        return write_to_command(handle, bytes, count);
    }
    return transfer(handle, offset, count, [&](int fd, int from, int64_t at) {
        return at < 0 ? ::write(fd, bytes + from, count - from)
                      : ::pwrite(fd, bytes + from, count - from, at);
    });
}

// A command that stops taking its output is stopped, and the rest of its printout refused as
// lost, instead of holding the console (and its keys) in a write.
int PosixOs::write_to_command(int16_t handle, const char* bytes, int count) {
    Slot& slot = slots_[handle];
    if (slot.output_cut) return fail(ETIMEDOUT);
    const int written = transfer(handle, -1, count, [&](int fd, int from, int64_t) {
        slot.output_cut = true;  // until the bytes are taken, as a signal's end would cut them
        const ssize_t moved = write_to_printer_command(fd, bytes + from, count - from);
        slot.output_cut = moved < 0 && errno == ETIMEDOUT;
        return moved;
    });
    if (slot.output_cut) stop_printer_command(slot.child);
    return written;
}

}  // namespace kv
