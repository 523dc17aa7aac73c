// The process side of the POSIX Os: clock, environment, process replacement and exit, signal
// handling, and the probes of the legacy environment, which report absence on Linux except the
// console number (the controlling pseudo-terminal's number).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix_os.h"

namespace kv {

namespace {

constexpr int LAST_LEGACY_SIGNAL = 22;
constexpr int PTS_FIRST_MAJOR = 136;  // Unix98 pseudo-terminals: majors 136..143
constexpr int PTS_LAST_MAJOR = 143;

SignalHandler installed_handler = nullptr;

void on_fatal_signal(int number) {
    posix_os().restore_console();
    if (installed_handler) installed_handler(number);
}

enum class Disposition { fatal, ignored, untouched };

// SIGINT is ignored (Ctrl-C does nothing), SIGPIPE too (write errors come back as results);
// the job-control signals keep their default, harmless actions; KILL and STOP cannot be caught.
Disposition disposition_of(int number) {
    switch (number) {
        case SIGINT:
        case SIGPIPE:
            return Disposition::ignored;
        case SIGKILL:
        case SIGSTOP:
        case SIGCHLD:
        case SIGCONT:
        case SIGTSTP:
            return Disposition::untouched;
        default:
            return Disposition::fatal;
    }
}

void set_action(int number, void (*action)(int)) {
    struct sigaction change {};
    change.sa_handler = action;
    sigemptyset(&change.sa_mask);
    sigaction(number, &change, nullptr);
}

// The controlling terminal's device number from /proc/self/stat (field 7, tty_nr).
int controlling_tty_number() {
    FILE* stat = std::fopen("/proc/self/stat", "r");
    if (!stat) return -1;
    char line[1024] = {};
    size_t length = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    line[length] = '\0';
    const char* after_name = std::strrchr(line, ')');  // the command name may hold blanks
    int tty = -1;
    if (!after_name || std::sscanf(after_name + 1, " %*c %*d %*d %*d %d", &tty) != 1) return -1;
    return tty;
}

}  // namespace

int64_t PosixOs::monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

LocalTime PosixOs::local_time() {
    time_t now = std::time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

const char* PosixOs::get_env(const char* name) { return std::getenv(name); }

void PosixOs::put_env(const char* name, const char* value) {
    if (value == nullptr) unsetenv(name);
    else setenv(name, value, 1);
}

int PosixOs::replace_process(const char* path, char* const argv[]) {
    bool was_raw = console_is_raw();
    restore_console();
    execv(path, argv);
    int error = errno;
    if (was_raw) console_raw(true);
    return fail(error);
}

int PosixOs::can_execute(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) return fail_with_errno();
    if (!S_ISREG(status.st_mode)) return fail(EACCES);
    if (access(path, X_OK) != 0) return fail_with_errno();
    return 0;
}

void PosixOs::exit_process(int code) {
    restore_console();
    std::exit(code);
}

void PosixOs::set_signal_handlers(SignalHandler handler) {
    installed_handler = handler;
    for (int number = 1; number <= LAST_LEGACY_SIGNAL; ++number) {
        switch (disposition_of(number)) {
            case Disposition::untouched:
                break;
            case Disposition::ignored:
                set_action(number, handler ? SIG_IGN : SIG_DFL);
                break;
            case Disposition::fatal:
                set_action(number, handler ? on_fatal_signal : SIG_DFL);
                break;
        }
    }
}

void PosixOs::sleep_ms(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
    }
}

void PosixOs::dos_version(int* major, int* minor) {
    // Linux passes the version check of a DOS 6.22.
    *major = 6;
    *minor = 22;
}

bool PosixOs::network_shell_answers(int) { return false; }

bool PosixOs::multiuser_vectors_present() { return false; }

int PosixOs::concurrent_dos_version() { return -1; }

int PosixOs::console_number() {
    int tty = controlling_tty_number();
    if (tty <= 0) return 0;
    int major = (tty >> 8) & 0xfff;
    int minor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    if (major < PTS_FIRST_MAJOR || major > PTS_LAST_MAJOR) return 0;
    return (major - PTS_FIRST_MAJOR) * 256 + minor;
}

// A network station is a console here: it is told apart by its terminal as well.
int PosixOs::station_number() { return console_number(); }

int PosixOs::process_id() { return static_cast<int>(getpid()); }

}  // namespace kv
