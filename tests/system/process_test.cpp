/*
 * Covers a process from its startup checks through the choice of its terminal number and the
 * request loop to its end. Each test builds a Process, which installs the fake operating system
 * and clears the global state, then sets what the fake should answer and calls the real code.
 * Where that code ends the process, the fake throws ProcessExit and exit_code_of turns it into a
 * value to compare. The request loop is driven by scripted_dispatch, which plays back a prepared
 * list of steps and logs the requests it receives, so both lists must be set before
 * program_file_main is called.
 */
#include "system/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "system/console.h"
#include "system/memory.h"
#include "system/sys_service.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

// A fresh process under the platform fake.
struct Process {
    // As a member, the fake is constructed before the constructor's body and destroyed after the
    // destructor's body, so both calls of fresh() run with it in place.
    FakeOs fake;
    Process() { fresh(); }
    ~Process() { fresh(); }
    // Run context, arena and console state are global and outlive a Process. Clearing them on both
    // sides keeps a test independent of its neighbours even if it fails halfway.
    static void fresh() {
        reset_run_context();
        mem_reset();
        console_state() = ConsoleState{};
    }
};

// Runs `body`; the exit code when it ended the process, nothing when it returned.
template <class Body>
std::optional<int> exit_code_of(Body body) {
    try {
        body();
    } catch (const ProcessExit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

// The directories are probed in the order VUSER, VPROGS, VFILES, and the first unusable one ends
// the process. An unset variable is skipped, not refused.
TEST(StartupChecks, EnvironmentDirectories) {
    enum Dir { valid, missing, unset };
    struct Case {
        const char* what;
        Dir vuser, vprogs, vfiles;
        const char* refused;  // the variable named in the exit text, or nullptr
        int probes;           // files created
    };
    const Case cases[] = {
        {"all usable", valid, valid, valid, nullptr, 3},
        {"VPROGS unset is not checked", valid, unset, valid, nullptr, 2},
        {"none set", unset, unset, unset, nullptr, 0},
        {"VFILES missing, after VUSER and VPROGS passed", valid, valid, missing, "VFILES", 3},
        {"VUSER missing stops at once", missing, valid, valid, "VUSER", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process process;
        TempDir dir;
        // For unset neither condition holds, so the variable stays absent from the fake's
        // environment.
        auto set = [&](const char* name, Dir state) {
            if (state == valid) process.fake.set_env(name, dir.prefix());
            if (state == missing) process.fake.set_env(name, dir.path("missing/"));
        };
        set("VUSER", c.vuser);
        set("VPROGS", c.vprogs);
        set("VFILES", c.vfiles);

        // The checks run as part of the first request for the terminal number; no separate call is
        // needed.
        std::optional<int> code = exit_code_of([] { terminal_number(); });
        const std::string output = process.fake.take_output();
        // Attempts are counted, including the one that fails: VFILES missing gives two successful
        // probes and a failed one, 3, while VUSER missing gives 1.
        EXPECT_EQ(process.fake.calls(FakeOs::Call::create), c.probes);
        EXPECT_TRUE(std::filesystem::is_empty(dir.prefix())) << "a probe file was left behind";
        if (c.refused == nullptr) {
            EXPECT_FALSE(code.has_value());
            EXPECT_EQ(output, "");
        } else {
            EXPECT_EQ(code, EXIT_STATUS_REFUSED);
            EXPECT_EQ(output, "\r\n\r\nInvalid Environment Variable \"" + std::string(c.refused) +
                                  "\".\r\nPlease correct and re-try.\r\nExiting to Operating "
                                  "System.\r\n");
        }
    }
}

TEST(StartupChecks, ProbeDirectory) {
    Process process;
    TempDir dir;
    EXPECT_EQ(probe_directory(dir.prefix().c_str()), 0);
    EXPECT_EQ(probe_directory(dir.path("missing/").c_str()), -1);
    // An overlong directory must be reported as unusable like a missing one.
    EXPECT_EQ(probe_directory(std::string(5000, 'x').c_str()), -1);
    // A directory longer than a formatted text's usual 255 characters is used whole.
    const std::string deep = dir.path(std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                                      std::string(120, 'c') + "/");
    std::filesystem::create_directories(deep);
    // The three nested names alone take 363 characters with their separators, so a path cut at 255
    // would name a different place.
    EXPECT_EQ(probe_directory(deep.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
    // Only the last part of this path is wrong, so the failure shows that the end of a long path
    // is really used.
    EXPECT_EQ(probe_directory((deep + "missing/").c_str()), -1);
}

// Processes starting at the same moment on one terminal number (two utilities of one console)
// probe the same directory without taking each other's probe for an unusable directory.
TEST(StartupChecks, ProbesOfProcessesStartingAtOnceDoNotCollide) {
    Process process;
    TempDir dir;
    // Set before the fork so that every child inherits terminal number 1; a name built from the
    // terminal number alone would then be the same in all of them.
    ctx.terminal_known = true;
    ctx.terminal_number = 1;
    // Empties the stdio buffers so that the children do not inherit copies of text still waiting
    // to be written.
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int child = 0; child < 3; ++child) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failed = 0;
            for (int probe = 0; probe < 300; ++probe)
                failed += probe_directory(dir.prefix().c_str()) != 0;
            // Leaves the child at once, without running destructors or exit handlers that belong
            // to the parent's test run. The exit status is the only result passed back.
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        // Starting at -1 makes a waitpid that fills in nothing count as a failure, since -1 does
        // not decode as a normal exit.
        int status = -1;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a probe failed";
    }
    // The children make 900 probes between them, and each must have removed its own file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.prefix()));
}

// The major number decides before the minor one: 2.11 is refused despite its higher minor number,
// and 4.0 passes despite its lower one. The minor number is compared as a whole number, so 3.9 is
// below 3.10.
TEST(StartupChecks, DosVersion) {
    struct Case {
        int major, minor;
        bool refused;
    };
    for (const Case& c : {Case{3, 9, true}, Case{2, 11, true}, Case{3, 10, false}, Case{4, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        Process process;
        process.fake.dos_major = c.major;
        process.fake.dos_minor = c.minor;
        std::optional<int> code = exit_code_of([] { startup_checks(); });
        if (c.refused) {
            EXPECT_EQ(code, EXIT_STATUS_REFUSED);
            EXPECT_EQ(process.fake.take_output(),
                      "\r\nMSDOS Version must be 3.10 or greater.\r\nExiting to Operating System.\r\n");
        } else {
            EXPECT_FALSE(code.has_value());
        }
    }
}

// Type 5 is the result when nothing special answers. Type 6 needs all four shell probes, type 7
// comes from the vectors and takes precedence over 6, and 23 is given for the two accepted
// Concurrent DOS versions.
TEST(StartupChecks, DetectOsType) {
    struct Case {
        const char* what;
        bool shells[4];
        bool vectors;
        int cdos;
        int16_t expected;
    };
    const Case cases[] = {
        {"nothing answers", {false, false, false, false}, false, -1, 5},
        {"all four shell probes", {true, true, true, true}, false, -1, 6},
        {"three shell probes are not a network", {true, true, false, true}, false, -1, 5},
        {"the vectors win over the shell", {true, true, true, true}, true, -1, 7},
        {"Concurrent DOS 62h", {false, false, false, false}, false, 0x62, 23},
        {"Concurrent DOS 30h", {false, false, false, false}, false, 0x30, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process process;
        std::copy(std::begin(c.shells), std::end(c.shells), process.fake.shell_answers);
        process.fake.multiuser_vectors = c.vectors;
        process.fake.cdos_version = c.cdos;
        EXPECT_EQ(detect_os_type(), c.expected);
    }
}

TEST(StartupChecks, OtherConcurrentDosVersionEnds) {
    Process process;
    ctx.checks_done = true;
    // Lies between the accepted values 30h and 62h, so a check for a minimum of 30h would wrongly
    // let it through.
    process.fake.cdos_version = 0x41;
    EXPECT_EQ(exit_code_of([] { detect_os_type(); }), EXIT_STATUS_REFUSED);
    EXPECT_EQ(process.fake.take_output(),
              "\r\nConcurrent DOS Version 6.2 (286) and Version 3.0 (386), or greater, is"
              "\r\nrequired to run Quillmere+ Paragon.\r\nExiting to Operating System.\r\n");
}

// A usable TERMNO wins over the other sources; otherwise the os type chooses between console
// number, station number and 0. Numbers wrap at 32, so TERMNO 35 gives 3 and console 44 gives 12.
// The printer limit depends on the os type alone: 3 for type 6, 7 for type 7 and 5 for the others
// tried here.
TEST(TerminalNumber, BySourceAndOverride) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        int console;
        // Differs from the console number in each case, so the result shows which of the two was
        // taken.
        int station;
        int16_t os_type;
        int16_t terminal;
        int16_t printer_limit;
    };
    const Case cases[] = {
        {"plain DOS", {}, 12, 4, 5, 0, 5},
        {"TERMNO 35 gives 3", {{"TERMNO", "35"}}, 12, 4, 5, 3, 5},
        {"TERMNO 7 on a console os type", {{"TERMNO", "7"}, {"OSTYPE", "23"}}, 12, 4, 23, 7, 5},
        {"OSTYPE 23 takes the console number", {{"OSTYPE", "23"}}, 12, 4, 23, 12, 5},
        {"a console number above 31 wraps", {{"OSTYPE", "23"}}, 44, 4, 23, 12, 5},
        {"OSTYPE 19", {{"OSTYPE", "19"}}, 12, 4, 19, 0, 5},
        {"OSTYPE 6 takes the station", {{"OSTYPE", "6"}}, 12, 4, 6, 4, 3},
        {"OSTYPE 7 takes the console number", {{"OSTYPE", "7"}}, 9, 4, 7, 9, 7},
        {"OSTYPE 9 takes the console number", {{"OSTYPE", "9"}}, 9, 4, 9, 9, 5},
        {"another os type", {{"OSTYPE", "42"}}, 9, 4, 42, 0, 5},
        {"a negative TERMNO is not taken", {{"TERMNO", "-3"}, {"OSTYPE", "23"}}, 6, 4, 23, 6, 5},
        {"a TERMNO that is no number is not taken", {{"TERMNO", "x"}}, 6, 4, 5, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process process;
        for (const auto& [name, value] : c.env) process.fake.set_env(name, value);
        process.fake.console_no = c.console;
        process.fake.station_no = c.station;
        EXPECT_EQ(terminal_number(), c.terminal);
        EXPECT_EQ(ctx.os_type, c.os_type);
        EXPECT_EQ(ctx.printer_limit, c.printer_limit);
        // Computed once.
        process.fake.console_no = c.console + 1;
        // With both sources moved by one, a second computation would give 13 instead of 12 in the
        // console cases; the same answer must come from the stored number.
        process.fake.station_no = c.station + 1;
        EXPECT_EQ(terminal_number(), c.terminal);
    }
}

TEST(Terminate, SignalIsReportedWithExitCode255) {
    Process process;
    // The first call also installs the signal handler that the test then takes from the fake.
    terminal_number();
    ASSERT_NE(process.fake.signal_handler, nullptr);
    // Copied before use, because ending the process clears the fake's handler.
    SignalHandler handler = process.fake.signal_handler;
    EXPECT_EQ(exit_code_of([&] { handler(15); }), 255);
    // The console stream puts a carriage return before each line feed of the text.
    EXPECT_EQ(process.fake.take_output(), "\r\n  SIGNAL 15 CAUGHT!\r\n");
    EXPECT_EQ(process.fake.signal_handler, nullptr) << "defaults are back";
    EXPECT_FALSE(ctx.terminal_known);
}

// The file is left open on purpose, so that terminate has a handle to close.
TEST(Terminate, NormalEndClosesFiles) {
    Process process;
    TempDir dir;
    std::string path = dir.path("OPEN.DAT");
    int16_t handle = -1;
    ASSERT_EQ(svc_create(path.data(), OPEN_EXCLUSIVE, &handle), 0);
    EXPECT_EQ(exit_code_of([] { terminate(0); }), 0);
    EXPECT_EQ(process.fake.take_output(), "");
    char byte = 0;
    // The old handle number is kept and must be refused now.
    EXPECT_NE(svc_read(&byte, 0, 1, handle), 0) << "the handle is still open";
    // Exclusive access is released with it.
    ASSERT_EQ(svc_open(path.data(), OPEN_EXCLUSIVE, &handle), 0);
    svc_close(handle);
}

// A dispatcher that follows a script, one step per request it is given.
struct Step {
    // Nonzero means the request failed; 0 means it ran, and the loop goes on with whatever the
    // request buffer then holds.
    int16_t status;
    const char* next_request;  // left in the request buffer; nullptr keeps it
    const char* app_code;      // set by the "program"; nullptr keeps it
};
// Shared by the tests and the dispatcher, which is a plain function without state of its own. The
// log's length also serves as the position in the script, so it must be cleared whenever a new
// script is set.
std::vector<Step> script;
std::vector<std::string> requests_seen;

int16_t scripted_dispatch(const char* request) {
    // Logged as a string of its own before the step writes ctx.request, so the entry stays right
    // even if the argument points into that buffer.
    requests_seen.push_back(request);
    // Once the script is used up each request fails, which leads the loop through its fallbacks to
    // an end instead of running on.
    if (requests_seen.size() > script.size()) return 1;
    const Step& step = script[requests_seen.size() - 1];
    if (step.next_request != nullptr) std::snprintf(ctx.request, sizeof ctx.request, "%s", step.next_request);
    if (step.app_code != nullptr) std::snprintf(ctx.app_code, sizeof ctx.app_code, "%s", step.app_code);
    // Clears the last error so that messages about a failed request report errno 0, whatever
    // earlier calls left behind.
    os().last_error = OsError{};
    return step.status;
}

// The first argument is the first request, or the program file's own name when there is none. A
// failure leads to the application menu if an application code is set, and otherwise straight to
// the product menu, as in the last case, where KVAR0102.OVR is followed by KVORA.OVR. A failure of
// the product menu ends the process.
TEST(ProgramFileMain, RequestsAndFallbacks) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a failed request falls back to the application menu, then to the product menu",
         {"C:/AR/KVAR0902.OVR"},
         {{1, nullptr, "KVAR"}, {1, nullptr, nullptr}, {1, nullptr, nullptr}},
         {"C:/AR/KVAR0902.OVR", "KVAR0002.OVR", "KVORA.OVR"}},
        {"without arguments the program file's own name; an emptied request is the product menu",
         {},
         {{0, "", nullptr}, {1, nullptr, nullptr}},
         {"KVAR0002.OVR", "KVORA.OVR"}},
        {"a request left as it was runs again",
         {},
         {{0, nullptr, nullptr}, {0, "KVAR0102.OVR", nullptr}, {1, nullptr, nullptr}, {1, nullptr, nullptr}},
         {"KVAR0002.OVR", "KVAR0002.OVR", "KVAR0102.OVR", "KVORA.OVR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Process process;
        script = c.steps;
        requests_seen.clear();
        std::vector<std::string> args = {"KVAR0002.EXE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers are taken only after args is complete, because adding strings later could
        // move the earlier ones.
        for (std::string& arg : args) argv.push_back(arg.data());
        // One key for each pause. At most two failures are followed by a pause, since the failing
        // product menu ends the process without waiting.
        process.fake.type_keys("xy");

        // The process ends with code 0 even though its last request failed.
        EXPECT_EQ(exit_code_of([&] {
                      program_file_main(static_cast<int>(argv.size()), argv.data(), "KVAR0002.OVR",
                                        scripted_dispatch);
                  }),
                  0);
        EXPECT_EQ(requests_seen, c.expected);
    }
}

TEST(ProgramFileMain, FailurePathTexts) {
    Process process;
    // Only the first request has a step, which sets the application code; the two fallbacks fail
    // because the script is used up.
    script = {{1, nullptr, "KVAR"}};
    requests_seen.clear();
    std::string name = "KVAR0102.EXE";
    std::string request = "KVAR0902.OVR";
    char* argv[] = {name.data(), request.data()};
    process.fake.type_keys("xy");
    EXPECT_EQ(exit_code_of([&] { program_file_main(2, argv, "KVAR0102.OVR", scripted_dispatch); }), 0);
    // The code is the dispatcher's status 1 as four hexadecimal digits. The first two failures ask
    // for a key, while the last adds a status and ends without a prompt.
    EXPECT_EQ(process.fake.take_output(),
              "\r\nError in loading overlay -KVAR0902.OVR, code: x'0001' errno:0:"
              "\r\nTouch any key to continue:"
              "\r\nError in loading overlay -KVAR0002.OVR, code: x'0001' errno:0:"
              "\r\nTouch any key to continue:"
              "\r\nError in loading overlay -KVORA.OVR, code: x'0001' errno:0: status -1.\r\n");
}

}  // namespace
}  // namespace kv
