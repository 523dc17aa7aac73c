// The program files and the front end as a user starts them, in a pseudo-terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/installation.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::PtySession;
using test::TempDir;

// The built executables: KV_BIN_DIR, or bin/ beside the directory of this test program.
// A program of this application that no program table holds: the request always fails.
constexpr const char* UNKNOWN_PROGRAM = "KVAR9902.OVR";

// A directory that is missing, or one too long for the file names formed in it (which would
// otherwise miss the configuration and send the user to station set-up), ends the start.
TEST(StartupE2E, UnusableDirectoryEndsTheStart) {
    TempDir dir;
    const std::string deep = dir.path(std::string(120, 'd') + "/" + std::string(120, 'e') + "/");
    std::filesystem::create_directories(deep);
    const struct {
        const char* variable;
        std::string vuser, vfiles;
    } cases[] = {
        {"VFILES", dir.prefix(), dir.path("missing/")},
        {"VUSER", deep, dir.prefix()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        PtySession session(test::bin_dir() + "KVAR0002.EXE", {},
                           {{"VUSER", c.vuser}, {"VPROGS", dir.prefix()}, {"VFILES", c.vfiles}},
                           dir.prefix());
        EXPECT_TRUE(session.wait_for("Exiting to Operating System."));
        EXPECT_EQ(session.wait_exit(), 1) << "a refused start is no success";
        const std::string named = "Invalid Environment Variable \"" + std::string(c.variable) + "\".";
        EXPECT_TRUE(session.screen().contains(named)) << session.output();
        EXPECT_TRUE(session.screen().contains("Please correct and re-try."));
        for (const char* other : {"\"VUSER\"", "\"VPROGS\"", "\"VFILES\""}) {
            if (named.find(other) == std::string::npos) {
                EXPECT_FALSE(session.screen().contains(other)) << other;
            }
        }
    }
}

TEST(StartupE2E, InterruptIsIgnoredAndOtherSignalsEndWith255) {
    TempDir dir;
    PtySession session(test::bin_dir() + "KVAR0002.EXE", {UNKNOWN_PROGRAM}, {}, dir.prefix());
    ASSERT_TRUE(session.wait_for("Touch any key to continue:"));
    session.send_signal(SIGINT);
    session.send_signal(SIGTERM);
    // Killed by the interrupt it would end with 128 + 2.
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(session.screen().contains("SIGNAL 15 CAUGHT!"));
}

TEST(StartupE2E, FailingRequestsEndAtTheProductMenu) {
    TempDir dir;
    PtySession session(test::bin_dir() + "KVAR0002.EXE", {UNKNOWN_PROGRAM},
                       {{"VPROGS", dir.prefix()}}, dir.prefix());
    ASSERT_TRUE(session.wait_for("Error in loading overlay -KVAR9902.OVR, code: x'0001'"));
    ASSERT_TRUE(session.wait_for("Touch any key to continue:"));
    session.type("x");
    // No product menu to be found: it cannot be reached and the process ends.
    EXPECT_TRUE(session.wait_for("Error in loading overlay -KVORA.OVR, code: x'0001'"));
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(session.screen().contains(" status -1."));
}

TEST(FrontEndE2E, StartsTheProgramFileWithTheRequest) {
    struct Case {
        const char* what;
        std::string program_file;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"as named", test::bin_dir() + "KVAR0102.EXE", {}},
        {"from VPROGS", "KVAR0102.EXE", {{"VPROGS", test::bin_dir()}}},
        {"from VPROGS when the named directory has none", "/nowhere/KVAR0102.EXE",
         {{"VPROGS", test::bin_dir()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PtySession session(test::bin_dir() + "KVORAC.EXE", {c.program_file, UNKNOWN_PROGRAM}, c.env,
                           dir.prefix());
        // The program file received the request as its first argument.
        EXPECT_TRUE(session.wait_for("Error in loading overlay -KVAR9902.OVR"))
            << session.screen().text();
    }
}

TEST(FrontEndE2E, RefusesWhatItCannotStart) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {"the product menu is not there", {"KVORA.EXE", "KVORA.OVR"},
         "cannot start the product menu KVORA.EXE"},
        {"a program file that does not exist", {"KVAR0502.EXE", "KVAR5002.OVR"},
         "cannot start KVAR0502.EXE"},
        {"no request", {"KVAR0102.EXE"}, "usage: KVORAC.EXE"},
        {"not a program file", {"KVAR0902.OVR", "KVAR0902.OVR"}, "usage: KVORAC.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PtySession session(test::bin_dir() + "KVORAC.EXE", c.args, {{"VPROGS", dir.prefix()}},
                           dir.prefix());
        ASSERT_TRUE(session.wait_for(c.said)) << session.screen().text();
        // A missing program file is followed by the product menu, which is not there either.
        if (session.wait_for("Touch any key to continue:", 200))
            session.type("x");
        EXPECT_EQ(session.wait_exit(), 1);
    }
}

TEST(FrontEndE2E, ProgramFileItCannotStartIsReportedAndTheProductMenuFollows) {
    test::Installation installation;
    PtySession session(installation.programs() + "KVORAC.EXE", {"KVGL0002.EXE", "KVGL0002.OVR"},
                       installation.env(3), installation.home());
    ASSERT_TRUE(session.wait_for("KVORAC.EXE: cannot start KVGL0002.EXE: No such file or directory"))
        << session.screen().text();
    ASSERT_TRUE(session.wait_for("Touch any key to continue:"));
    session.type("x");
    EXPECT_TRUE(session.wait_for("Type the letter of your choice:")) << session.screen().text();
    EXPECT_TRUE(session.screen().contains("Accounts Receivable"));
}

}  // namespace
}  // namespace kv
