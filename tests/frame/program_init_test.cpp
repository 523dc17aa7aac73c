/*
 * Tests what a program does as it starts: load its terminal's record, settle the working date,
 * find the company and its descriptor, and ask for an authorization code. Each test runs as
 * terminal 3 on a fake operating system, with its files in a temporary directory. The functions
 * pass their results through the global run context, so tests read the answers there. When a start
 * cannot go on, the next program's name is left in ctx.request and the call does not return, which
 * tests catch with abandons_program.
 */
#include "frame/program_init.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/dates.h"
#include "base/run_context.h"
#include "files/config_files.h"
#include "platform/fake/fake_os.h"
#include "system/memory.h"
#include "system/process.h"
#include "system/sys_service.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::file_text;

// Its record has index 4 in UTCONFIG.DAT, so it begins at byte 810 * 4 = 3240.
constexpr int TERMINAL = 3;

// Writes bytes at an offset of a file, creating it when needed: fixtures laid out by hand.
void write_at(const std::string& path, long offset, const void* bytes, size_t count) {
    // Opening for reading and writing keeps the bytes already there but fails when the file does
    // not exist. Only then is it opened for output alone, which creates it; doing that every time
    // would empty the file and lose the records written before.
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!out.is_open())
        out.open(path, std::ios::out | std::ios::binary);
    out.seekp(offset);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

std::string record_text(int offset) {
    return reinterpret_cast<const char*>(ctx.terminal_record + offset);
}

// Starts each test from a reset run context and memory, since both outlive a single test.
class ProgramInit : public ::testing::Test {
protected:
    ProgramInit() {
        reset_run_context();
        mem_reset();
        fake.set_env("VUSER", dir.prefix());
        fake.set_env("TERMNO", std::to_string(TERMINAL));
        terminal_number();  // start-up checks done before any fault is injected
    }
    ~ProgramInit() override {
        // A program abandoned halfway may leave files open, so every slot is closed while the fake
        // system still exists; members are destroyed only after this body.
        for (int16_t handle = 0; handle < OS_HANDLE_SLOTS; ++handle)
            svc_close(handle);
    }

    std::string config_path() const { return dir.path("UTCONFIG.DAT"); }

    void install_terminal(const char* station, const char* working_date = "03/01/86") {
        ASSERT_EQ(write_terminal_record(dir.prefix(), TERMINAL,
                                        ansi_terminal_record(station, working_date, 0)),
                  0);
    }

    // Application KVAR with company 01 on every terminal; the company's menu in the current
    // directory and program 5 guarded by `code`.
    void install_company(uint16_t code) {
        ApplicationCompanies kvar{"KVAR", {}};
        kvar.companies.fill("01");
        ASSERT_EQ(write_application_table(dir.prefix(), {kvar}), 0);
        CompanyDescriptor company{"KVAR", "01", "Lakeside Supply", "LAKESIDE", {}, {}};
        company.program_paths[0] = 1;
        company.program_paths[5] = 1;
        company.authorization_codes[5] = code;
        ASSERT_EQ(write_company_descriptor(dir.prefix(), company), 0);
    }

    // Only names the program in the context, as if it had been requested; the test itself calls
    // program_init() afterwards.
    void start_program(const char* app_code, int number) {
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "%s", app_code);
        ctx.program_number = static_cast<uint8_t>(number);
    }

    FakeOs fake;
    test::TempDir dir;
};

