// The platform fake for tests. Files and locks are real (it forwards to the POSIX
// implementation, so tests work in throw-away directories and across fork()), but any call can
// be made to fail, the console reads scripted keys and records what is written, the
// environment, the clock and the legacy probes are set by the test, and ending or replacing the
// process throws instead.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"
#include "platform/posix_os.h"

namespace kv {

// Thrown by exit_process: the code the process would have ended with.
struct ProcessExit {
    int code;
};

// Thrown by a replace_process that the test lets succeed: the program's path, then its argument
// list from argv[0] on.
struct ProcessReplaced {
    std::vector<std::string> argv;
};

class FakeOs : public Os {
public:
    enum class Call { create, open, close, remove, seek, read, write, lock, unlock, printer,
                      replace };

    // Constructing a FakeOs installs it (set_os); destroying it puts the previous Os back and
    // closes the handles still open through it.
    FakeOs();
    ~FakeOs() override;
    FakeOs(const FakeOs&) = delete;
    FakeOs& operator=(const FakeOs&) = delete;

    // --- faults ------------------------------------------------------------------------------
    // The nth call (1 = the next one) of that kind from now on fails with the error class and
    // DOS code given, without reaching the real file system.
    void fail_call(Call call, int nth, int error_class, int dos_code = 0);
    // Every call of that kind fails until the faults are cleared.
    void fail_always(Call call, int error_class, int dos_code = 0);
    // Writes fail with ENOSPC (disk full) until cleared.
    void set_disk_full(bool full);
    void clear_faults();
    // How many calls of that kind were made since construction.
    int calls(Call call) const;

    // --- console -----------------------------------------------------------------------------
    // Queues input bytes. An empty queue gives CONSOLE_TIMEOUT to a read with a time-out and
    // CONSOLE_EOF to a read that would wait for ever.
    void type_keys(std::string_view bytes);
    // Everything written to the console since the last take.
    std::string take_output();
    bool raw_mode() const { return raw_; }

    // --- environment, clock, probes, process ---------------------------------------------------
    // The fake starts with an empty environment.
    void set_env(const std::string& name, const std::string& value);
    void unset_env(const std::string& name);
    void set_time(const LocalTime& time) { time_ = time; }
    // The monotonic clock: each reading moves it on by `monotonic_step_ms` (0 stops it; a test
    // then moves `monotonic_now_ms` itself).
    int64_t monotonic_now_ms = 0;
    int monotonic_step_ms = 1000;

    int dos_major = 6;
    int dos_minor = 22;
    bool shell_answers[4] = {false, false, false, false};
    bool multiuser_vectors = false;
    int cdos_version = -1;
    int console_no = 0;
    int station_no = 0;
    // When 0, replace_process throws ProcessReplaced; otherwise it fails with this errno.
    int replace_errno = ENOENT_DEFAULT;
    std::vector<std::vector<std::string>> replace_calls;  // as in ProcessReplaced
    // Paths can_execute refuses (ENOENT); every other path counts as a program.
    std::set<std::string> missing_programs;
    SignalHandler signal_handler = nullptr;
    int sleeps = 0;
    // When true, shared_start maps file starts as the POSIX Os does; otherwise it gives none.
    bool share_file_starts = false;

    static constexpr int ENOENT_DEFAULT = 2;

    // --- Os ------------------------------------------------------------------------------------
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

private:
    struct Fault {
        Call call;
        int at;  // call count at which it fires; 0 = every call
        int error_class;
        int dos_code;
    };
    bool inject(Call call);
    // Runs the real call and takes its error over; `forwarded` first lets a fault fire.
    template <class Real>
    auto relayed(Real real);
    template <class Real>
    int forwarded(Call call, Real real);
    int opened(int result, const int16_t* handle);

    PosixOs& real_;
    Os* previous_;
    Os* previous_environment_;
    std::set<int16_t> open_handles_;     // closed again when the fake goes
    std::vector<Fault> faults_;
    std::map<Call, int> counts_;
    bool disk_full_ = false;
    bool raw_ = false;
    std::string input_;
    size_t input_next_ = 0;
    std::string output_;
    std::map<std::string, std::string> env_;
    LocalTime time_{1987, 3, 3, 9, 5, 0};
};

}  // namespace kv
