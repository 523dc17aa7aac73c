/*
 * Drives the hand-over from one program to the next against a fake operating system. A request
 * names a program; dispatch_request either calls its entry routine in this process or replaces the
 * process by the front end, which the fake shows as a thrown ProcessReplaced or as an entry in
 * replace_calls. A program that ends leaves its successor's name in ctx.request, so the tests read
 * that buffer once the dispatcher has returned. The run context, arena and program body are global
 * and are reset before every test.
 */
#include "frame/chaining.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/text.h"
#include "files/config_files.h"
#include "files/registry_file.h"
#include "frame/program_table.h"
#include "platform/fake/fake_os.h"
#include "system/console.h"
#include "system/memory.h"
#include "system/process.h"
#include "system/sys_service.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using Strings = std::vector<std::string>;

// The body of the test program KVAR01, run by the dispatcher as an entry routine.
std::function<void()> program_body;
// Lets a test tell a program run inside this process from a start of the front end.
int program_runs = 0;
// A plain function, since the program table holds entry routines; what a test wants done, captures
// included, reaches it through program_body. The return is reached only if the body comes back
// normally, not when it unwinds through end_program or a menu call.
int16_t test_program() {
    ++program_runs;
    program_body();
    return 0;
}

class Chaining : public ::testing::Test {
protected:
    Chaining() {
        reset_run_context();
        mem_reset();
        fake.set_env("VUSER", dir.prefix());
        terminal_number();  // start-up checks done before VPROGS names directories of the tests
        program_runs = 0;
        // Bodies capture locals of their test by reference, so one left from an earlier test must
        // not be callable.
        program_body = [] {};
        install_program_file("KVAR0002.OVR");
    }
    // Tries every handle slot, so nothing a test left open is carried into the next one.
    ~Chaining() override {
        for (int16_t handle = 0; handle < OS_HANDLE_SLOTS; ++handle)
            svc_close(handle);
    }

    // Program file 00 or 01 of the module, with KVAR01 (file 00) bound to the test program.
    void install_program_file(const char* own_name) {
        const ProgramBinding bindings[] = {{"KVAR01", test_program}, {"KVAR09", test_program}};
        // Character 5 is the second digit of the program file number: "KVAR0002.OVR" gives '0' and
        // file 00, "KVAR0102.OVR" gives '1' and file 01.
        table = make_program_table(own_name[5] == '0' ? "00" : "01", bindings);
        ctx.own_name = own_name;
        // The context keeps only a pointer into the table. The table is therefore a member of the
        // fixture, and the pointer must be set again whenever the table is rebuilt.
        ctx.program_table = table.data();
    }

    // Runs `body` as the program KVAR01 and returns the request it left behind.
    std::string request_left_by(std::function<void()> body) {
        program_body = std::move(body);
        std::snprintf(ctx.request, sizeof ctx.request, "KVAR0102.OVR");
        // The dispatcher is given the context's own buffer, which the program overwrites with its
        // successor while it runs. KVAR01 has to belong to the installed program file, as it does
        // with file 00 from the constructor; otherwise the front end would be tried.
        EXPECT_EQ(dispatch_request(ctx.request), 0);
        return ctx.request;
    }

    // The company set-up of application KVAR: company 01 on every terminal, whose program list
    // holds `paths`; path-table records 1 "C:\" and 2 "D:\AR\".
    void install_company(std::initializer_list<std::pair<int, int8_t>> paths) {
        ApplicationCompanies kvar{"KVAR", {}};
        kvar.companies.fill("01");
        ASSERT_EQ(write_application_table(dir.prefix(), {kvar}), 0);
        CompanyDescriptor company{"KVAR", "01", "Lakeside Supply", "", {}, {}};
        for (const auto& [number, path] : paths)
            company.program_paths[number] = path;
        ASSERT_EQ(write_company_descriptor(dir.prefix(), company), 0);
        const std::string directories[] = {"C:\\", "D:\\AR\\"};
        ASSERT_EQ(write_path_table(dir.path("UTPATHTB.DAT").c_str(), directories), 0);
    }

    FakeOs fake;
    test::TempDir dir;
    ProgramTable table;
};

struct DispatchCase {
    const char* own_name;
    const char* request;
    Strings front_end;  // path and arguments; empty: the test program runs in this program file
};

