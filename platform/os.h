// The one interface through which the system talks to the operating system. Everything the legacy
// platform offered (DOS files and sharing modes, byte-range locks, printer ports, the
// console, the clock, process replacement, the environment, signals and the system probes) is
// reached through `Os`. `PosixOs` is the Linux implementation; tests install a fault-injecting
// fake (platform/fake) with `set_os`.
//
// Files are addressed by legacy handle numbers 0..19 (`OS_HANDLE_SLOTS`): 0, 1 and 2 are the
// console streams, 4 is the standard printer, the others are free for data files. Every call that
// can fail returns -1 and leaves the failure in `last_error`: the POSIX errno value as the error
// class and, where a translation table needs it, the DOS-numbered code.
#pragma once

#include <cstdint>

namespace kv {

constexpr int OS_HANDLE_SLOTS = 20;
constexpr int16_t OS_PRINTER_HANDLE = 4;

struct OsError {
    int error_class = 0;  // errno value, 0 = none
    int dos_code = 0;     // DOS error number, 0 = none
};

enum class ShareMode { shared, exclusive };

struct LocalTime {
    int year = 0;  // full year, such as 1987
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Result of reading one byte from the console.
constexpr int CONSOLE_TIMEOUT = -1;  // no byte arrived in time
constexpr int CONSOLE_EOF = -2;      // the input has ended (hang-up, closed stream)

using SignalHandler = void (*)(int);

class Os {
public:
    virtual ~Os() = default;

    // --- files -----------------------------------------------------------------------------
    // Creates (or truncates) a file with normal attributes and closes it again.
    virtual int create_file(const char* path) = 0;
    // Creates a file that does not exist yet and closes it; EEXIST when it does.
    virtual int create_new_file(const char* path) = 0;
    // Opens a file for reading and writing with the given sharing mode; a conflicting open of
    // another process fails with EACCES. Stores the legacy handle.
    virtual int open_file(const char* path, ShareMode mode, int16_t* handle) = 0;
    // Closes a handle. Handles 0, 1, 2 and 4 stay open (returns 0). A printer command that
    // failed or did not end within a few seconds gives -1 (EIO, ETIMEDOUT).
    virtual int close_file(int16_t handle) = 0;
    virtual int delete_file(const char* path) = 0;
    // Positions the handle at an absolute byte offset (`to_end` ignores the offset and goes to
    // the end). Returns 0.
    virtual int seek(int16_t handle, int64_t offset, bool to_end = false) = 0;
    // The current byte offset of the handle, or -1.
    virtual int64_t tell(int16_t handle) = 0;
    // Transfer at the current position; the count transferred (may be short) or -1.
    virtual int read(int16_t handle, void* buffer, int count) = 0;
    virtual int write(int16_t handle, const void* buffer, int count) = 0;
    // Transfer at an absolute byte offset, leaving the handle's position where it was (an
    // offset of -1 transfers at the position and moves it, as read and write do).
    virtual int read_at(int16_t handle, int64_t offset, void* buffer, int count) = 0;
    virtual int write_at(int16_t handle, int64_t offset, const void* buffer, int count) = 0;

    // The first `length` bytes of the file open on `handle`, mapped so that this process and
    // every other one see each other's writes to them at once; nullptr where that cannot be had
    // (a file system other than a local one, a file that was shorter than `length` when it was
    // first asked for, a device). The same mapping serves every request of the open, and
    // asking costs no system call after the first time. Valid until the handle is closed.
    virtual uint8_t* shared_start(int16_t handle, int length) = 0;
    // A number no earlier open of this process had, telling a reopened handle from the one
    // before it; 0 for a handle that is not open.
    virtual uint64_t open_number(int16_t handle) = 0;

