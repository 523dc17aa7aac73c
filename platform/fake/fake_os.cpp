/*
 * Runs file, lock and printer calls on the POSIX Os, and answers console, clock, environment and
 * process calls from members that a test sets. File, lock and printer calls open to faults pass
 * through forwarded: inject counts the call and looks for a due fault, and if none fires, relayed
 * makes the real call and copies its last_error. Paired methods such as read and read_at share one
 * Call kind, so counts and faults treat them as a single sequence. Handles opened here are
 * remembered, which lets the destructor close what a test left open.
 */
#include "platform/fake/fake_os.h"

#include <cerrno>

namespace kv {

namespace {

constexpr int DOS_DISK_FULL = 39;

}  // namespace

FakeOs::FakeOs()
    : real_(posix_os()), previous_(set_os(this)),
      previous_environment_(real_.set_environment_source(this)) {}

FakeOs::~FakeOs() {
    // Closing on real_ rather than through close_file keeps pending faults from firing here, and
    // keeps open_handles_ from being changed while it is walked.
    for (int16_t handle : open_handles_) real_.close_file(handle);
    real_.detach_printer();
    real_.set_environment_source(previous_environment_);
    set_os(previous_);
}

// --- faults --------------------------------------------------------------------------------

void FakeOs::fail_call(Call call, int nth, int error_class, int dos_code) {
    // The target is an absolute count: after 3 writes, nth 2 gives 5, the second write from now.
    // nth starts at 1, because a stored 0 means every call.
    faults_.push_back({call, counts_[call] + nth, error_class, dos_code});
}

void FakeOs::fail_always(Call call, int error_class, int dos_code) {
    faults_.push_back({call, 0, error_class, dos_code});
}

void FakeOs::set_disk_full(bool full) { disk_full_ = full; }

void FakeOs::clear_faults() {
    // The call counts stay, so calls still reports the total since construction.
    faults_.clear();
    disk_full_ = false;
}

int FakeOs::calls(Call call) const {
    auto count = counts_.find(call);
    return count == counts_.end() ? 0 : count->second;
}

// Counts the call and tells whether a fault fires on it (last_error then holds the failure).
bool FakeOs::inject(Call call) {
    // Counted before the checks, so a call that is made to fail counts too.
    int count = ++counts_[call];
    // Disk full goes before the fault list: a one-time write fault due on this very count is
    // passed over, and its count does not come round again.
    if (call == Call::write && disk_full_) {
        last_error = {ENOSPC, DOS_DISK_FULL};
        return true;
    }
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        if (fault->call != call || (fault->at != 0 && fault->at != count)) continue;
        last_error = {fault->error_class, fault->dos_code};
        // A one-time fault is used up here. erase invalidates the iterator, so the loop must be
        // left at once. When several faults match, the one added first wins.
        if (fault->at != 0) faults_.erase(fault);
        return true;
    }
    return false;
}

// The deduced return type carries both int and the int64_t of tell; it requires this definition to
// stand above the callers.
template <class Real>
auto FakeOs::relayed(Real real) {
    auto result = real();
    last_error = real_.last_error;
    return result;
}

template <class Real>
int FakeOs::forwarded(Call call, Real real) {
    // When a fault fires the real call is not made, so files stay untouched and last_error keeps
    // the injected values.
    return inject(call) ? -1 : relayed(real);
}

// Remembers a handle that a forwarded call opened.
int FakeOs::opened(int result, const int16_t* handle) {
    if (result == 0) open_handles_.insert(*handle);
    return result;
}

// --- files and locks: real, unless a fault fires --------------------------------------------

int FakeOs::create_file(const char* path) {
    return forwarded(Call::create, [&] { return real_.create_file(path); });
}

int FakeOs::create_new_file(const char* path) {
    return forwarded(Call::create, [&] { return real_.create_new_file(path); });
}

int FakeOs::open_file(const char* path, ShareMode mode, int16_t* handle) {
    return opened(forwarded(Call::open, [&] { return real_.open_file(path, mode, handle); }),
                  handle);
}

int FakeOs::close_file(int16_t handle) {
    int result = forwarded(Call::close, [&] { return real_.close_file(handle); });
    // A failed close, injected or real, leaves the handle in the set, so the destructor still
    // closes it.
    if (result == 0) open_handles_.erase(handle);
    return result;
}

int FakeOs::delete_file(const char* path) {
    return forwarded(Call::remove, [&] { return real_.delete_file(path); });
}

int FakeOs::seek(int16_t handle, int64_t offset, bool to_end) {
    return forwarded(Call::seek, [&] { return real_.seek(handle, offset, to_end); });
}

int64_t FakeOs::tell(int16_t handle) {
    // Goes round inject, so it is neither counted nor open to faults.
    return relayed([&] { return real_.tell(handle); });
}

int FakeOs::read(int16_t handle, void* buffer, int count) {
    return forwarded(Call::read, [&] { return real_.read(handle, buffer, count); });
}

int FakeOs::write(int16_t handle, const void* buffer, int count) {
    return forwarded(Call::write, [&] { return real_.write(handle, buffer, count); });
}

