// The POSIX Os, reached through the fake (which forwards files, locks and printers to it and
// supplies the environment): sharing modes, record locks seen from a second process,
// the handle table, printer devices, signals and the terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake/fake_os.h"
#include "platform/posix_os.h"
#include "tests/platform/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::file_text;

using test::in_child;

// VUSER points at the temporary directory, so spool files such as LPT1.PRN land there and vanish
// with it.
class PosixOsTest : public ::testing::Test {
protected:
    PosixOsTest() { fake.set_env("VUSER", dir.prefix()); }

    int16_t open(const std::string& path, ShareMode mode) {
        int16_t handle = -1;
        EXPECT_EQ(os().open_file(path.c_str(), mode, &handle), 0) << os().last_error.error_class;
        return handle;
    }

    // The outcome of an open in another process: 0, or the error class.
    int open_elsewhere(const std::string& path, ShareMode mode) {
        // The child inherits the fake and the open handles by fork, but makes this open itself, so
        // it competes with the parent as a separate process.
        std::vector<int> outcome = in_child([&] {
            int16_t handle;
            int result = os().open_file(path.c_str(), mode, &handle);
            return std::vector<int>{result == 0 ? 0 : os().last_error.error_class};
        });
        // A child that reported nothing gives -1, which matches neither success nor an error
        // class.
        return outcome.empty() ? -1 : outcome[0];
    }

    test::TempDir dir;
    FakeOs fake;
};

TEST_F(PosixOsTest, SharingModesRefuseConflictingOpensOfOtherProcesses) {
    struct Case {
        ShareMode held, wanted;
        int outcome;
    };
    const Case cases[] = {
        {ShareMode::shared, ShareMode::shared, 0},
        {ShareMode::shared, ShareMode::exclusive, EACCES},
        {ShareMode::exclusive, ShareMode::shared, EACCES},
        {ShareMode::exclusive, ShareMode::exclusive, EACCES},
    };
    std::string path = dir.path("SHARED.DAT");
    test::write_file(path, "x");
    for (const Case& c : cases) {
        // The parent holds the file in the first mode while the child asks for the second. Only
        // shared with shared goes through.
        int16_t held = open(path, c.held);
        EXPECT_EQ(open_elsewhere(path, c.wanted), c.outcome)
            << int(c.held) << " then " << int(c.wanted);
        // Without this, the next round would start with the file still held in the previous mode.
        os().close_file(held);
    }
    EXPECT_EQ(open_elsewhere(path, ShareMode::exclusive), 0) << "closing released the file";
}

TEST_F(PosixOsTest, CreateTruncatesOnlyFilesNobodyHasOpen) {
    std::string path = dir.path("DATA.DAT");
    test::write_file(path, "precious");
    int16_t held = open(path, ShareMode::shared);
    std::vector<int> refused = in_child([&] {
        // Braced lists are evaluated from left to right, so the error is read after the call that
        // sets it.
        return std::vector<int>{os().create_file(path.c_str()), os().last_error.error_class};
    });
    EXPECT_EQ(refused, (std::vector<int>{-1, EACCES}));
    // The refusal has to come before any truncation, or the contents would be gone although the
    // call failed.
    EXPECT_EQ(file_text(path), "precious");

    os().close_file(held);
    EXPECT_EQ(os().create_file(path.c_str()), 0);
    EXPECT_EQ(file_text(path), "");
    // Unlike create_file just above, this call refuses a file that exists, even when nobody has it
    // open.
    EXPECT_EQ(os().create_new_file(path.c_str()), -1);
    EXPECT_EQ(os().last_error.error_class, EEXIST);
}