// A request is served here only if its program belongs to the running program file. From file 00,
// KVAR09 needs file 01, so the front end is told to start KVAR0102.EXE, with the directory of the
// request put before it; KVAR56 lies in file 07. Programs of other applications go to file 00 of
// theirs, and KVORA has a file without number. The front end's name appears twice, as path and as
// argument zero.
TEST_F(Chaining, DispatchRunsOwnProgramsAndStartsTheFrontEndForOthers) {
    const DispatchCase cases[] = {
        {"KVAR0002.OVR", "KVAR0102.OVR", {}},
        {"KVAR0102.OVR", "C:\\PROGS\\KVAR0902.OVR", {}},
        {"KVAR0002.OVR", "C:\\AR\\KVAR0902.OVR",
         {"KVORAC.EXE", "KVORAC.EXE", "C:\\AR\\KVAR0102.EXE", "C:\\AR\\KVAR0902.OVR"}},
        {"KVAR0102.OVR", "KVAR0102.OVR", {"KVORAC.EXE", "KVORAC.EXE", "KVAR0002.EXE", "KVAR0102.OVR"}},
        {"KVAR0002.OVR", "KVAR5602.OVR", {"KVORAC.EXE", "KVORAC.EXE", "KVAR0702.EXE", "KVAR5602.OVR"}},
        {"KVAR0002.OVR", "KVORA.OVR", {"KVORAC.EXE", "KVORAC.EXE", "KVORA.EXE", "KVORA.OVR"}},
        {"KVAR0102.OVR", "UTIL0202.OVR", {"KVORAC.EXE", "KVORAC.EXE", "UTIL0002.EXE", "UTIL0202.OVR"}},
        {"KVAR0002.OVR", "SORT0002.OVR", {"KVORAC.EXE", "KVORAC.EXE", "SORT0002.EXE", "SORT0002.OVR"}},
    };
    // Makes the replacement succeed, which the fake reports by throwing, as a replaced process
    // never returns to its caller.
    fake.replace_errno = 0;
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.own_name) + " " + c.request);
        install_program_file(c.own_name);
        program_runs = 0;
        if (c.front_end.empty()) {
            EXPECT_EQ(dispatch_request(c.request), 0);
            EXPECT_EQ(program_runs, 1);
            continue;
        }
        try {
            dispatch_request(c.request);
            // Reached only if the dispatcher came back; a non-fatal failure lets the remaining
            // cases run.
            ADD_FAILURE() << "the front end was not started";
        } catch (const ProcessReplaced& replaced) {
            EXPECT_EQ(replaced.argv, c.front_end);
        }
        EXPECT_EQ(program_runs, 0);
    }
}

// The application matches, but no program file in the table holds 40 or 35, so there is nothing to
// name to the front end. The result is 1 before any start is attempted.
TEST_F(Chaining, ProgramOfThisApplicationMissingFromTheTableCannotBeDispatched) {
    EXPECT_EQ(dispatch_request("KVAR4002.OVR"), 1);
    EXPECT_EQ(dispatch_request("D:\\KVAR3502.OVR"), 1);
    EXPECT_TRUE(fake.replace_calls.empty());
}

TEST_F(Chaining, FrontEndIsTriedHereThenInVprogsBeforeReportingFailure) {
    fake.set_env("VPROGS", "/opt/kv/");
    EXPECT_EQ(dispatch_request("KVORA.OVR"), 1);
    // Only the path of the front end changes between the two attempts; the program file and the
    // request are passed on unchanged.
    const std::vector<Strings> expected = {
        {"KVORAC.EXE", "KVORAC.EXE", "KVORA.EXE", "KVORA.OVR"},
        {"/opt/kv/KVORAC.EXE", "/opt/kv/KVORAC.EXE", "KVORA.EXE", "KVORA.OVR"}};
    EXPECT_EQ(fake.replace_calls, expected);
}

TEST_F(Chaining, ProgramFileFoundNowhereIsReportedWithoutLeavingThisProcess) {
    fake.set_env("VPROGS", "/opt/kv/");
    // The program file is looked for before the front end is started. Once this process has been
    // replaced, nobody here could report the missing file, so the message and status 1 must come
    // first.
    fake.missing_programs = {"KVAR0702.EXE", "/opt/kv/KVAR0702.EXE"};
    EXPECT_EQ(dispatch_request("KVAR5602.OVR"), 1);
    EXPECT_TRUE(fake.replace_calls.empty());
    EXPECT_NE(fake.take_output().find("Cannot start KVAR0702.EXE: No such file or directory."),
              std::string::npos);

    fake.missing_programs = {"KVAR0702.EXE"};  // found in VPROGS: the front end starts it
    EXPECT_EQ(dispatch_request("KVAR5602.OVR"), 1);
    // Both attempts to start the front end fail, here and in VPROGS, hence status 1 again.
    EXPECT_EQ(fake.replace_calls.size(), 2u);
}