    // --- locks -----------------------------------------------------------------------------
    // Non-blocking byte-range lock of this process on [offset, offset+length); 0 or -1
    // (EACCES or EAGAIN when another process holds it). A second lock of a region this process
    // already holds succeeds; one unlock releases it.
    virtual int lock_region(int16_t handle, int64_t offset, int64_t length) = 0;
    virtual int unlock_region(int16_t handle, int64_t offset, int64_t length) = 0;
    // 1 when another process holds a lock overlapping the region, 0 when not, -1 on failure.
    virtual int region_locked_by_other(int16_t handle, int64_t offset, int64_t length) = 0;

    // --- printers --------------------------------------------------------------------------
    // Opens the printer device "LPT1".."LPT3", "COM1".. or "PRN" for output: the device named by
    // the environment variable of that name (a path, or "|command" to pipe into), else appended
    // to <VUSER><device>.PRN. Stores a legacy handle; a device another process holds
    // exclusively fails with EBUSY.
    virtual int open_printer(const char* device, int16_t* handle) = 0;
    // Connects the standard printer handle 4 to a device as `open_printer` maps it (the
    // capture, attach and printer selection of the multi-user systems); EBUSY when another
    // process holds the device exclusively. Until then writes to handle 4 fail with EBADF.
    virtual int attach_printer(const char* device) = 0;
    // Disconnects handle 4 again; 0, or -1 when the device's output did not all arrive (its
    // command failed, or did not end).
    virtual int detach_printer() = 0;

    // --- console ---------------------------------------------------------------------------
    // Raw mode on (no echo, no line buffering, no signals from keys) or restored.
    virtual void console_raw(bool on) = 0;
    virtual int console_write(const void* bytes, int count) = 0;
    // One byte 0..255, CONSOLE_TIMEOUT after `timeout_ms` (negative = wait without limit), or
    // CONSOLE_EOF.
    virtual int console_read(int timeout_ms) = 0;
    virtual bool console_input_waiting() = 0;

    // --- clock, environment, process -------------------------------------------------------
    virtual LocalTime local_time() = 0;
    // Milliseconds of a clock that only moves forward, for spacing work out in time.
    virtual int64_t monotonic_ms() = 0;
    // The value of an environment variable, or nullptr when it is not set.
    virtual const char* get_env(const char* name) = 0;
    // Sets a variable for this process and the programs it is replaced by; nullptr unsets it.
    virtual void put_env(const char* name, const char* value) = 0;
    // Replaces the process; returns -1 only when that failed (ENOMEM/E2BIG = lack of memory).
    virtual int replace_process(const char* path, char* const argv[]) = 0;
    // 0 when `path` names a file this process may start with replace_process, else -1.
    virtual int can_execute(const char* path) = 0;
    [[noreturn]] virtual void exit_process(int code) = 0;
    // Signals 1..22: `handler` for each catchable one (nullptr restores the defaults); SIGINT,
    // SIGPIPE and the job-control and window signals are never fatal.
    virtual void set_signal_handlers(SignalHandler handler) = 0;
    // Pause of the locked-record retry loops.
    virtual void sleep_ms(int ms) = 0;

    // --- probes of the legacy environment ----------------------------------------------------
    virtual void dos_version(int* major, int* minor) = 0;
    // One of the four network-shell probes (0..3); true when it answers.
    virtual bool network_shell_answers(int probe) = 0;
    // The handlers of interrupts 7Fh and 67h lie in the same non-zero segment.
    virtual bool multiuser_vectors_present() = 0;
    // The Concurrent DOS version query: -1 when unsupported, else the version byte.
    virtual int concurrent_dos_version() = 0;
    // The console number of the multi-user systems (os types 7, 9, 23): the controlling
    // pseudo-terminal's number; 0 when there is none.
    virtual int console_number() = 0;
    // The network station number (os type 6).
    virtual int station_number() = 0;
    // A number no other running process has, for names that must not be shared.
    virtual int process_id() = 0;

    OsError last_error;
};

// True when the process's error stream is a terminal, someone watching; false for a file or a
// pipe.
bool error_stream_is_terminal();

// The Os in force; PosixOs unless a test installed another one.
Os& os();
// Installs `replacement` (nullptr goes back to the POSIX one); returns the previous one.
Os* set_os(Os* replacement);

}  // namespace kv