// A file start is shared only when the test asks for it: faults injected into reads and writes
// must reach the record layer's plain transfers.
uint8_t* FakeOs::shared_start(int16_t handle, int length) {
    return share_file_starts ? real_.shared_start(handle, length) : nullptr;
}

uint64_t FakeOs::open_number(int16_t handle) { return real_.open_number(handle); }

int FakeOs::read_at(int16_t handle, int64_t offset, void* buffer, int count) {
    return forwarded(Call::read, [&] { return real_.read_at(handle, offset, buffer, count); });
}

int FakeOs::write_at(int16_t handle, int64_t offset, const void* buffer, int count) {
    return forwarded(Call::write, [&] { return real_.write_at(handle, offset, buffer, count); });
}

int FakeOs::lock_region(int16_t handle, int64_t offset, int64_t length) {
    return forwarded(Call::lock, [&] { return real_.lock_region(handle, offset, length); });
}

int FakeOs::unlock_region(int16_t handle, int64_t offset, int64_t length) {
    return forwarded(Call::unlock, [&] { return real_.unlock_region(handle, offset, length); });
}

int FakeOs::region_locked_by_other(int16_t handle, int64_t offset, int64_t length) {
    return relayed([&] { return real_.region_locked_by_other(handle, offset, length); });
}

int FakeOs::open_printer(const char* device, int16_t* handle) {
    return opened(forwarded(Call::printer, [&] { return real_.open_printer(device, handle); }),
                  handle);
}

int FakeOs::attach_printer(const char* device) {
    return forwarded(Call::printer, [&] { return real_.attach_printer(device); });
}

int FakeOs::detach_printer() { return real_.detach_printer(); }

// --- console -------------------------------------------------------------------------------

void FakeOs::type_keys(std::string_view bytes) { input_.append(bytes); }

std::string FakeOs::take_output() {
    std::string taken;
    taken.swap(output_);
    return taken;
}

void FakeOs::console_raw(bool on) { raw_ = on; }

int FakeOs::console_write(const void* bytes, int count) {
    output_.append(static_cast<const char*>(bytes), count);
    return count;
}

int FakeOs::console_read(int timeout_ms) {
    // Never waits: with the queue used up, a time-out of 0 or more gives CONSOLE_TIMEOUT at once.
    if (input_next_ >= input_.size()) return timeout_ms < 0 ? CONSOLE_EOF : CONSOLE_TIMEOUT;
    // The cast keeps bytes in 0..255; as a signed char, 0xFF would become -1 and read as
    // CONSOLE_TIMEOUT.
    return static_cast<unsigned char>(input_[input_next_++]);
}

bool FakeOs::console_input_waiting() { return input_next_ < input_.size(); }

// --- environment, clock, process, probes ---------------------------------------------------------

void FakeOs::set_env(const std::string& name, const std::string& value) { env_[name] = value; }

void FakeOs::unset_env(const std::string& name) { env_.erase(name); }

LocalTime FakeOs::local_time() { return time_; }

// Moves on before it answers: from 0 with a step of 1000, the first two readings are 1000 and
// 2000.
int64_t FakeOs::monotonic_ms() { return monotonic_now_ms += monotonic_step_ms; }

void FakeOs::put_env(const char* name, const char* value) {
    if (value == nullptr) unset_env(name);
    else set_env(name, value);
}

// The pointer leads into the stored string, so it holds until that variable is set again or unset.
const char* FakeOs::get_env(const char* name) {
    auto value = env_.find(name);
    return value == env_.end() ? nullptr : value->second.c_str();
}

int FakeOs::replace_process(const char* path, char* const argv[]) {
    std::vector<std::string> call{path};
    for (char* const* arg = argv; arg && *arg; ++arg) call.emplace_back(*arg);
    // Recorded before any outcome is decided, so failed attempts are listed too. An injected fault
    // comes first, then replace_errno: 0 throws, any other value is returned as the error.
    replace_calls.push_back(call);
    if (inject(Call::replace)) return -1;
    if (replace_errno == 0) throw ProcessReplaced{call};
    last_error = {replace_errno, 0};
    return -1;
}

int FakeOs::can_execute(const char* path) {
    if (!missing_programs.contains(path)) return 0;
    last_error = {ENOENT_DEFAULT, 0};
    return -1;
}

// Throwing meets the promise not to return, while the test process lives on and can catch the
// code.
void FakeOs::exit_process(int code) { throw ProcessExit{code}; }

void FakeOs::set_signal_handlers(SignalHandler handler) { signal_handler = handler; }

// Counts the pause without waiting; the monotonic clock does not move either.
void FakeOs::sleep_ms(int) { ++sleeps; }

void FakeOs::dos_version(int* major, int* minor) {
    *major = dos_major;
    *minor = dos_minor;
}

bool FakeOs::network_shell_answers(int probe) {
    // The range check comes first, so a probe outside 0..3 gives false without reading past the
    // array.
    return probe >= 0 && probe < 4 && shell_answers[probe];
}

bool FakeOs::multiuser_vectors_present() { return multiuser_vectors; }

int FakeOs::concurrent_dos_version() { return cdos_version; }

int FakeOs::console_number() { return console_no; }

int FakeOs::station_number() { return station_no; }

int FakeOs::process_id() { return real_.process_id(); }

}  // namespace kv