TEST_F(PosixOsTest, HandleTableHasSixteenFreeSlotsAndKeepsTheStandardHandles) {
    std::string path = dir.path("MANY.DAT");
    test::write_file(path, "");
    std::vector<int16_t> handles;
    int16_t handle;
    // Slot 3 has to be freed first, or the loop would find only the 15 slots from 5 to 19.
    os().close_file(3);  // the auxiliary handle, released at start-up
    while (os().open_file(path.c_str(), ShareMode::shared, &handle) == 0) handles.push_back(handle);
    EXPECT_EQ(os().last_error.error_class, EMFILE);
    ASSERT_EQ(handles.size(), 16u);  // 3 and 5..19
    // The lowest free slot is handed out first, so the numbers run 3, 5, 6 and so on, skipping the
    // standard handle 4.
    EXPECT_EQ(handles.front(), 3);
    EXPECT_EQ(handles[1], 5);
    EXPECT_EQ(handles.back(), 19);

    // Closing a standard handle reports success but leaves its slot taken, which is why the open
    // that follows still finds the table full.
    for (int16_t standard : {0, 1, 2, 4}) EXPECT_EQ(os().close_file(standard), 0);
    EXPECT_EQ(os().open_file(path.c_str(), ShareMode::shared, &handle), -1) << "nothing freed";

    ASSERT_EQ(os().close_file(7), 0);
    ASSERT_EQ(os().open_file(path.c_str(), ShareMode::shared, &handle), 0);
    EXPECT_EQ(handle, 7);
    // 20 is the first number past the end of the table.
    EXPECT_EQ(os().close_file(20), -1);
    EXPECT_EQ(os().last_error.error_class, EBADF);
    // The list still contains 7, which was reopened above, so this closes that one too and the
    // last check finds its slot empty.
    for (int16_t open_handle : handles) os().close_file(open_handle);
    EXPECT_EQ(os().close_file(7), -1) << "a closed slot is no longer open";
}

TEST_F(PosixOsTest, RecordLocksBindOtherProcessesAndSurviveClosingAnotherHandle) {
    std::string path = dir.path("LOCKS.DAT");
    test::write_file(path, std::string(400, 'r'));
    int16_t mine = open(path, ShareMode::shared);
    ASSERT_EQ(os().lock_region(mine, 100, 50), 0);
    EXPECT_EQ(os().lock_region(mine, 100, 50), 0) << "a lock this process holds is granted again";
    // Asks about locks of other processes only; the one held here does not count.
    EXPECT_EQ(os().region_locked_by_other(mine, 100, 50), 0);
    // POSIX record locks belong to the process, and closing any descriptor of a file normally
    // drops all of the process's locks on it. This open and close would lose the lock if the
    // handle were simply closed.
    os().close_file(open(path, ShareMode::shared));  // must not drop the lock

    auto seen_elsewhere = [&] {
        return in_child([&] {
            int16_t theirs = open(path, ShareMode::shared);
            // With bytes 100 to 149 held by the parent, 120 to 129 lies inside and is refused, the
            // query reports the lock, and 150 to 199 only touches the end and is granted. The
            // child's own locks end with it.
            return std::vector<int>{os().lock_region(theirs, 120, 10),
                                    os().region_locked_by_other(theirs, 100, 50),
                                    os().lock_region(theirs, 150, 50)};
        });
    };
    EXPECT_EQ(seen_elsewhere(), (std::vector<int>{-1, 1, 0}));
    // The region was locked twice above, yet locks are not counted. In the second run the child
    // itself holds 120 to 129 when it asks, which is not reported as another's lock.
    ASSERT_EQ(os().unlock_region(mine, 100, 50), 0);
    EXPECT_EQ(seen_elsewhere(), (std::vector<int>{0, 0, 0})) << "one unlock releases it";
}

TEST_F(PosixOsTest, EmptyOrNegativeRegionsAreInvalid) {
    std::string path = dir.path("REGION.DAT");
    test::write_file(path, "");
    int16_t handle = open(path, ShareMode::shared);
    // A length of 0 needs refusing because fcntl would take it as everything up to the end of the
    // file, however far it grows.
    for (auto [offset, length] : {std::pair<int64_t, int64_t>{0, 0}, {-5, 10}, {10, -1}}) {
        EXPECT_EQ(os().lock_region(handle, offset, length), -1);
        EXPECT_EQ(os().last_error.error_class, EINVAL);
    }
}

TEST_F(PosixOsTest, PrinterDevicesMapToTheirEnvironmentVariableOrASpoolFile) {
    // An unset or empty variable gives a spool file named after the device, with PRN sharing that
    // of LPT1. A value starting with a bar is a command, taken without the bar and the blank after
    // it; other values are used as the path.
    struct Case {
        const char* device;
        const char* variable;  // value of the device's own variable, nullptr = unset
        std::string target;
        bool pipe;
    };
    const Case cases[] = {
        {"LPT1", nullptr, dir.path("LPT1.PRN"), false},
        {"COM2", "", dir.path("COM2.PRN"), false},
        {"LPT2", "/dev/lp1", "/dev/lp1", false},
        {"LPT3", "| lp -d office", "lp -d office", true},
        {"PRN", nullptr, dir.path("LPT1.PRN"), false},
        {"PRN", "/tmp/prn.out", "/tmp/prn.out", false},
    };
    for (const Case& c : cases) {
        // Clears the variable first so that the cases with nullptr really see it unset.
        fake.unset_env(c.device);
        if (c.variable) fake.set_env(c.device, c.variable);
        PrinterDestination destination = printer_destination(fake, c.device);
        EXPECT_EQ(destination.target, c.target) << c.device;
        EXPECT_EQ(destination.pipe, c.pipe) << c.device;
        fake.unset_env(c.device);
    }
}

