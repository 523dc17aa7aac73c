/*
 * Drives the module menu's three dialogues, the working date change, the company change and
 * program help, from typed keys on a simulated console. The fixture writes real files into a
 * temporary directory and fills the global run context to match. A test then queues keys, calls a
 * dialogue and compares its result code with the context, the files and the messages written. Keys
 * must be queued before the call, because the dialogue reads them while it runs.
 */
#include "frame/module_menu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "files/config_files.h"
#include "files/message_file.h"
#include "frame/company_files.h"
#include "system/sys_service.h"
#include "tests/support/console_screen.h"
#include "tests/support/message_line.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
namespace k = test::keys;

// The module menu's state on a configured console: application KVAR with company 01 on every
// terminal, the descriptors of companies 01 and A1 (programs 0 to 16 available), this terminal's
// record in UTCONFIG.DAT with the working date 03/01/86, and a message file in which every
// number up to 199 can be shown.
bool shows(const std::vector<std::string>& screen, const std::string& text) {
    for (const std::string& row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// Builds a new console and directory for each test, but the run context is global, so the
// constructor sets the fields the dialogues depend on. The constructor checks with EXPECT because
// ASSERT returns from its function and cannot be used in a constructor.
struct ModuleMenu : ::testing::Test {
    ConsoleScreen console;
    test::TempDir dir;

    ModuleMenu() {
        console.set_env("VUSER", dir.prefix());
        console.set_env("VFILES", dir.prefix());
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
        std::snprintf(ctx.version, sizeof ctx.version, "02.00");
        std::snprintf(ctx.company_code, sizeof ctx.company_code, "01");
        ctx.program_number = 0;
        // Nine bytes are the eight characters of the date and its terminator, which working_date()
        // needs to find the end.
        std::memcpy(ctx.terminal_record + TR_WORKING_DATE, "03/01/86", 9);
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), {{199, ' ', ' ', {"last"}}}), 0);

        // The file's record differs from the one in memory, so that a rewrite shows.
        TerminalRecord stored = ansi_terminal_record("IN THE FILE", "12/31/99", 0);
        EXPECT_EQ(write_config_file(dir.prefix(), {{ctx.terminal_number, stored}}, {}), 0);

        ApplicationCompanies kvar{"KVAR", {}};
        kvar.companies.fill("01");
        EXPECT_EQ(write_application_table(dir.prefix(), {kvar}), 0);
        add_company("01", "Lakeside Supply");
        add_company("A1", "Second Company");
    }

    void add_company(const char* code, const char* name) {
        CompanyDescriptor company{"KVAR", code, name, name, {}, {}};
        // Programs above 16 keep an empty path, which lets the help test use 35 as a refused
        // number.
        for (int program = 0; program <= 16; ++program) company.program_paths[program] = 9;
        EXPECT_EQ(write_company_descriptor(dir.prefix(), company), 0);
    }

    // This terminal's record as UTCONFIG.DAT holds it.
    std::string stored_record() const {
        std::ifstream file(dir.path("UTCONFIG.DAT"), std::ios::binary);
        // A terminal's record stands one place after its number: terminal 0 is read from record 1,
        // terminal 3 from record 4.
        file.seekg(static_cast<std::streamoff>(TERMINAL_RECORD_SIZE) * (ctx.terminal_number + 1));
        std::string record(TERMINAL_RECORD_SIZE, '\0');
        file.read(record.data(), TERMINAL_RECORD_SIZE);
        EXPECT_TRUE(file.good());
        return record;
    }
    static std::string record_in_memory() {
        return std::string(reinterpret_cast<const char*>(ctx.terminal_record), TERMINAL_RECORD_SIZE);
    }
    static std::string working_date() {
        return reinterpret_cast<const char*>(ctx.terminal_record + TR_WORKING_DATE);
    }
    std::string company_in_table() const {
        std::ifstream file(dir.path(APPLICATION_TABLE_NAME), std::ios::binary);
        // Each application record has one company code per terminal. The seek skips one whole
        // record before it adds the terminal's offset.
        file.seekg(APPLICATION_RECORD_BYTES + application_company_offset(ctx.terminal_number));
        std::string code(2, '\0');
        file.read(code.data(), 2);
        return code;
    }

    // Whether a message of that place and number was shown since the last look.
    bool message_shown(int place, int number) {
        // Looking uses up the output: a second call without new output finds nothing. A test that
        // needs two checks on the same output must keep the text of written_since_last_look()
        // instead.
        return test::shows_message(written_since_last_look(), place, number);
    }
    std::string written_since_last_look() {
        const std::string& all = console.written();
        const std::string since = all.substr(seen_);
        seen_ = all.size();
        return since;
    }
    // Length of the console output already examined; written_since_last_look() moves it to the
    // end.
    size_t seen_ = 0;
};

