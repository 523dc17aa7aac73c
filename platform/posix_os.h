// The Linux implementation of `Os`. Its state is the table of the 20 legacy handle slots, the
// saved terminal mode and the signal handler; the
// members are implemented in one file per responsibility (posix_files, posix_locks,
// posix_console, posix_process, printer_devices).
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/os.h"
#include "platform/printer_devices.h"

namespace kv {

// The byte whose read or write lock marks a file as opened shared or exclusively. It lies far
// beyond any record offset (record number x record length stays below 2^47).
constexpr int64_t SHARE_SENTINEL_OFFSET = int64_t{1} << 62;

// The DOS error number that corresponds to an errno value (0 when there is none).
int dos_code_for(int error_class);

class PosixOs : public Os {
public:
    PosixOs();

    int create_file(const char* path) override;
    int create_new_file(const char* path) override;
    int open_file(const char* path, ShareMode mode, int16_t* handle) override;
    int close_file(int16_t handle) override;
    int delete_file(const char* path) override;
    int seek(int16_t handle, int64_t offset, bool to_end) override;
    int64_t tell(int16_t handle) override;
    int read(int16_t handle, void* buffer, int count) override;
    int write(int16_t handle, const void* buffer, int count) override;
    int read_at(int16_t handle, int64_t offset, void* buffer, int count) override;
    int write_at(int16_t handle, int64_t offset, const void* buffer, int count) override;
    uint8_t* shared_start(int16_t handle, int length) override;
    uint64_t open_number(int16_t handle) override;
    int lock_region(int16_t handle, int64_t offset, int64_t length) override;
    int unlock_region(int16_t handle, int64_t offset, int64_t length) override;
    int region_locked_by_other(int16_t handle, int64_t offset, int64_t length) override;
    int open_printer(const char* device, int16_t* handle) override;
    int attach_printer(const char* device) override;
    int detach_printer() override;
    void console_raw(bool on) override;
    int console_write(const void* bytes, int count) override;
    int console_read(int timeout_ms) override;
    bool console_input_waiting() override;
    LocalTime local_time() override;
    int64_t monotonic_ms() override;
    const char* get_env(const char* name) override;
    void put_env(const char* name, const char* value) override;
    int replace_process(const char* path, char* const argv[]) override;
    int can_execute(const char* path) override;
    [[noreturn]] void exit_process(int code) override;
    void set_signal_handlers(SignalHandler handler) override;
    void sleep_ms(int ms) override;
    void dos_version(int* major, int* minor) override;
    bool network_shell_answers(int probe) override;
    bool multiuser_vectors_present() override;
    int concurrent_dos_version() override;
    int console_number() override;
    int station_number() override;
    int process_id() override;

    // Where environment look-ups of the printer mapping come from: normally
    // this Os, a test fake while it is installed. nullptr goes back to this Os. Returns the
    // previous source.
    Os* set_environment_source(Os* source) {
        Os* previous = env_source_;
        env_source_ = source ? source : this;
        return previous;
    }

    // Puts the terminal back into the mode it had before raw mode (safe in a signal handler).
    void restore_console();
    bool console_is_raw() const;

private:
    // `device`: a printer's file or device path, written where it stands (appended).
    enum class SlotKind : uint8_t { free, console, aux, standard_printer, file, device, pipe };
    struct Slot {
        SlotKind kind = SlotKind::free;
        int fd = -1;
        pid_t child = -1;  // the command a pipe slot feeds
        // The position of a file handle, kept here so that every transfer is one pread or
        // pwrite: the offset after the last transfer or seek.
        int64_t position = 0;
        uint64_t open_number = 0;
        uint8_t* mapped = nullptr;  // shared_start's mapping of the whole file
        size_t mapped_bytes = 0;
        bool map_refused = false;   // the file cannot be mapped (tried once per open)
        // Output that the command has not taken is lost: set while a write or the release waits
        // on the command, so that a signal's end meanwhile stops it at once, and kept once it
        // stalled, so that it takes no more.
        bool output_cut = false;
    };

    int create(const char* path, int flags);
    int fail(int error_class);
    int fail_with_errno() { return fail(errno); }
    // The descriptor of an open handle, or -1 with EBADF in last_error.
    int descriptor(int16_t handle);
    // Moves `count` bytes at `offset` (-1: the handle's position) through `step(fd, from, at)`,
    // which transfers from byte `from` of the caller's buffer at file offset `at` (-1: the
    // descriptor's own position, for pipes and the console).
    template <class Step>
    int transfer(int16_t handle, int64_t offset, int count, Step step);
    int free_slot();
    void map_whole_file(Slot& slot);
    int install(int slot, SlotKind kind, int fd, pid_t child, int16_t* handle);
    // Closes the slot's descriptor and ends its command; 0 or the errno of the failure.
    int release_slot(Slot& slot);
    int open_destination(const PrinterDestination& destination, int* fd, pid_t* child);
    int start_printer_command(const std::string& command, int* fd, pid_t* child);
    // Writes to the pipe of a printer command, each step bounded by the command's patience.
    int write_to_command(int16_t handle, const char* bytes, int count);
    // The release of a printer command's slot: waits for the command to take its output and
    // to end, within its patience; 0 or the errno of the failure.
    int release_command(Slot& slot);

    Slot slots_[OS_HANDLE_SLOTS];
    uint64_t opens_ = 0;
    Os* env_source_ = this;
};

// The one POSIX Os of the process.
PosixOs& posix_os();

// Byte-range lock on an open descriptor through open-file-description locks, falling back to
// process locks where the kernel has none. `type` is F_RDLCK, F_WRLCK or F_UNLCK. 0 or -1 with
// errno (EACCES when another holder refuses it).
int set_region_lock(int fd, short type, int64_t offset, int64_t length);
// Writes to a printer command's (non-blocking) pipe, waiting for the command to take some of
// the bytes, though no longer than its patience: the count taken, or -1 with errno (ETIMEDOUT
// when it took none).
ssize_t write_to_printer_command(int fd, const void* bytes, size_t count);
// Stops a printer command and everything it started (its process group).
void stop_printer_command(pid_t command);

// 1 when a lock of another open description or process conflicts with a lock of `type` on the
// region, 0 when not, -1 with errno.
int region_conflicts(int fd, short type, int64_t offset, int64_t length);

}  // namespace kv
