// Printer devices of the POSIX Os: the mapping of device names to files, devices and commands,
// and the printer streams behind a handle slot or the standard printer handle. A printer file
// is held exclusively (write lock on the sentinel byte) so that two consoles never interleave
// their output in it; a command gets its own process (group) per open, and never holds the
// console for longer than its patience without making progress.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix_os.h"

namespace kv {

namespace {

constexpr const char* STANDARD_PRINTER = "PRN";
constexpr const char* FIRST_PARALLEL_PORT = "LPT1";
constexpr const char* SPOOL_EXTENSION = ".PRN";

// How long the console waits on a printer command that makes no progress: one that takes no
// byte of the output waiting for it, or that goes on after its input closed, is stopped after
// this long and its printout reported as lost. A command that works takes bytes as it reads,
// however slowly, and ends soon after its input; 5 seconds covers a slow start (a spooler or a
// network printer's client connecting) while leaving the user only briefly before a frozen
// screen and the window that says the printout was lost.
constexpr int PRINTER_COMMAND_PATIENCE_MS = 5000;
constexpr int END_POLL_MS = 20;

bool is_regular_file(int fd) {
    struct stat about {};
    return fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
}

// In the child of a printer command: the output arrives on its input, its own output would
// only disturb the screen, and it gets the default signal actions back. Its own process group
// lets it be stopped together with whatever it started.
[[noreturn]] void run_printer_command(int input, const char* command) {
    setpgid(0, 0);
    dup2(input, STDIN_FILENO);
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
}

// Waits until the command has taken all the output in its pipe, for as long as it keeps taking
// bytes: false when it took none for its patience. A command that has ended takes no more; its
// end reports how it went.
bool output_taken(int fd) {
    int previous = INT_MAX, waiting = 0;
    int64_t progress_at = posix_os().monotonic_ms();
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        pollfd reader{fd, POLLOUT, 0};
        if (poll(&reader, 1, 0) > 0 && (reader.revents & POLLERR)) return true;
        const int64_t now = posix_os().monotonic_ms();
        if (waiting < previous) {
            previous = waiting;
            progress_at = now;
        } else if (now - progress_at >= PRINTER_COMMAND_PATIENCE_MS) {
            return false;
        }
        usleep(END_POLL_MS * 1000);
    }
    return true;
}

// Waits for a printer command whose input has closed to end, given its patience or, with
// `stop_now`, none: one still running then is stopped. 0 when it ended with status 0, else the
// errno of the failure.
int finish_printer_command(pid_t command, bool stop_now) {
    int status = 0;
    for (int waited = 0;; waited += END_POLL_MS) {
        const pid_t ended = waitpid(command, &status, WNOHANG);
        if (ended == command) break;
        if (ended < 0 && errno != EINTR) return errno;
        if (stop_now || waited >= PRINTER_COMMAND_PATIENCE_MS) {
            stop_printer_command(command);
            while (waitpid(command, &status, 0) < 0 && errno == EINTR) {
            }
            return ETIMEDOUT;
        }
        usleep(END_POLL_MS * 1000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
}

}  // namespace

PrinterDestination printer_destination(Os& env, const char* device) {
    const char* value = env.get_env(device);
    if (!value || !*value) {
        if (std::strcmp(device, STANDARD_PRINTER) == 0) {
            return printer_destination(env, FIRST_PARALLEL_PORT);
        }
        const char* directory = env.get_env("VUSER");
        return {std::string(directory ? directory : "") + device + SPOOL_EXTENSION, false};
    }
    if (value[0] != '|') return {value, false};
    const char* command = value + 1;
    while (*command == ' ') ++command;
    return {command, true};
}

int PosixOs::start_printer_command(const std::string& command, int* fd, pid_t* child) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return fail_with_errno();
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return fail(error);
    }
    if (pid == 0) run_printer_command(ends[0], command.c_str());
    setpgid(pid, pid);  // also here, so that no stop can come before the child's own
    ::close(ends[0]);
    // Only this end: the command reads its input as usual.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    *fd = ends[1];
    *child = pid;
    return 0;
}

ssize_t write_to_printer_command(int fd, const void* bytes, size_t count) {
    const int64_t deadline = posix_os().monotonic_ms() + PRINTER_COMMAND_PATIENCE_MS;
    for (;;) {
        const ssize_t moved = ::write(fd, bytes, count);
        if (moved >= 0 || errno != EAGAIN) return moved;
        const int64_t left = deadline - posix_os().monotonic_ms();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd taken{fd, POLLOUT, 0};
        if (poll(&taken, 1, static_cast<int>(left)) < 0 && errno != EINTR) return -1;
    }
}

void stop_printer_command(pid_t command) {
    if (kill(-command, SIGKILL) < 0) kill(command, SIGKILL);
}

int PosixOs::release_command(Slot& slot) {
    bool cut = slot.output_cut;
    slot.output_cut = true;
    if (!cut && slot.fd >= 0) cut = !output_taken(slot.fd);
    int error = cut ? ETIMEDOUT : 0;
    if (slot.fd >= 0 && ::close(slot.fd) < 0 && error == 0) error = errno;
    slot.fd = -1;
    // Output cut short is lost whatever the command does next: no reason to wait for it.
    const int ended = finish_printer_command(slot.child, cut);
    if (error == 0) error = ended;
    slot.child = -1;
    slot.output_cut = false;
    return error;
}

int PosixOs::open_destination(const PrinterDestination& destination, int* fd, pid_t* child) {
    *child = -1;
    if (destination.pipe) return start_printer_command(destination.target, fd, child);
    *fd = ::open(destination.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (*fd < 0) return fail_with_errno();
    if (is_regular_file(*fd) && set_region_lock(*fd, F_WRLCK, SHARE_SENTINEL_OFFSET, 1) < 0) {
        int error = errno == EACCES ? EBUSY : errno;
        ::close(*fd);
        *fd = -1;
        return fail(error);
    }
    return 0;
}

int PosixOs::open_printer(const char* device, int16_t* handle) {
    int slot = free_slot();
    if (slot < 0) return fail(EMFILE);
    int fd;
    pid_t child;
    if (open_destination(printer_destination(*env_source_, device), &fd, &child) < 0) return -1;
    return install(slot, child > 0 ? SlotKind::pipe : SlotKind::device, fd, child, handle);
}

int PosixOs::attach_printer(const char* device) {
    Slot& standard = slots_[OS_PRINTER_HANDLE];
    release_slot(standard);
    if (open_destination(printer_destination(*env_source_, device), &standard.fd,
                         &standard.child) < 0) {
        return -1;
    }
    last_error = {};
    return 0;
}

int PosixOs::detach_printer() {
    const int error = release_slot(slots_[OS_PRINTER_HANDLE]);
    if (error != 0) return fail(error);
    last_error = {};
    return 0;
}

}  // namespace kv