TEST_F(PosixOsTest, PrinterFileIsHeldExclusivelyAndOutputIsAppended) {
    test::write_file(dir.path("LPT1.PRN"), "old;");
    int16_t printer;
    ASSERT_EQ(os().open_printer("LPT1", &printer), 0);
    ASSERT_EQ(os().write(printer, "new", 3), 3);
    // While the parent has the printer open, another process gets EBUSY both for opening and for
    // attaching, where an ordinary file would give EACCES.
    std::vector<int> busy = in_child([&] {
        int16_t other;
        int opened = os().open_printer("LPT1", &other) == 0 ? 0 : os().last_error.error_class;
        int attached = os().attach_printer("LPT1") == 0 ? 0 : os().last_error.error_class;
        return std::vector<int>{opened, attached};
    });
    EXPECT_EQ(busy, (std::vector<int>{EBUSY, EBUSY}));
    os().close_file(printer);
    EXPECT_EQ(file_text(dir.path("LPT1.PRN")), "old;new");
}

TEST_F(PosixOsTest, PrinterCommandReceivesTheBytesAndIsWaitedForOnClose) {
    std::string out = dir.path("piped.txt");
    // The quotes keep the path whole when the shell splits the command.
    fake.set_env("COM1", "|cat > '" + out + "'");
    int16_t printer;
    ASSERT_EQ(os().open_printer("COM1", &printer), 0);
    ASSERT_EQ(os().write(printer, "to the printer\n", 15), 15);
    // The close must wait for the command to end, or the file could still be empty when it is read
    // on the next line.
    ASSERT_EQ(os().close_file(printer), 0);
    EXPECT_EQ(file_text(out), "to the printer\n");

    // Attaching puts the same command behind the fixed printer handle. It is started afresh and
    // its redirection truncates the file, so only the second text is found afterwards.
    ASSERT_EQ(os().attach_printer("COM1"), 0);
    ASSERT_EQ(os().write(OS_PRINTER_HANDLE, "again\n", 6), 6);
    os().detach_printer();
    EXPECT_EQ(file_text(out), "again\n");
    EXPECT_EQ(os().write(OS_PRINTER_HANDLE, "x", 1), -1) << "detached: nothing behind handle 4";
    EXPECT_EQ(os().last_error.error_class, EBADF);
}

// Each forked child changes its own copy, so it is 0 at the start of every test. raise returns
// only after the handler has run, so the value can be read right after it.
int caught_signal = 0;
void record_signal(int number) { caught_signal = number; }

TEST(PosixSignals, InterruptAndBrokenPipeAreIgnoredOtherSignalsReachTheHandler) {
    // Signal actions apply to the whole process; setting them in a child leaves the test runner's
    // own untouched.
    std::vector<int> seen = in_child([] {
        posix_os().set_signal_handlers(record_signal);
        raise(SIGINT);
        raise(SIGPIPE);
        raise(SIGCHLD);
        // Still 0 here means the three signals neither reached the handler nor ended the child.
        int after_harmless = caught_signal;
        raise(SIGTERM);
        int after_term = caught_signal;
        raise(SIGHUP);
        return std::vector<int>{after_harmless, after_term, caught_signal};
    });
    EXPECT_EQ(seen, (std::vector<int>{0, SIGTERM, SIGHUP}));
}

