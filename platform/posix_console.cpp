// The console of the POSIX Os: standard input and output, the terminal in raw mode while the
// system runs (restored on every way out of the process), input status by poll(). Without a
// terminal (pipes, tests) the same calls are plain reads and writes.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_os.h"

namespace kv {

namespace {

termios saved_mode;
volatile bool mode_saved = false;
volatile bool raw_active = false;

void restore_at_exit() { posix_os().restore_console(); }

// No echo, no line editing, no keys that raise signals or stop output, Enter as CR, and no
// output processing: what the system writes reaches the terminal (and the printer on its
// auxiliary port) byte for byte, so a line it ends with CR LF is not given a second CR.
termios raw_mode_of(const termios& original) {
    termios raw = original;
    raw.c_oflag &= ~OPOST;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool input_ready(int timeout_ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
        ready = poll(&input, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

bool error_stream_is_terminal() { return isatty(STDERR_FILENO) == 1; }

void PosixOs::restore_console() {
    if (raw_active && mode_saved) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
    raw_active = false;
}

bool PosixOs::console_is_raw() const { return raw_active; }

void PosixOs::console_raw(bool on) {
    if (!on) {
        restore_console();
        return;
    }
    if (raw_active || !isatty(STDIN_FILENO)) return;
    if (!mode_saved) {
        if (tcgetattr(STDIN_FILENO, &saved_mode) < 0) return;
        mode_saved = true;
        std::atexit(restore_at_exit);
    }
    termios raw = raw_mode_of(saved_mode);
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) raw_active = true;
}

int PosixOs::console_write(const void* bytes, int count) {
    const auto* next = static_cast<const char*>(bytes);
    int done = 0;
    while (done < count) {
        ssize_t put = ::write(STDOUT_FILENO, next + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return done > 0 ? done : fail_with_errno();
        done += static_cast<int>(put);
    }
    return done;
}

int PosixOs::console_read(int timeout_ms) {
    if (timeout_ms >= 0 && !input_ready(timeout_ms)) return CONSOLE_TIMEOUT;
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : CONSOLE_EOF;
}

bool PosixOs::console_input_waiting() { return input_ready(0); }

}  // namespace kv