// A date without a year takes the year of the working date, so 0704 becomes 07/04/86. Cancelling
// with Tab also returns 0 and still writes the record, which is why file and memory are compared
// in every case.
TEST_F(ModuleMenu, DateChangeCompletesTheDateAndAlwaysRewritesTheRecord) {
    struct Case {
        const char* keys;
        const char* date;
        bool refused;
    };
    const Case cases[] = {
        {"0704\r", "07/04/86", false},
        {"07.04.06\r", "07.04.06", false},
        {"\t", "03/01/86", false},            // cancelled
        {"0230\r\t", "03/01/86", true},       // no such day, then cancelled
        {"1386\r12/25/85\r", "12/25/85", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // An accepted date stays in the context, so without this reset the next case would start
        // from the previous answer.
        std::memcpy(ctx.terminal_record + TR_WORKING_DATE, "03/01/86", 9);
        console.type_keys(c.keys);
        EXPECT_EQ(change_working_date(), 0);
        EXPECT_EQ(working_date(), c.date);
        EXPECT_EQ(message_shown(9, 62), c.refused);
        EXPECT_EQ(stored_record(), record_in_memory());
        // The prompt is blanked again.
        EXPECT_EQ(console.screen().row(22), "");
    }
}

// A failed write comes back as the result and as a message at place 9. The second part cancels the
// question and still gets an error, since the record is written even then.
TEST_F(ModuleMenu, DateChangeReportsWhatKeepsTheRecordFromTheFile) {
    console.set_disk_full(true);
    console.type_keys("0704\r");
    EXPECT_EQ(change_working_date(), RC_DISK_FULL);
    EXPECT_TRUE(message_shown(9, RC_DISK_FULL));
    console.set_disk_full(false);

    std::remove(dir.path("UTCONFIG.DAT").c_str());
    console.type_keys("\t");
    EXPECT_EQ(change_working_date(), 1);
    EXPECT_TRUE(message_shown(9, 1));

    // Without a ready console the call returns 62 before it opens a file; the unchanged count of
    // opens proves it.
    ctx.console_ready = false;
    const int opens = console.calls(FakeOs::Call::open);
    EXPECT_EQ(change_working_date(), 62);
    EXPECT_EQ(console.calls(FakeOs::Call::open), opens);
}

// Lower case is accepted and stored as capitals. A malformed code, and 00, is refused with 62; a
// well-formed code with no company behind it, such as B2, with 66. After a refusal the question
// stays open, so those cases need a second answer: Tab gives 45, a good code gives 0.
TEST_F(ModuleMenu, CompanyCodeMustBeTwoLettersOrDigitsOfACompanySetUp) {
    struct Case {
        const char* keys;
        int16_t result;
        const char* company;
        int refusal;  // message shown at place 8, or 0
    };
    const Case cases[] = {
        {"a1\r", 0, "A1", 0},
        {"\t", 45, "01", 0},
        {"00\r\t", 45, "01", 62},
        {"1 \r\t", 45, "01", 62},
        {"1\r\t", 45, "01", 62},
        {"1-\r\t", 45, "01", 62},
        {"B2\r\t", 45, "01", 66},
        {"B2\rA1\r", 0, "A1", 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // An accepted company changes the context, the loaded descriptor and the table on disk, so
        // all three are put back before each case.
        std::snprintf(ctx.company_code, sizeof ctx.company_code, "01");
        ASSERT_EQ(load_company_descriptor("KVAR", "01"), 0);
        ApplicationCompanies kvar{"KVAR", {}};
        kvar.companies.fill("01");
        ASSERT_EQ(write_application_table(dir.prefix(), {kvar}), 0);

        console.type_keys(c.keys);
        EXPECT_EQ(change_company(), c.result);
        EXPECT_STREQ(ctx.company_code, c.company);
        EXPECT_EQ(company_in_table(), c.company);
        // The name follows the two-character code and its terminator, hence offset 3.
        const char* name = reinterpret_cast<const char*>(ctx.company_descriptor + 3);
        EXPECT_STREQ(name, c.result == 0 ? "Second Company" : "Lakeside Supply");
        // Kept in a variable because two checks read it and a second look would be empty.
        const std::string written = written_since_last_look();
        EXPECT_EQ(written.find(":8/") != std::string::npos, c.refusal != 0);
        if (c.refusal != 0) {
            EXPECT_TRUE(test::shows_message(written, 8, c.refusal));
        }
    }
}

// Under VORA the code is only put in capitals and stored: Z9 has no descriptor here, yet it is
// accepted without an open.
TEST_F(ModuleMenu, CompanyOfTheProductMenuIsTakenWithoutFiles) {
    std::snprintf(ctx.app_code, sizeof ctx.app_code, "VORA");
    const int opens = console.calls(FakeOs::Call::open);
    console.type_keys("z9\r");
    EXPECT_EQ(change_company(), 0);
    EXPECT_STREQ(ctx.company_code, "Z9");
    EXPECT_EQ(console.calls(FakeOs::Call::open), opens);
}

// Unlike an unknown company, a failed open ends the dialogue at once with its own status, neither
// 0 nor the 45 of a cancel, and the old company stays.
TEST_F(ModuleMenu, CompanyDescriptorThatCannotBeOpenedEndsTheQuestion) {
    console.fail_call(FakeOs::Call::open, 1, EACCES);
    console.type_keys("A1\r");
    const int16_t status = change_company();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 45);
    EXPECT_TRUE(message_shown(8, status));
    EXPECT_STREQ(ctx.company_code, "01");
}

TEST_F(ModuleMenu, ProgramHelpShowsTheTextOfAProgramOfTheCompany) {
    console.set_env("VHELP", "1");  // help shows its key instead of a text
    // 35 is refused with message 62, 0 picks the program, 7 the section, and Escape closes the
    // help window.
    console.answer("35\r");
    console.answer("0\r");
    console.answer("7\r");
    console.answer(k::escape);
    EXPECT_EQ(program_help(), 0);
    EXPECT_EQ(console.at_answer(0)[22], "Select Program Number __");
    EXPECT_TRUE(message_shown(0, 62));
    const std::vector<std::string>& window = console.at_answer(3);
    EXPECT_TRUE(shows(window, "Program:0:"));
    EXPECT_TRUE(shows(window, "Section:7:"));
    EXPECT_TRUE(shows(window, "Data or Value:X:"));
    EXPECT_EQ(console.screen().row(22), "");

    // Answers are counted on across both calls: the first call took 0 to 3, so F1 is 4 and Escape,
    // given while the help is on screen, is 5. Tab then cancels the question.
    console.answer(k::f1);
    console.answer(k::escape);
    console.answer("\t");
    EXPECT_EQ(program_help(), 45);
    EXPECT_TRUE(shows(console.at_answer(5), "Section:0:"));
    EXPECT_TRUE(shows(console.at_answer(5), "Data or Value:I:"));
}

TEST_F(ModuleMenu, ProgramHelpWithoutTheCompanyDescriptorReportsIt) {
    // A window message, so that the file name it is given shows.
    ASSERT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), {{1, ' ', 'W', {"Not found.", "Name: %s"}}}),
              0);
    // B2 has no descriptor, and the file name in the message is built from application and
    // company: KVAR, B2, DS.DAT.
    std::snprintf(ctx.company_code, sizeof ctx.company_code, "B2");
    console.answer("x");
    EXPECT_EQ(program_help(), RC_NOT_FOUND);
    EXPECT_TRUE(shows(console.at_answer(0), "Name: KVARB2DS.DAT"));
    EXPECT_TRUE(shows(console.at_answer(0), "Message Number: 56/  1"));
}

}  // namespace
}  // namespace kv
