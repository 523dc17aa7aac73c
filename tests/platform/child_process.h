// Runs part of a test in a second process, for everything that must be seen from another
// process (locks, sharing modes). The child reports numbers back through a pipe and never
// returns into the test framework.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace kv::test {

// The numbers `body` returned in a forked child; empty when the child failed to report.
inline std::vector<int> in_child(const std::function<std::vector<int>()>& body) {
    int ends[2];
    if (pipe(ends) < 0) return {};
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
    std::vector<int> results;
    int value;
    while (pid > 0 && read(ends[0], &value, sizeof value) == sizeof value) results.push_back(value);
    close(ends[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return results;
}

}  // namespace kv::test
