// The system service dispatcher: every file, lock, printer and clock access of the system goes
// through `sys_service`, which hides the differences between the operating environments (the
// os type of the RunContext), turns every failure into a result code and keeps the process's
// record locks. The `svc_*` wrappers fill the argument record for one operation each.
#pragma once

#include <cstdint>

namespace kv {

enum : int16_t {
    SVC_CREATE = 0,
    SVC_DELETE = 1,
    SVC_OPEN = 2,
    SVC_CLOSE = 3,
    SVC_READ = 4,
    SVC_WRITE = 5,
    SVC_LOCK = 6,
    SVC_UNLOCK = 7,
    SVC_PRINTER_OPEN = 8,
    SVC_PRINTER_CLOSE = 9,
    SVC_TERMINAL = 10,
    SVC_PRINT = 11,
    SVC_NOP = 12,
    SVC_SEEK = 13,
    SVC_DATE_TIME = 14,
};

// Handles 0 to 4 are the environment's (console streams, auxiliary device, standard printer);
// the auxiliary one is closed by the start-up checks so that a data file can have it.
constexpr int16_t AUX_HANDLE = 3;
constexpr int16_t FIRST_FILE_HANDLE = 5;

// Open-mode word of SVC_CREATE and SVC_OPEN: 0 shared, any other value exclusive; for SVC_OPEN
// bit 1 also positions the file at its end.
constexpr int16_t OPEN_SHARED = 0;
constexpr int16_t OPEN_EXCLUSIVE = 1;
constexpr int16_t OPEN_AT_END = 2;
// Added to the mode of create and open: a file the user named keeps the name as typed (the
// system's own files are named in upper case).
constexpr int16_t OPEN_AS_NAMED = 4;

// The arguments of one service call; each operation reads the members it names.
struct SvcArgs {
    char* path = nullptr;          // CREATE, DELETE, OPEN (upper-cased in place)
    int16_t mode = 0;              // CREATE, OPEN
    int16_t* handle_out = nullptr; // CREATE, OPEN
    void* buffer = nullptr;        // READ, WRITE, PRINT
    int32_t record = 0;            // READ, WRITE (negative = current position), LOCK, UNLOCK
    int16_t length = 0;            // record length of READ, WRITE, LOCK, UNLOCK; bytes of PRINT
    int16_t handle = -1;           // CLOSE, READ, WRITE, LOCK, UNLOCK, SEEK
    int16_t count = -1;            // READ: bytes from the record's start, when not its length
    bool lock_held = false;        // READ: the caller holds the lock that guards the region
    int16_t printer = 0;           // PRINTER_OPEN
    int32_t offset = 0;            // SEEK
    char* date = nullptr;          // DATE_TIME: at least 9 bytes
    char* time = nullptr;          // DATE_TIME: at least 6 bytes
};

// Byte offset of a record: record number x record length, without 32-bit overflow.
constexpr int64_t record_offset(int32_t record, int16_t length) {
    return int64_t{record} * length;
}

// Runs the start-up checks first if they have not run. Codes outside 0..14 return -1.
int16_t sys_service(int16_t op, SvcArgs& args);

int16_t svc_create(char* path, int16_t mode, int16_t* handle);
int16_t svc_delete(char* path);
int16_t svc_open(char* path, int16_t mode, int16_t* handle);
int16_t svc_close(int16_t handle);
int16_t svc_read(void* buffer, int32_t record, int16_t length, int16_t handle);
int16_t svc_write(const void* buffer, int32_t record, int16_t length, int16_t handle);
// SVC_READ of a region that only the lock the caller holds guards (index nodes under the index
// header lock): no test for other consoles' locks is needed.
int16_t svc_read_guarded(void* buffer, int32_t record, int16_t length, int16_t handle);
// SVC_READ of the first `count` bytes of a record (the free-slot mark); `check_locks` false
// when the caller settles a lock of another console itself.
int16_t svc_read_part(void* buffer, int16_t count, int32_t record, int16_t length,
                      int16_t handle, bool check_locks);
// Says that the record will be read soon: where the file is mapped, its bytes are brought
// towards the processor meanwhile (no system call, nothing read into any buffer).
void svc_read_ahead(int32_t record, int16_t length, int16_t handle);
int16_t svc_lock(int32_t record, int16_t length, int16_t handle);
int16_t svc_unlock(int32_t record, int16_t length, int16_t handle);
int16_t svc_printer_open(int16_t printer);
int16_t svc_printer_close();
int16_t svc_terminal();
int16_t svc_print(const void* buffer, int16_t length);
int16_t svc_seek(int16_t handle, int32_t offset);
int16_t svc_date_time(char* date, char* time);

// Turns the error class (errno) and DOS code of a failed operation into a result code by the
// two translation tables; an unmatched failure is reported on the console and gives 11.
int16_t translate_error(int16_t op, int error_class, int dos_code);

// --- record locks ----------------------------------------------------------------------------

constexpr int HELD_LOCK_SLOTS = 100;

// One lock this process holds on the named-lock os types; equal when all fields are equal.
struct HeldLock {
    int16_t handle = 0;
    int32_t offset = 0;
    int16_t length = 0;
    char name[64] = {};  // "%s%s%02d%010ld": application, company, file number, record number
};

// The held lock table: empty slots are all zero.
HeldLock* held_lock_table();
void clear_held_locks();

// Lock or unlock by name (os types 6, 7, 8, 9, 23), keeping the held lock table.
int16_t named_lock(int16_t handle, int32_t offset, int16_t length, bool unlock);

// SVC_LOCK / SVC_UNLOCK of one record with the record length of the handle's FileControl.
int16_t lock_record(int32_t record, int16_t handle);
// SVC_LOCK (unlock false) and SVC_UNLOCK of the region of one record, by os type.
int16_t record_lock_service(int32_t record, int16_t length, int16_t handle, bool unlock);
int16_t unlock_record(int32_t record, int16_t handle);
void release_all_locks();

// --- printer state ---------------------------------------------------------------------------

struct PrinterState {
    int16_t handle = -1;   // -1 when no printer is open
    char device[20] = {};  // device name of the last open
    uint8_t index = 0;     // printer number minus 1
    int16_t current = 0;   // printer number last requested
    bool output_lost = false;  // a write failed since the printer was opened
};

PrinterState& printer_state();

// SVC_PRINTER_OPEN, SVC_PRINTER_CLOSE and SVC_PRINT.
int16_t printer_open_service(int16_t printer);
int16_t printer_close_service();
int16_t print_service(const void* buffer, int16_t length);

}  // namespace kv
