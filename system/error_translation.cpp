// The translation of a failed operation's error class (errno) and DOS error code into the
// system's result codes: first the error-class table, then the DOS-code table, and a report on
// the console for what neither knows.
#include <cerrno>
#include <span>

#include "base/format.h"
#include "base/result_codes.h"
#include "system/console.h"
#include "system/sys_service.h"

namespace kv {

namespace {

struct Translation {
    int failure;  // error class or DOS code
    int16_t result;
};

struct Row {
    int16_t op;
    std::span<const Translation> translations;
};

constexpr Translation CREATE_CLASSES[] = {
    {ENOENT, RC_NOT_FOUND}, {EEXIST, RC_EXISTS},    {EACCES, RC_DENIED}, {ENOTDIR, RC_NOT_FOUND},
    {EMFILE, RC_TOO_MANY},  {ENOSPC, RC_DISK_FULL}, {EXDEV, RC_BAD_PATH},
};
constexpr Translation DELETE_CLASSES[] = {
    {ENOENT, RC_NOT_FOUND}, {EACCES, RC_NOT_FOUND}, {ENOTDIR, RC_NOT_FOUND}, {EXDEV, RC_BAD_PATH},
};
constexpr Translation OPEN_CLASSES[] = {
    {ENOENT, RC_NOT_FOUND}, {EEXIST, RC_EXISTS}, {EACCES, RC_DENIED},  {EMFILE, RC_TOO_MANY},
    {ENOSPC, RC_DISK_FULL}, {EBADF, RC_DENIED},  {EXDEV, RC_BAD_PATH},
};
constexpr Translation CLOSE_CLASSES[] = {{EBADF, RC_BAD_HANDLE}};
constexpr Translation READ_CLASSES[] = {
    {EBADF, RC_BAD_HANDLE}, {ENOSPC, RC_DISK_FULL}, {EACCES, RC_LOCKED}, {EAGAIN, RC_LOCKED},
};
constexpr Translation WRITE_CLASSES[] = {
    {EBADF, RC_BAD_HANDLE}, {EFBIG, RC_DISK_FULL}, {ENOSPC, RC_DISK_FULL}, {EACCES, RC_LOCKED},
};
// EDEADLOCK is also what a full held lock table reports.
constexpr Translation LOCK_CLASSES[] = {
    {EBADF, RC_BAD_HANDLE}, {EACCES, RC_LOCKED}, {EDEADLOCK, RC_LOCKED}, {EAGAIN, RC_LOCKED},
};

constexpr Row CLASS_ROWS[] = {
    {SVC_CREATE, CREATE_CLASSES}, {SVC_DELETE, DELETE_CLASSES}, {SVC_OPEN, OPEN_CLASSES},
    {SVC_CLOSE, CLOSE_CLASSES},   {SVC_READ, READ_CLASSES},     {SVC_WRITE, WRITE_CLASSES},
    {SVC_LOCK, LOCK_CLASSES},     {SVC_UNLOCK, LOCK_CLASSES},
};

constexpr Translation CREATE_CODES[] = {{15, RC_BAD_PATH}, {152, RC_BAD_PATH}, {156, RC_NOT_FOUND}};
constexpr Translation DELETE_CODES[] = {
    {15, RC_BAD_PATH},   {128, RC_DENIED},    {152, RC_BAD_PATH},
    {156, RC_NOT_FOUND}, {255, RC_NOT_FOUND},
};
constexpr Translation OPEN_CODES[] = {
    {5, RC_DENIED},    {15, RC_BAD_PATH},   {128, RC_DENIED},   {129, RC_TOO_MANY},
    {142, RC_DENIED},  {152, RC_BAD_PATH},  {157, RC_TOO_MANY}, {255, RC_NOT_FOUND},
};
constexpr Translation TRANSFER_CODES[] = {{162, RC_LOCKED}};
// Code 1 (invalid function) comes from a system without locking: the lock counts as granted.
constexpr Translation LOCK_CODES[] = {
    {1, RC_OK},       {2, RC_LOCKED},   {33, RC_LOCKED},  {128, RC_LOCKED},
    {162, RC_LOCKED}, {253, RC_OK},     {255, RC_LOCKED},
};

// The close row is present and empty: an unmatched close failure is reported.
constexpr Row CODE_ROWS[] = {
    {SVC_CREATE, CREATE_CODES}, {SVC_DELETE, DELETE_CODES}, {SVC_OPEN, OPEN_CODES},
    {SVC_CLOSE, {}},            {SVC_READ, TRANSFER_CODES}, {SVC_WRITE, TRANSFER_CODES},
    {SVC_LOCK, LOCK_CODES},     {SVC_UNLOCK, LOCK_CODES},
};

const Row* row_of(std::span<const Row> table, int16_t op) {
    for (const Row& row : table) {
        if (row.op == op) return &row;
    }
    return nullptr;
}

const Translation* match(const Row& row, int failure) {
    for (const Translation& translation : row.translations) {
        if (translation.failure == failure) return &translation;
    }
    return nullptr;
}

int16_t report_unknown(int16_t op, int error_class, int dos_code) {
    format_to_console("\nUnknown Error:Function Code:%d: errno:%d:", op, error_class);
    format_to_console(" doserrno:%d:", dos_code);
    format_to_console("\nTouch RTN:");
    read_key(0);
    return RC_UNKNOWN;
}

}  // namespace

int16_t translate_error(int16_t op, int error_class, int dos_code) {
    if (error_class >= 0) {
        const Row* row = row_of(CLASS_ROWS, op);
        if (!row) return RC_UNKNOWN;
        if (const Translation* found = match(*row, error_class)) return found->result;
    }
    const Row* row = row_of(CODE_ROWS, op);
    if (!row) return RC_UNKNOWN;
    if (const Translation* found = match(*row, dos_code)) return found->result;
    return report_unknown(op, error_class, dos_code);
}

}  // namespace kv
