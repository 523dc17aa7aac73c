// Record locks: SVC_LOCK and SVC_UNLOCK by os type, and the held lock table of the os types
// that lock by name. A lock is never waited for here; a refused lock gives 6 at once.
//
// Every os type locks through the same byte-range lock on the file, so that consoles of one
// installation exclude each other whatever OSTYPE each was given: a lock kept only in a table
// (os type 8) or in a lock file of its own (os type 7) would let a console of another type
// change the same record at the same time. What the named-lock types keep besides is the held
// lock table, with its second request granted at once and its release of every lock at the end.
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "base/format.h"
#include "base/os_types.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/os.h"
#include "system/file_control.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr int DOS_INVALID_FUNCTION = 1;  // the system has no locking: the lock counts as granted
constexpr int DOS_INVALID_PARAMETER = 87;

HeldLock held_locks[HELD_LOCK_SLOTS];

bool same_lock(const HeldLock& a, const HeldLock& b) {
    return a.handle == b.handle && a.offset == b.offset && a.length == b.length &&
           std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

bool is_free(const HeldLock& slot) { return slot.name[0] == '\0'; }

// A text field of the FileControl up to its NUL, never beyond its width.
std::string field_text(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

HeldLock lock_of(int16_t handle, int32_t offset, int16_t length) {
    HeldLock lock;
    lock.handle = handle;
    lock.offset = offset;
    lock.length = length;
    const FileControl& file = file_control(handle);
    long record = length > 0 ? offset / length : 0;
    format_to_buffer(lock.name, "%s%s%02d%010ld",
                     field_text(file.app_code, sizeof file.app_code - 1).c_str(),
                     field_text(file.company_code, sizeof file.company_code - 1).c_str(),
                     file.file_number, record);
    return lock;
}

HeldLock* find_lock(const HeldLock& wanted) {
    for (HeldLock& slot : held_locks) {
        if (!is_free(slot) && same_lock(slot, wanted)) return &slot;
    }
    return nullptr;
}

HeldLock* free_lock_slot() {
    for (HeldLock& slot : held_locks) {
        if (is_free(slot)) return &slot;
    }
    return nullptr;
}

// Asks the system for the lock or its release; true when granted.
bool system_lock(const HeldLock& lock, bool unlock) {
    Os& system = os();
    const int result = unlock ? system.unlock_region(lock.handle, lock.offset, lock.length)
                              : system.lock_region(lock.handle, lock.offset, lock.length);
    return result == 0 || system.last_error.dos_code == DOS_INVALID_FUNCTION;
}

int16_t take_named_lock(const HeldLock& wanted) {
    if (find_lock(wanted)) return RC_OK;
    HeldLock* slot = free_lock_slot();
    if (!slot) return translate_error(SVC_LOCK, EDEADLOCK, 0);
    *slot = wanted;
    if (!system_lock(wanted, false)) {
        *slot = HeldLock{};
        return translate_error(SVC_LOCK, EACCES, 0);
    }
    return RC_OK;
}

void drop_named_lock(const HeldLock& wanted) {
    if (HeldLock* held = find_lock(wanted)) *held = HeldLock{};
    system_lock(wanted, true);
}

// The byte-range lock of os type 5 and every type that does not lock by name.
int16_t region_lock(int16_t handle, int64_t offset, int16_t length, bool unlock) {
    int result = unlock ? os().unlock_region(handle, offset, length)
                        : os().lock_region(handle, offset, length);
    if (result == 0) return RC_OK;
    return translate_error(unlock ? SVC_UNLOCK : SVC_LOCK, os().last_error.error_class,
                           os().last_error.dos_code);
}

}  // namespace

HeldLock* held_lock_table() { return held_locks; }

void clear_held_locks() {
    for (HeldLock& slot : held_locks) slot = HeldLock{};
}

int16_t named_lock(int16_t handle, int32_t offset, int16_t length, bool unlock) {
    HeldLock wanted = lock_of(handle, offset, length);
    if (!unlock) return take_named_lock(wanted);
    drop_named_lock(wanted);
    return RC_OK;
}

int16_t record_lock_service(int32_t record, int16_t length, int16_t handle, bool unlock) {
    int16_t op = unlock ? SVC_UNLOCK : SVC_LOCK;
    int64_t offset = record_offset(record, length);
    // A region the lock table cannot describe, or an empty one, is no record.
    if (length <= 0 || offset < 0 || offset > std::numeric_limits<int32_t>::max()) {
        return translate_error(op, EINVAL, DOS_INVALID_PARAMETER);
    }
    if (!os_type_traits(ctx.os_type).locks_by_name) return region_lock(handle, offset, length, unlock);
    return named_lock(handle, static_cast<int32_t>(offset), length, unlock);
}

int16_t lock_record(int32_t record, int16_t handle) {
    return svc_lock(record, static_cast<int16_t>(file_control(handle).record_length), handle);
}

int16_t unlock_record(int32_t record, int16_t handle) {
    svc_unlock(record, static_cast<int16_t>(file_control(handle).record_length), handle);
    return RC_OK;
}

void release_all_locks() {
    for (HeldLock& slot : held_locks) {
        if (is_free(slot)) continue;
        system_lock(slot, true);
        slot = HeldLock{};
    }
}

}  // namespace kv