TEST(PosixSignals, NoHandlerRestoresTheDefaultActions) {
    // A plain fork is used because in_child hides how the child ended, and here the signal that
    // killed it is the result.
    pid_t child = fork();
    if (child == 0) {
        posix_os().set_signal_handlers(record_signal);
        posix_os().set_signal_handlers(nullptr);
        raise(SIGTERM);
        // Reached only if the signal was ignored or handled; the parent then sees a normal exit
        // and the test fails.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// Child processes on a pseudo-terminal of their own as controlling terminal.
class PosixTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // Skips the nine characters of the directory, so that "/dev/pts/7" gives 7.
        pts_number = std::atoi(ptsname(master) + std::string("/dev/pts/").size());
    }
    void TearDown() override {
        close(master);
        close(slave);
    }

    // The order matters: only a session leader without a controlling terminal can take one, and
    // setsid makes the child just that. The terminal then replaces standard input, output and
    // error.
    void take_terminal() {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    }

    // Exit status of `body` run on the terminal (which ends the child itself or gives 0).
    int exit_status_on_terminal(void (*body)()) {
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            take_terminal();
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal gives -1, which no exit status can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Modes belong to the terminal, not to a descriptor or process, so the parent sees through its
    // own slave what a finished child left behind.
    bool cooked() {
        termios mode{};
        tcgetattr(slave, &mode);
        return (mode.c_lflag & ECHO) && (mode.c_lflag & ICANON);
    }

    int master = -1, slave = -1, pts_number = -1;
};

// Raw mode on, or the child ends with 4.
void go_raw() {
    posix_os().console_raw(true);
    termios mode{};
    tcgetattr(STDIN_FILENO, &mode);
    // Checks the terminal itself, since a test of restoring would pass without proof if raw mode
    // had never been set.
    if (mode.c_lflag & (ECHO | ICANON | ISIG)) _exit(4);
}

TEST_F(PosixTerminal, ConsoleNumberIsThePseudoTerminalNumber) {
    EXPECT_EQ(in_child([&] {
                  take_terminal();
                  return std::vector<int>{posix_os().console_number()};
              }),
              std::vector<int>{pts_number});
    EXPECT_EQ(in_child([] {
                  setsid();  // no controlling terminal at all
                  return std::vector<int>{posix_os().console_number()};
              }),
              std::vector<int>{0});
}

TEST_F(PosixTerminal, RawModeIsRestoredByExitAndBySignals) {
    ASSERT_TRUE(cooked());
    EXPECT_EQ(exit_status_on_terminal([] {
                  go_raw();
                  // Must restore the terminal itself, as nothing after it runs.
                  posix_os().exit_process(0);
              }),
              0);
    EXPECT_TRUE(cooked()) << "exit_process";

    EXPECT_EQ(exit_status_on_terminal([] {
                  go_raw();
                  // _exit runs no exit handlers, so the terminal has to be restored before this
                  // handler is called.
                  posix_os().set_signal_handlers([](int) { _exit(0); });
                  raise(SIGTERM);
                  // Reached only if the signal did not end up in the handler; 5 tells that apart
                  // from the 4 of go_raw.
                  _exit(5);
              }),
              0);
    EXPECT_TRUE(cooked()) << "fatal signal";
}

TEST_F(PosixTerminal, RawConsoleTimesOutAndReadsEachKeyAsTyped) {
    // in_child cannot serve here: the parent has to type keys while the child is still running.
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        take_terminal();
        go_raw();
        int seen[5];
        seen[0] = posix_os().console_input_waiting();
        seen[1] = posix_os().console_read(20);
        // Keys sent before raw mode is on would go through line editing, which turns Enter into a
        // newline, so the parent waits for this mark before typing.
        posix_os().console_write("?", 1);  // the keys may come now
        seen[2] = posix_os().console_read(-1);
        seen[3] = posix_os().console_read(1000);
        seen[4] = posix_os().console_read(20);
        ssize_t ignored = write(results[1], seen, sizeof seen);
        (void)ignored;
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early gives end of file below instead
    // of a read that never returns.
    close(results[1]);
    char prompt = 0;
    while (prompt != '?' && ::read(master, &prompt, 1) == 1) {
    }
    ASSERT_EQ(::write(master, "\rb", 2), 2);
    int seen[5] = {};
    // Five ints are far below PIPE_BUF, so they are written as one piece and a single read gets
    // them all.
    EXPECT_EQ(::read(results[0], seen, sizeof seen), ssize_t(sizeof seen));
    close(results[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], CONSOLE_TIMEOUT);
    EXPECT_EQ(seen[2], '\r') << "Enter arrives as a carriage return";
    EXPECT_EQ(seen[3], 'b');
    EXPECT_EQ(seen[4], CONSOLE_TIMEOUT);
}

}  // namespace
}  // namespace kv