// normalize_date() reads ctx.work_text and replaces it in place. It returns 0 even for a bad date,
// which shows only as 00/00/00. Missing parts come from the working date: 0704 becomes 07/04/86
// under 03/01/86 but 07.04.06 under 03.01.06, so the separator is taken over too, and a lone point
// means the working date itself. The completed date is then checked: 0229 stands under a working
// date in 84, a leap year.
TEST_F(ProgramInit, NormalizeDate) {
    struct Case {
        const char* working_date;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"03/01/86", "0704", "07/04/86"},     {"03/01/86", "7/4/86", "07/04/86"},
        {"03/01/86", "07.04.86", "07.04.86"}, {"03/01/86", ".", "03/01/86"},
        {"03/01/86", "07/04", "07/04/86"},    {"03/01/86", "070486", "07/04/86"},
        {"03.01.06", "0704", "07.04.06"},     {"03.01.06", ".", "03.01.06"},
        {"03/01/86", "02/29/84", "02/29/84"}, {"03/01/86", "02/29/85", "00/00/00"},
        {"03/01/86", "02.29.00", "00/00/00"}, {"03/01/86", "02/29/00", "02/29/00"},
        {"03/01/84", "0229", "02/29/84"},     {"03/01/86", "04/31/86", "00/00/00"},
        {"03/01/86", "13/01/86", "00/00/00"}, {"03/01/86", "00/10/86", "00/00/00"},
        {"03/01/86", "07/00/86", "00/00/00"}, {"03/01/86", "7/04/86", "00/00/00"},
        {"03/01/86", "", "00/00/00"},         {"03/01/86", "1/1/-5", "00/00/00"},
        {"", "0704", "07/04/00"},             {"03/01", "0704", "07/04/00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.working_date) + " " + c.text);
        // A shorter working date leaves old bytes behind its terminator. With "03/01" the 86 of an
        // earlier case is still in the field, yet the expected year is 00, so text after the
        // terminator must not count.
        std::snprintf(reinterpret_cast<char*>(ctx.terminal_record + TR_WORKING_DATE), 9, "%s",
                      c.working_date);
        std::snprintf(ctx.work_text, sizeof ctx.work_text, "%s", c.text);
        EXPECT_EQ(normalize_date(), 0);
        EXPECT_STREQ(ctx.work_text, c.result);
    }
}

// Each record's station name carries its index, so the name that is loaded tells which record was
// read: index 4, counted from 0.
TEST_F(ProgramInit, TerminalThreeReadsTheFourthRecordOfTheConfiguration) {
    for (int record = 0; record <= 5; ++record) {
        const std::string station = "STATION IN RECORD " + std::to_string(record);
        const TerminalRecord bytes = ansi_terminal_record(station.c_str(), "03/01/86", 0);
        write_at(config_path(), 810L * record, bytes.data(), bytes.size());
    }
    EXPECT_EQ(load_terminal_record(), 0);
    EXPECT_EQ(record_text(TR_STATION_NAME), "STATION IN RECORD 4");
    EXPECT_TRUE(ctx.console_ready);
}

// Checks the writer against literal offsets, so that an error shared by the writer and the loader
// cannot hide. Five records make 4050 bytes, with the terminal's record last.
TEST_F(ProgramInit, TerminalRecordWriterPutsTerminalThreeAtOffset810x4) {
    const TerminalRecord record = ansi_terminal_record("FRONT DESK", "12/24/87", 2);
    ASSERT_EQ(write_terminal_record(dir.prefix(), TERMINAL, record), 0);
    const std::string file = file_text(config_path());
    ASSERT_EQ(file.size(), 810u * 5);
    EXPECT_EQ(file.compare(810 * 4, 810, reinterpret_cast<const char*>(record.data()), 810), 0);
    EXPECT_STREQ(file.c_str() + 810 * 4, "FRONT DESK");
    EXPECT_STREQ(file.c_str() + 810 * 4 + 786, "12/24/87");
    EXPECT_EQ(file[810 * 4 + 807], 2);
    EXPECT_EQ(file[810 * 4 + 700], '_');
}