TEST_F(Chaining, FrontEndWithoutMemoryEndsTheProcess) {
    // Other start failures return 1 to the caller; lack of memory shows its message and ends the
    // process with code 0.
    fake.replace_errno = ENOMEM;
    try {
        dispatch_request("C:\\AR\\KVAR0902.OVR");
        ADD_FAILURE() << "the process went on";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_NE(fake.take_output().find("Insufficient Memory Available. (KVORAC.EXE)"),
              std::string::npos);
    EXPECT_EQ(fake.replace_calls.size(), 1u);
}

TEST_F(Chaining, EndProgramUnwindsToTheDispatcherRunningDestructors) {
    bool destroyed = false;
    struct Guard {
        bool* flag;
        ~Guard() { *flag = true; }
    };
    // The menu call does not return to the body. It stores the request and unwinds to the
    // dispatcher, and the guard's destructor proves that objects on the way are destroyed, which
    // programs holding resources rely on.
    const std::string left = request_left_by([&] {
        Guard guard{&destroyed};
        go_to_product_menu();
    });
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(left, "KVORA.OVR");
    EXPECT_THROW(end_program(), ProcessExit);  // no dispatcher to return to
}

TEST_F(Chaining, ProgramThatReturnsIsEndedAndStartedAgain) {
    // Both live outside the body, so they can be inspected after the program has ended.
    int16_t handle = -1;
    bool got_memory = true;
    program_body = [&] {
        std::string name = dir.path("SCRATCH.DAT");
        ASSERT_EQ(svc_create(name.data(), OPEN_EXCLUSIVE, &handle), 0);
        // A second block of this size fits only if the arena was emptied after the previous run.
        // One failure keeps the flag false for good.
        got_memory = got_memory && mem_alloc(60000) != nullptr;  // most of the arena
    };
    std::snprintf(ctx.request, sizeof ctx.request, "KVAR0102.OVR");
    for (int run = 1; run <= 3; ++run) {
        ASSERT_EQ(dispatch_request(ctx.request), 0);
        // A program that just returns names no successor, so the request stays and the same
        // program is dispatched again.
        EXPECT_STREQ(ctx.request, "KVAR0102.OVR");
        const char byte = 'x';
        // The handle comes from the run that has just ended; the write fails because the
        // dispatcher closed the program's files.
        EXPECT_NE(svc_write(&byte, 0, 1, handle), 0) << "the program's file is still open";
    }
    EXPECT_EQ(program_runs, 3);
    EXPECT_TRUE(got_memory) << "the arena was not emptied between runs";
}

struct CallCase {
    const char* call_name;
    std::initializer_list<std::pair<int, int8_t>> paths;  // program list: number, path number
    const char* request;
};

TEST_F(Chaining, RunProgramNamesTheSuccessorInTheRequestBuffer) {
    // The list gives a program the number of its path record. With {5, 2}, P05 is found in
    // "D:\AR\". Path 0 means the program is not installed: with {0, 2} and {5, 0} the menu KVAR00
    // is named instead, in its own directory, and if its path is 0 too the product menu follows.
    // P-1 ends at the menu like P00. Names with UTIL go to the other application, without a
    // directory.
    const CallCase cases[] = {
        {"MAINMENU", {{0, 1}, {5, 2}}, "KVORA.OVR"},
        {"P05", {{0, 1}, {5, 2}}, "D:\\AR\\KVAR0502.OVR"},
        {"pkvar05", {{0, 1}, {5, 2}}, "D:\\AR\\KVAR0502.OVR"},
        {"p05", {{0, 2}, {5, 0}}, "D:\\AR\\KVAR0002.OVR"},
        {"P05", {{0, 0}, {5, 0}}, "KVORA.OVR"},
        {"P00", {{0, 0}}, "KVORA.OVR"},
        {"P00", {{0, 1}}, "C:\\KVAR0002.OVR"},
        {"P-1", {{0, 1}}, "C:\\KVAR0002.OVR"},
        {"P05", {{0, 1}, {5, 9}}, "/progs/KVAR0502.OVR"},  // no path record 9: VPROGS
        {"P05", {{0, 1}, {5, -3}}, "/progs/KVAR0502.OVR"},
        {"PUTIL02", {{0, 0}, {2, 0}}, "UTIL0202.OVR"},
        {"putil02", {{0, 0}, {2, 0}}, "UTIL0202.OVR"},
    };
    fake.set_env("VPROGS", "/progs/");
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.call_name);
        // Rewrites the three files for each case, because run_program finds the directory through
        // them.
        install_company(c.paths);
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
        EXPECT_EQ(request_left_by([&] { run_program(c.call_name); }), c.request);
        EXPECT_FALSE(ctx.message_pending);
    }
}

