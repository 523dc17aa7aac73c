// Printer devices of the POSIX Os: the mapping of device names to files, devices and commands,
// and the printer streams behind a handle slot or the standard printer handle. A printer file
// is held exclusively (write lock on the sentinel byte) so that two consoles never interleave
// their output in it; a command gets its own process per open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_os.h"

namespace kv {

namespace {

constexpr const char* STANDARD_PRINTER = "PRN";
constexpr const char* FIRST_PARALLEL_PORT = "LPT1";
constexpr const char* SPOOL_EXTENSION = ".PRN";

bool is_regular_file(int fd) {
    struct stat about {};
    return fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
}

// In the child of a printer command: the output arrives on its input, its own output would
// only disturb the screen, and it gets the default signal actions back.
[[noreturn]] void run_printer_command(int input, const char* command) {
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
    ::close(ends[0]);
    *fd = ends[1];
    *child = pid;
    return 0;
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