// In each case load_terminal_record() gives up and requests UTIL0202.OVR, with the console left
// not ready. Only the unreadable record also shows a message; the other cases go on silently.
TEST_F(ProgramInit, TerminalNotSetUpStartsUtilityProgramTwo) {
    struct Case {
        const char* name;
        const char* station;  // nullptr: no UTCONFIG.DAT; "" with short file: record unreadable
        bool short_file;
        const char* message;  // expected on the console, or nullptr for none
    };
    const Case cases[] = {
        {"undefined station", "UNDEFINED", false, nullptr},
        {"blank station", "    ", false, nullptr},
        {"no configuration file", nullptr, false, nullptr},
        {"record beyond the file", "", true, ":50/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file; the case without a configuration depends on it.
        std::remove(config_path().c_str());
        ctx.console_ready = false;
        ctx.message_pending = false;
        if (c.short_file) {
            const TerminalRecord other = ansi_terminal_record("ANOTHER", "03/01/86", 0);
            // Terminal 1 is record 2, so the file ends before record 4 begins and the read fails
            // although the open succeeds.
            ASSERT_EQ(write_terminal_record(dir.prefix(), 1, other), 0);
        } else if (c.station != nullptr) {
            install_terminal(c.station);
        }
        // Drops earlier output, so a message found below belongs to this case.
        fake.take_output();
        fake.type_keys("\r\r");  // acknowledges a message
        EXPECT_TRUE(test::DataFixture::abandons_program([] { load_terminal_record(); }));
        EXPECT_STREQ(ctx.request, "UTIL0202.OVR");
        EXPECT_FALSE(ctx.console_ready);
        const std::string output = fake.take_output();
        if (c.message == nullptr) {
            EXPECT_FALSE(ctx.message_pending) << output;
        } else {
            EXPECT_NE(output.find(c.message), std::string::npos) << output;
        }
    }
}

// The first two opens are refused and the third succeeds, so loading ends with 0 without a key
// being pressed. The notice appears once, not once per attempt.
TEST_F(ProgramInit, LockedConfigurationIsWaitedFor) {
    install_terminal("FRONT DESK");
    fake.fail_call(FakeOs::Call::open, 1, EACCES);
    fake.fail_call(FakeOs::Call::open, 2, EACCES);
    EXPECT_EQ(load_terminal_record(), 0);
    EXPECT_TRUE(ctx.console_ready);
    const std::string output = fake.take_output();
    const std::string notice = "The UTCONFIG.DAT file is locked. Another station may be";
    const size_t at = output.find(notice);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(notice, at + 1), std::string::npos) << "told only once";
    EXPECT_NE(output.find("Press 'Q' to Quit"), std::string::npos);
}

// The open never succeeds, so only the keyboard can end the wait: x is ignored, and q, accepted in
// lower case, ends the process with code 0.
TEST_F(ProgramInit, QuitWhileTheConfigurationIsLockedEndsTheProcess) {
    install_terminal("FRONT DESK");
    fake.fail_always(FakeOs::Call::open, EACCES);
    fake.type_keys("xq");
    try {
        load_terminal_record();
        ADD_FAILURE() << "the wait did not end";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    fake.clear_faults();
}

// The company comes from the application table and its name from the descriptor. The answer 007
// matches code 7, so leading zeros do not matter.
TEST_F(ProgramInit, ProgramOfTheCompanyWithItsAuthorization) {
    install_terminal("FRONT DESK");
    install_company(7);
    start_program("KVAR", 5);
    fake.type_keys("007\r");
    EXPECT_EQ(program_init(), 0);
    EXPECT_STREQ(ctx.company_code, "01");
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx.company_descriptor + 3), "Lakeside Supply");
    EXPECT_NE(fake.take_output().find("Enter Company 01's Authorization For Program KVAR05:"),
              std::string::npos);
}

// A wrong code shows message 22 and then requests KVAR0002.OVR: program 00 of KVAR, just as
// UTIL0202.OVR is program 02 of UTIL.
TEST_F(ProgramInit, WrongAuthorizationGoesToTheApplicationMenu) {
    install_terminal("FRONT DESK");
    install_company(7);
    start_program("KVAR", 5);
    fake.type_keys("8\r\r");  // a wrong code, then the message acknowledged
    EXPECT_TRUE(test::DataFixture::abandons_program([] { program_init(); }));
    EXPECT_STREQ(ctx.request, "KVAR0002.OVR");
    EXPECT_NE(fake.take_output().find(":0/22"), std::string::npos);
}

// The table knows only KVGL, so the start of KVAR returns 25. The company code left in the context
// must become 00, or the program would go on with another application's company.
TEST_F(ProgramInit, ApplicationWithoutCompanyForThisTerminal) {
    install_terminal("FRONT DESK");
    ApplicationCompanies other{"KVGL", {}};
    ASSERT_EQ(write_application_table(dir.prefix(), {other}), 0);
    std::memcpy(ctx.company_code, "01", 3);  // left by a program of another application
    start_program("KVAR", 5);
    fake.type_keys("\r");  // acknowledges the message
    EXPECT_EQ(program_init(), 25);
    EXPECT_STREQ(ctx.company_code, "00");
    EXPECT_NE(fake.take_output().find(":91/25"), std::string::npos);
}

// No application table or descriptor is written here: for UTIL the code 00 and the name are filled
// in without them.
TEST_F(ProgramInit, UtilityApplicationGetsTheSuiteAsItsCompany) {
    install_terminal("FRONT DESK");
    start_program("UTIL", 2);
    EXPECT_EQ(program_init(), 0);
    EXPECT_STREQ(ctx.company_code, "00");
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx.company_descriptor), "00");
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx.company_descriptor + 3), "Vexon Systems, Inc.");
}