TEST_F(Chaining, UnreadableProgramListIsReportedAndTheMenuRunsFromHere) {
    ApplicationCompanies kvar{"KVAR", {}};
    kvar.companies.fill("01");
    ASSERT_EQ(write_application_table(dir.prefix(), {kvar}), 0);
    std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
    fake.type_keys("\r\r\r\r");  // the user acknowledges the messages
    // No KVAR01DS.DAT: the message of place 65, then the application's menu without directory.
    EXPECT_EQ(request_left_by([] { run_program("P05"); }), "KVAR0002.OVR");
    // Place 65 and status 1, the status of a descriptor file that does not exist.
    EXPECT_NE(fake.take_output().find(":65/1"), std::string::npos);
}

// KVAR05 is in the program table but has no routine bound to it, unlike KVAR40, which is not in
// the table at all. Here the dispatch counts as done: a notice is shown and the request moves on
// to the menu, so the caller can simply dispatch again.
TEST_F(Chaining, ProgramNotBuiltYetFallsBackToItsMenu) {
    install_program_file("KVAR0002.OVR");
    std::snprintf(ctx.request, sizeof ctx.request, "KVAR0502.OVR");
    fake.type_keys("  ");  // one key to go on after each notice
    EXPECT_EQ(dispatch_request(ctx.request), 0);
    EXPECT_NE(fake.take_output().find("Program KVAR05 is not available yet."), std::string::npos);
    EXPECT_STREQ(ctx.request, "KVAR0002.OVR");
    // The menu itself missing: the product menu.
    EXPECT_EQ(dispatch_request(ctx.request), 0);
    EXPECT_STREQ(ctx.request, "KVORA.OVR");
}

// The number of prompts equals the number of keys typed, as a key that is not a choice brings the
// prompt up again.
struct AbortCase {
    const char* keys;
    const char* app_code;
    const char* request;  // left behind; nullptr = the prompt returns
    int prompts;
};

TEST_F(Chaining, AbortPromptKeys) {
    // Choices work in either case. In "xA" the x rings the bell and A then leaves the prompt. For
    // VORA the module menu is the product menu itself, so M gives KVORA.OVR.
    const AbortCase cases[] = {
        {"a", "KVAR", nullptr, 1},
        {"xA", "KVAR", nullptr, 2},
        {"p", "KVAR", "KVORA.OVR", 1},
        {"m", "KVAR", "KVAR0002.OVR", 1},
        {"zM", "VORA", "KVORA.OVR", 2},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.keys);
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "%s", c.app_code);
        fake.type_keys(c.keys);
        console_state().level = 2;
        if (c.request == nullptr) {
            abort_prompt(false);
            // Abort exit goes back to the caller, which must find the console level it had set.
            EXPECT_EQ(console_state().level, 2);
        } else {
            EXPECT_EQ(request_left_by([] { abort_prompt(false); }), c.request);
        }
        const std::string output = fake.take_output();
        int prompts = 0;
        for (size_t at = output.find("Abort exit, Quit, Product menu, Module menu:");
             at != std::string::npos; at = output.find("Abort exit", at + 1))
            ++prompts;
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_EQ(output.find('\a') != std::string::npos, c.prompts > 1) << "bell";
    }
    // Outside the table because Quit ends the process rather than leaving a request.
    fake.type_keys("q");
    try {
        abort_prompt(false);
        ADD_FAILURE() << "Quit did not end the process";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The count limits how much is read, sign included: "123" with 2 gives 12. A character that is no
// digit ends the number, so "7/" is 7 and "AB" is 0, while a leading blank is passed over. Values
// too large stop at 999999999 on either side of zero, which is why twenty nines need no wider
// type.
TEST(DigitsValue, ReadsSignAndDigitsAsFarAsTheyGoAndNeverOverflows) {
    struct Case {
        const char* text;
        int count;
        int value;
    } cases[] = {
        {"07", 2, 7}, {"7/", 2, 7}, {"-1", 2, -1}, {" 5", 2, 5}, {"AB", 2, 0}, {"123", 2, 12},
        {"99999999999999999999", 20, 999999999}, {"-99999999999999999999", 21, -999999999},
    };
    for (const auto& c : cases) EXPECT_EQ(digits_value(c.text, c.count), c.value) << c.text;
}

}  // namespace
}  // namespace kv
