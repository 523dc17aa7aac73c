// Runs part of a test in a second process, for everything that must be seen from another
// process (locks, sharing modes). The child reports numbers back through a pipe and never
// returns into the test framework.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace kv::test {

// Waits for the next number from the child, at most until `deadline` when there is one.
inline bool next_number(int from, int* value,
                        const std::chrono::steady_clock::time_point* deadline) {
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        pollfd ready{from, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    }
    return read(from, value, sizeof *value) == sizeof *value;
}

// The numbers `body` returned in a forked child; empty when the child failed to report, or
// did not end within `deadline_ms` (when given; the child is then killed).
inline std::vector<int> in_child(const std::function<std::vector<int>()>& body,
                                 int deadline_ms = -1) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return {};  // no command the body starts holds it open
    fflush(nullptr);  // nothing buffered may be written twice
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        std::vector<int> results;
        try {
            results = body();
        } catch (...) {
            _exit(1);
        }
        ssize_t ignored = write(ends[1], results.data(), results.size() * sizeof(int));
        (void)ignored;
        _exit(0);
    }
    close(ends[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    const auto* until = deadline_ms >= 0 ? &deadline : nullptr;
    std::vector<int> results;
    int value;
    while (pid > 0 && next_number(ends[0], &value, until)) results.push_back(value);
    if (pid > 0 && until && std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
    close(ends[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return results;
}

}  // namespace kv::test
