/*
 * Runs a program on a pseudo-terminal and plays its user: keys are written to the master side, and
 * pump reads what the program sends back. Each piece read goes both into the full output history
 * and into the emulated screen, so waits look at the present screen while times_written searches
 * everything. Output moves only while a method pumps, so a test must keep waiting on something for
 * the screen to advance. The exit status is collected once and then kept.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kv::test {

std::string bin_dir() {
    const char* dir = std::getenv("KV_BIN_DIR");
    // A test at build/tests/x resolves to build/bin/. Both branches end in a slash, because
    // callers append the program name directly.
    if (dir == nullptr || *dir == 0) {
        // Run by hand: the executables are beside the tests, in the build's bin directory.
        return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin")
                   .string() + "/";
    }
    std::string out = dir;
    if (out.back() != '/') out += '/';
    return out;
}

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& workdir) {
    std::vector<std::string> arg_text{program};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);

    // The size is set before the program starts, so it finds 24 rows of 80 columns from its first
    // look at the terminal.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        std::vector<char*> argv;
        for (auto& a : arg_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Exit status 126 stands for a working directory that could not be entered, 127 for a
        // program that could not be started.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Non-blocking mode keeps type from hanging inside write when the terminal's input is full; it
    // waits in poll instead.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    // A process already collected is not signalled, since its number may by now belong to another.
    // The wait after the kill keeps a zombie from being left behind.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void PtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        // A write may take only part of the keys; the rest is sent in the next round, after up to
        // 100 ms of waiting for room.
        ssize_t n = write(master_, keys.data(), keys.size());
        if (n <= 0) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        keys.remove_prefix(static_cast<size_t>(n));
    }
}

bool PtySession::pump(int wait_ms) {
    pollfd p{master_, POLLIN, 0};
    // Silence counts as true, because the program may still write later; only a failed or empty
    // read gives false.
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the other side closed: the process has ended
    output_.append(buffer, static_cast<size_t>(n));
    screen_.feed(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
}

void PtySession::drain() {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && pump(0)) {
    }
}

bool PtySession::wait_for(std::string_view text, int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!screen_.contains(text)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Slices of 20 ms let the text and the deadline be checked often. A closed terminal ends
        // the wait before the deadline.
        if (!pump(20)) return screen_.contains(text);
    }
    return true;
}

int PtySession::wait_exit(int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!exited_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Output written just before the end may still be in the terminal, so it is read
            // before the status is returned.
            drain();
            exited_ = true;
            // A program ended by signal 9 gives 137, as in a shell.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        // Reading while waiting keeps the program from blocking on a full terminal and so never
        // reaching its end. After a timeout the process is still running, and the call can be
        // repeated.
        pump(20);
    }
    return status_;
}

int PtySession::times_written(std::string_view text) const {
    int count = 0;
    // The search resumes one character further on, so overlapping finds count: "aa" is found twice
    // in "aaa".
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1))
        ++count;
    return count;
}

void PtySession::send_signal(int signal) { kill(pid_, signal); }

}  // namespace kv::test
