// The dispatcher and the file, clock and terminal operations; locks live in record_locks.cpp,
// printers in printer_service.cpp, the translation of failures in error_translation.cpp.
#include "system/sys_service.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "base/os_types.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/text.h"
#include "platform/os.h"
#include "system/process.h"

namespace kv {

namespace {

constexpr int DATE_TEXT_BYTES = 9;
constexpr int TIME_TEXT_BYTES = 6;
constexpr int SECOND_CENTURY = 2000;

// The translated error of the failure the Os just reported.
int16_t failure(int16_t op) {
    return translate_error(op, os().last_error.error_class, os().last_error.dos_code);
}

// 0, or the translated error when the Os call failed.
int16_t checked(int16_t op, int result) {
    if (result < 0) return failure(op);
    return RC_OK;
}

ShareMode share_mode(int16_t mode) {
    return mode == OPEN_SHARED ? ShareMode::shared : ShareMode::exclusive;
}

// Directories named by the environment keep their case; only the file name is upper-cased,
// unless the user named the file.
void upper_case_file_name(char* path, int16_t mode = 0) {
    if (mode & OPEN_AS_NAMED) return;
    char* slash = std::strrchr(path, '/');
    to_upper_text(slash ? slash + 1 : path);
}

int16_t create(SvcArgs& args) {
    if (!args.path || !args.handle_out) return RC_BAD_PATH;
    *args.handle_out = -1;
    upper_case_file_name(args.path, args.mode);
    args.mode &= ~OPEN_AS_NAMED;
    if (args.mode == OPEN_SHARED) {
        int16_t existing;
        if (os().open_file(args.path, ShareMode::exclusive, &existing) == 0) {
            os().close_file(existing);
            return RC_EXISTS;
        }
    }
    // Mode 0 never replaces a file: one that could not be probed (in use elsewhere, no free
    // handle) is not truncated either.
    int created = args.mode == OPEN_SHARED ? os().create_new_file(args.path)
                                           : os().create_file(args.path);
    if (created < 0) return failure(SVC_CREATE);
    if (os().open_file(args.path, share_mode(args.mode), args.handle_out) < 0) {
        *args.handle_out = -1;
        return failure(SVC_OPEN);
    }
    return RC_OK;
}

int16_t remove(SvcArgs& args) {
    if (!args.path) return RC_BAD_PATH;
    upper_case_file_name(args.path);
    return checked(SVC_DELETE, os().delete_file(args.path));
}

int16_t open(SvcArgs& args) {
    if (!args.path || !args.handle_out) return RC_BAD_PATH;
    *args.handle_out = -1;
    upper_case_file_name(args.path, args.mode);
    args.mode &= ~OPEN_AS_NAMED;
    if (os().open_file(args.path, share_mode(args.mode), args.handle_out) < 0) {
        *args.handle_out = -1;
        return failure(SVC_OPEN);
    }
    if (args.mode & OPEN_AT_END) os().seek(*args.handle_out, 0, true);
    return RC_OK;
}

int16_t close(SvcArgs& args) {
    // The console streams and the standard printer handle belong to the environment.
    if (args.handle < FIRST_FILE_HANDLE && args.handle != AUX_HANDLE) return RC_OK;
    return checked(SVC_CLOSE, os().close_file(args.handle));
}

// A record locked by another process cannot be read: EACCES, as the read itself would fail.
// The region starts at the record, or at the handle's position for a negative record number.
int16_t refuse_locked_read(const SvcArgs& args, int count) {
    if (args.lock_held || !os_type_traits(ctx.os_type).locks_refuse_reads || count <= 0)
        return RC_OK;
    const int64_t start =
        args.record < 0 ? os().tell(args.handle) : record_offset(args.record, args.length);
    if (start < 0) return failure(SVC_READ);
    int locked = os().region_locked_by_other(args.handle, start, count);
    if (locked < 0) return failure(SVC_READ);
    if (locked) return translate_error(SVC_READ, EACCES, 0);
    return RC_OK;
}

// The mapping of a file that holds the `count` bytes at `at`, or nullptr.
const uint8_t* mapping_holding(int16_t handle, int64_t at, int count) {
    const int64_t end = at + count;
    if (at < 0 || count <= 0 || end > std::numeric_limits<int>::max()) return nullptr;
    return os().shared_start(handle, static_cast<int>(end));
}

// A read at an offset of a file mapped shared is a copy out of the mapping: the same pages that
// every console's reads and writes go through, so it sees all of them, without a system call.
int read_bytes(int16_t handle, int64_t at, void* buffer, int count) {
    if (const uint8_t* mapped = mapping_holding(handle, at, count)) {
        std::memcpy(buffer, mapped + at, static_cast<size_t>(count));
        return count;
    }
    return os().read_at(handle, at, buffer, count);
}

// A negative record number transfers at the current position; any other at the record's
// offset, without moving the position.
int16_t transfer(int16_t op, SvcArgs& args) {
    const int count = args.count >= 0 ? args.count : args.length;
    const int64_t at = args.record < 0 ? -1 : record_offset(args.record, args.length);
    int moved;
    if (op == SVC_READ) {
        if (int16_t refused = refuse_locked_read(args, count)) return refused;
        moved = read_bytes(args.handle, at, args.buffer, count);
    } else {
        moved = os().write_at(args.handle, at, args.buffer, count);
    }
    if (moved < 0) return failure(op);
    return moved == count ? RC_OK : RC_SHORT;
}

int16_t read(SvcArgs& args) { return transfer(SVC_READ, args); }
int16_t write(SvcArgs& args) { return transfer(SVC_WRITE, args); }

int16_t lock(SvcArgs& args) {
    return record_lock_service(args.record, args.length, args.handle, false);
}
int16_t unlock(SvcArgs& args) {
    return record_lock_service(args.record, args.length, args.handle, true);
}

int16_t printer_open(SvcArgs& args) { return printer_open_service(args.printer); }
int16_t printer_close(SvcArgs&) { return printer_close_service(); }
int16_t terminal(SvcArgs&) { return terminal_number(); }
int16_t print(SvcArgs& args) { return print_service(args.buffer, args.length); }
int16_t nop(SvcArgs&) { return RC_OK; }

int16_t seek(SvcArgs& args) {
    return checked(SVC_SEEK, os().seek(args.handle, args.offset));
}

// Years 2000-2099 are written with "." dividers, the date form of the second hundred years.
int16_t date_time(SvcArgs& args) {
    if (!args.date || !args.time) return RC_OK;
    LocalTime now = os().local_time();
    const char* form = now.year >= SECOND_CENTURY ? "%02d.%02d.%02d" : "%02d/%02d/%02d";
    format_to_buffer(args.date, DATE_TEXT_BYTES, form, now.month, now.day, now.year % 100);
    format_to_buffer(args.time, TIME_TEXT_BYTES, "%02d:%02d", now.hour, now.minute);
    return RC_OK;
}

using Operation = int16_t (*)(SvcArgs&);

// Indexed by operation code.
constexpr Operation OPERATIONS[] = {
    create, remove,  open, close, read, write, lock, unlock, printer_open, printer_close,
    terminal, print, nop,  seek,  date_time,
};
constexpr int16_t OPERATION_COUNT = sizeof OPERATIONS / sizeof OPERATIONS[0];

int16_t call(int16_t op, SvcArgs args) { return sys_service(op, args); }

}  // namespace

int16_t sys_service(int16_t op, SvcArgs& args) {
    if (op < 0 || op >= OPERATION_COUNT) return -1;
    if (!ctx.checks_done) startup_checks();
    return OPERATIONS[op](args);
}

int16_t svc_create(char* path, int16_t mode, int16_t* handle) {
    return call(SVC_CREATE, {.path = path, .mode = mode, .handle_out = handle});
}

int16_t svc_delete(char* path) { return call(SVC_DELETE, {.path = path}); }

int16_t svc_open(char* path, int16_t mode, int16_t* handle) {
    return call(SVC_OPEN, {.path = path, .mode = mode, .handle_out = handle});
}

int16_t svc_close(int16_t handle) { return call(SVC_CLOSE, {.handle = handle}); }

int16_t svc_read(void* buffer, int32_t record, int16_t length, int16_t handle) {
    return call(SVC_READ, {.buffer = buffer, .record = record, .length = length, .handle = handle});
}

int16_t svc_write(const void* buffer, int32_t record, int16_t length, int16_t handle) {
    // The argument record is shared by reads and writes; a write never changes the buffer.
    return call(SVC_WRITE, {.buffer = const_cast<void*>(buffer), .record = record,
                            .length = length, .handle = handle});
}

int16_t svc_read_guarded(void* buffer, int32_t record, int16_t length, int16_t handle) {
    return call(SVC_READ, {.buffer = buffer, .record = record, .length = length,
                           .handle = handle, .lock_held = true});
}

int16_t svc_read_part(void* buffer, int16_t count, int32_t record, int16_t length,
                      int16_t handle, bool check_locks) {
    return call(SVC_READ, {.buffer = buffer, .record = record, .length = length,
                           .handle = handle, .count = count, .lock_held = !check_locks});
}

void svc_read_ahead(int32_t record, int16_t length, int16_t handle) {
    constexpr int CACHE_LINE_BYTES = 64;
    const int64_t at = record < 0 ? -1 : record_offset(record, length);
    const uint8_t* mapped = mapping_holding(handle, at, length);
    if (mapped == nullptr) return;
    for (int64_t line = at; line < at + length; line += CACHE_LINE_BYTES)
        __builtin_prefetch(mapped + line);
}

int16_t svc_lock(int32_t record, int16_t length, int16_t handle) {
    return call(SVC_LOCK, {.record = record, .length = length, .handle = handle});
}

int16_t svc_unlock(int32_t record, int16_t length, int16_t handle) {
    return call(SVC_UNLOCK, {.record = record, .length = length, .handle = handle});
}

int16_t svc_printer_open(int16_t printer) { return call(SVC_PRINTER_OPEN, {.printer = printer}); }

int16_t svc_printer_close() { return call(SVC_PRINTER_CLOSE, {}); }

int16_t svc_terminal() { return call(SVC_TERMINAL, {}); }

int16_t svc_print(const void* buffer, int16_t length) {
    return call(SVC_PRINT, {.buffer = const_cast<void*>(buffer), .length = length});
}

int16_t svc_seek(int16_t handle, int32_t offset) {
    return call(SVC_SEEK, {.handle = handle, .offset = offset});
}

int16_t svc_date_time(char* date, char* time) {
    return call(SVC_DATE_TIME, {.date = date, .time = time});
}

}  // namespace kv