// An empty working date is replaced by the fake clock's day, 03/03/87, in memory and in the file.
TEST_F(ProgramInit, InvalidWorkingDateIsRefreshedFromTheClock) {
    install_terminal("FRONT DESK", "");
    start_program("UTIL", 2);
    ASSERT_EQ(program_init(), 0);
    EXPECT_EQ(record_text(TR_WORKING_DATE), "03/03/87");
    const std::string file = file_text(config_path());
    EXPECT_STREQ(file.c_str() + 810 * 4 + 786, "03/03/87");
    // The nine-byte field after the working date, at 786 + 9 = 795, gets the same day; the station
    // name must survive the rewrite.
    EXPECT_STREQ(file.c_str() + 810 * 4 + 795, "03/03/87");
    EXPECT_STREQ(file.c_str() + 810 * 4, "FRONT DESK");
}

// The clock stands at 03/03/87. A record last refreshed that day keeps its working date, even one
// as old as 12/01/86, so a date set by hand lasts for the day. An older refresh date, or force,
// replaces it.
TEST_F(ProgramInit, WorkingDateRefreshOnANewDayOrWhenForced) {
    struct Case {
        bool force;
        const char* last_refresh;
        const char* working_date;  // afterwards
    };
    const Case cases[] = {
        {false, "03/03/87", "12/01/86"},  // refreshed today already
        {false, "03/02/87", "03/03/87"},
        {true, "03/03/87", "03/03/87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_refresh);
        TerminalRecord record = ansi_terminal_record("FRONT DESK", "12/01/86", 0);
        put_record_text(record.data(), TR_REFRESH_DATE, 9, c.last_refresh);
        ASSERT_EQ(write_terminal_record(dir.prefix(), TERMINAL, record), 0);
        // refresh_working_date() is called without loading the record first, so memory is given
        // the same bytes as the file.
        std::memcpy(ctx.terminal_record, record.data(), record.size());
        EXPECT_EQ(refresh_working_date(c.force), 0);
        EXPECT_EQ(record_text(TR_WORKING_DATE), c.working_date);
        EXPECT_STREQ(file_text(config_path()).c_str() + 810 * 4 + 786, c.working_date);
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Giving up on an undefined station overwrites ctx.request, so the original request is kept in
// VRESUME. Resuming puts it back and leaves the program; with nothing kept, the call simply
// returns.
TEST_F(ProgramInit, SpecifiedStationGoesOnWithTheInterruptedRequest) {
    install_terminal("UNDEFINED");
    // Static, so that the lambda can fill it without a capture.
    static std::string interrupted;  // the request of the program that was running
    EXPECT_TRUE(test::DataFixture::abandons_program([] {
        interrupted = ctx.request;
        load_terminal_record();
    }));
    EXPECT_STREQ(ctx.request, "UTIL0202.OVR");
    // Two empty strings would also compare equal below and prove nothing.
    ASSERT_FALSE(interrupted.empty());

    EXPECT_TRUE(test::DataFixture::abandons_program([] { resume_interrupted_request(); }));
    EXPECT_EQ(ctx.request, interrupted);
    EXPECT_EQ(fake.get_env("VRESUME"), nullptr);  // taken once
    std::snprintf(ctx.request, sizeof ctx.request, "%s", "UTIL0202.OVR");
    resume_interrupted_request();  // nothing kept: returns
    EXPECT_STREQ(ctx.request, "UTIL0202.OVR");
}

// None of these values has the form of a request such as UTIL0202.OVR. The call must return, leave
// ctx.request alone and still clear the variable, so that the value is not met again.
TEST_F(ProgramInit, AKeptRequestThatIsNoRequestIsForgotten) {
    for (const char* kept : {"", "KVAR09", "/bin/sh -c x"}) {
        fake.set_env("VRESUME", kept);
        std::snprintf(ctx.request, sizeof ctx.request, "%s", "UTIL0202.OVR");
        resume_interrupted_request();
        EXPECT_STREQ(ctx.request, "UTIL0202.OVR") << kept;
        EXPECT_EQ(fake.get_env("VRESUME"), nullptr) << kept;
    }
}

}  // namespace
}  // namespace kv
