// Runs a real executable in a pseudo-terminal, as a user at a 24x80 terminal would: keys are
// typed into it, and what it writes is read through the ANSI screen model.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ansi_terminal.h"  // the terminals the sessions' installations set up
#include "tests/support/screen_model.h"

namespace kv::test {

// The directory of the built executables (KV_BIN_DIR, set by the test build; else the build's
// bin directory beside the test program), ending with "/".
std::string bin_dir();

class PtySession {
public:
    // Starts `program` with `args` (argv[1]...) and exactly the environment `env`, in `workdir`.
    PtySession(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& workdir = "");
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void type(std::string_view keys);
    // Reads output until the screen contains `text` or `wait_ms` passes; true when it appeared.
    bool wait_for(std::string_view text, int wait_ms = 5000);
    // Reads output until the process ends or `wait_ms` passes; its exit status (255 for a
    // signal-caught end), or -1 when it is still running.
    int wait_exit(int wait_ms = 5000);
    void send_signal(int signal);

    const ScreenModel& screen() const { return screen_; }
    // Everything the program wrote, as raw bytes.
    const std::string& output() const { return output_; }
    // How often `text` was written so far.
    int times_written(std::string_view text) const;
    int pid() const { return pid_; }

private:
    // Reads what is available within `wait_ms`; false when the terminal closed.
    bool pump(int wait_ms);
    // Takes whatever output is still buffered.
    void drain();

    int pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string output_;
    ScreenModel screen_;
};

}  // namespace kv::test
