/*
 * Checks how a terminal finds and changes its company, how a company's authorization is asked for,
 * and the bytes of the two files behind this. The application table has one record per application
 * with a company for each terminal; the company named there leads to a descriptor file with names,
 * program paths and authorization codes. Files are partly built by hand here and partly by the
 * writers, so that readers and writers are held to the same layout. The run context is shared, so
 * the fixture resets it and sets the terminal before each test.
 */
#include "frame/company_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/run_context.h"
#include "files/config_files.h"
#include "platform/fake/fake_os.h"
#include "system/memory.h"
#include "system/process.h"
#include "system/sys_service.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::file_text;

// With this terminal the company lies at 5 + 3 * 3 = 14 in an application record, the offset used
// throughout the tests.
constexpr int TERMINAL = 3;
constexpr size_t RECORD = 128;

void write_file(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the code under test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 16-byte file header of four big-endian numbers.
std::string header(uint8_t next, uint8_t count, uint8_t capacity, uint8_t highest) {
    std::string bytes(16, '\0');
    bytes[3] = static_cast<char>(next);
    bytes[7] = static_cast<char>(count);
    bytes[11] = static_cast<char>(capacity);
    bytes[15] = static_cast<char>(highest);
    return bytes;
}

// An application record laid out by hand: the code, and "nn" at 5 + 3t for the terminals given.
std::string application_record(const char* app_code,
                               std::initializer_list<std::pair<int, const char*>> companies) {
    std::string record(RECORD, '\0');
    record.replace(0, 4, app_code);
    // An entry takes three bytes, two digits and a NUL. Only the digits are replaced; the NUL is
    // already there from the zeroed record.
    for (const auto& [terminal, company] : companies)
        record.replace(5 + 3 * terminal, 2, company);
    return record;
}

class CompanyFiles : public ::testing::Test {
protected:
    CompanyFiles() {
        reset_run_context();
        mem_reset();
        fake.set_env("VUSER", dir.prefix());
        fake.set_env("TERMNO", std::to_string(TERMINAL));
        // TERMNO and VUSER have to be set before this call, which settles the terminal for the
        // test.
        terminal_number();
    }
    ~CompanyFiles() override {
        for (int16_t handle = 0; handle < OS_HANDLE_SLOTS; ++handle)
            svc_close(handle);
    }

    std::string table_path() const { return dir.path("UTAPPLTB.DAT"); }

    // KVGL and KVAR, each with a different company on terminals 2, 3 and 4.
    void install_two_applications() {
        // The header is padded to a full record, which puts KVGL in record 1 and KVAR in record 2.
        // Different companies on the neighbouring terminals expose an offset that is wrong by one
        // entry.
        write_file(table_path(),
                   header(3, 2, 2, 2) + std::string(RECORD - 16, '\0') + application_record("KVGL", {{2, "12"}, {3, "13"}, {4, "14"}}) +
                       application_record("KVAR", {{2, "05"}, {3, "07"}, {4, "09"}}));
    }

    // Only the given number gets a code; the others stay 0, which means that no authorization is
    // asked for.
    void install_descriptor(uint16_t code, int number) {
        CompanyDescriptor company{"KVAR", "01", "Lakeside Supply", "LAKESIDE", {}, {}};
        company.authorization_codes[number] = code;
        ASSERT_EQ(write_company_descriptor(dir.prefix(), company), 0);
    }

    FakeOs fake;
    test::TempDir dir;
};

TEST_F(CompanyFiles, TerminalThreeFindsItsCompanyAtOffset14OfTheApplicationRecord) {
    install_two_applications();
    char company[3] = {};
    EXPECT_EQ(find_application_company("KVAR", company), 0);
    EXPECT_STREQ(company, "07");
    EXPECT_EQ(find_application_company("KVGL", company), 0);
    EXPECT_STREQ(company, "13");
}

TEST_F(CompanyFiles, ApplicationNotInTheTable) {
    struct Case {
        bool table;
        const char* app_code;  // of the running program
        int program_number;
        bool message;
    };
    // The outcome is 25 whether the table is missing or lacks KVPR; only the message differs.
    // Program 0 of KVAR stays silent, program 5 reports it, and VORA reports it even as program 0.
    const Case cases[] = {
        {false, "KVAR", 0, false},  // a module menu learns silently that it has no company
        {true, "KVAR", 0, false},
        {true, "KVAR", 5, true},
        {false, "VORA", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app_code) + " " + std::to_string(c.program_number));
        // Removed first, because the previous case may have left a table behind.
        std::remove(table_path().c_str());
        if (c.table)
            install_two_applications();
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "%s", c.app_code);
        ctx.program_number = static_cast<uint8_t>(c.program_number);
        ctx.message_pending = false;
        fake.take_output();
        if (c.message)
            fake.type_keys("\r\r");  // acknowledges it
        // The filler shows that a failed search leaves the caller's buffer untouched.
        char company[3] = "xx";
        EXPECT_EQ(find_application_company("KVPR", company), 25);
        EXPECT_STREQ(company, "xx");
        // Place 91, with the status that is also returned.
        EXPECT_EQ(fake.take_output().find(":91/25") != std::string::npos, c.message);
    }
    // With a message pending nothing is shown and "not in the table" stays -1.
    ctx.message_pending = true;
    char company[3] = {};
    EXPECT_EQ(find_application_company("KVPR", company), -1);
}

TEST_F(CompanyFiles, SettingTheCompanyCreatesTheTableAndAppendsTheApplication) {
    ASSERT_EQ(set_application_company("KVAR", "04"), 0);
    // The terminal record in memory is changed along with the file.
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx.terminal_record + 804), "04");
    std::string expected = application_record("KVAR", {});
    // A new application gets the company on all 32 terminals, not only on terminal 3, so none is
    // left without one.
    for (int terminal = 0; terminal < 32; ++terminal)
        expected.replace(5 + 3 * terminal, 2, "04");
    const std::string file = file_text(table_path());
    EXPECT_EQ(file.substr(0, 16), header(2, 1, 1, 1));
    EXPECT_EQ(file.substr(RECORD, RECORD), expected);

    ASSERT_EQ(set_application_company("KVGL", "02"), 0);
    // Appending moves the next record from 2 to 3 and raises the other three numbers to 2.
    EXPECT_EQ(file_text(table_path()).substr(0, 16), header(3, 2, 2, 2));
    char company[3] = {};
    EXPECT_EQ(find_application_company("KVGL", company), 0);
    EXPECT_STREQ(company, "02");
}

TEST_F(CompanyFiles, SettingTheCompanyChangesOnlyThisTerminalsPosition) {
    install_two_applications();
    ASSERT_EQ(set_application_company("KVAR", "31"), 0);
    std::string expected = file_text(table_path());
    // KVAR is record 2, so its entry for terminal 3 is at 2 * 128 + 14 = 270. Comparing the whole
    // file shows that the other terminals and the header stay as they were.
    expected.replace(2 * RECORD + 14, 2, "31");
    EXPECT_EQ(file_text(table_path()), expected);

    // A blank application sets the company of this terminal in every application.
    ASSERT_EQ(set_application_company("    ", "44"), 0);
    expected.replace(RECORD + 14, 2, "44");
    expected.replace(2 * RECORD + 14, 2, "44");
    EXPECT_EQ(file_text(table_path()), expected);
}

TEST_F(CompanyFiles, AuthorizationPrompt) {
    struct Case {
        uint16_t code;
        int number;
        const char* keys;
        int16_t result;
        int echoes;         // "X" shown, one per stored character
        bool bell;
        const char* shown;  // expected in the output, or nullptr
    };
    // Code 0 passes without a prompt. Input is compared as a number, so "007" matches 7. Five
    // characters are stored at most: in "123456" the 6 is dropped with a bell and 12345 still
    // matches. A wrong or empty answer gives 22. Numbers 102 and 104 are not programs and have
    // wording of their own.
    const Case cases[] = {
        {0, 5, "", 0, 0, false, nullptr},
        {7, 5, "007\r", 0, 3, false, "Enter Company 01's Authorization For Program KVAR05:"},
        {12345, 5, "123456\r", 0, 5, true, nullptr},  // the sixth character only rings
        {12345, 5, "12346\r", 22, 5, false, nullptr},
        {7, 5, "\r", 22, 0, false, nullptr},
        {3, 102, "3\r", 0, 1, false, "Delete Selected."},
        {3, 104, "3\r", 0, 1, false, "Enter Company 01's Authorization For System Manager:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        install_descriptor(c.code, c.number);
        fake.type_keys(c.keys);
        fake.take_output();
        EXPECT_EQ(authorize_company("KVAR", "01", c.number), c.result);
        const std::string output = fake.take_output();
        if (c.code == 0) {
            EXPECT_EQ(output.find("Authorization"), std::string::npos) << output;
        }
        if (c.shown != nullptr) {
            EXPECT_NE(output.find(c.shown), std::string::npos) << output;
        }
        // The typed digits must not appear, so the X characters are the only sign of how many were
        // stored.
        EXPECT_EQ(std::count(output.begin(), output.end(), 'X'), c.echoes) << output;
        EXPECT_EQ(output.find('\a') != std::string::npos, c.bell) << output;
        // A key left over would be taken as the answer to a later prompt.
        EXPECT_FALSE(fake.console_input_waiting()) << "keys left unread";
    }
}

TEST_F(CompanyFiles, AuthorizationWithoutDescriptorOrBeyondTheCodes) {
    // No descriptor has been written yet, which gives 66 and not the 22 of a refused code.
    EXPECT_EQ(authorize_company("KVAR", "01", 5), 66);
    install_descriptor(0, 5);
    // The last code is number 104; a number beyond it is refused, not treated as having no code.
    EXPECT_EQ(authorize_company("KVAR", "01", 105), 22);
}

TEST_F(CompanyFiles, DescriptorFileLayoutAndLoading) {
    CompanyDescriptor company{"KVAR", "01", "Lakeside Supply", "LAKESIDE RECEIVABLES", {}, {}};
    company.program_paths[0] = 1;
    company.program_paths[99] = -2;
    company.authorization_codes[5] = 0x1234;
    company.authorization_codes[104] = 9;
    ASSERT_EQ(write_company_descriptor(dir.prefix(), company), 0);

    const std::string file = file_text(dir.path("KVAR01DS.DAT"));
    // Three records of 216 bytes: the names, then the program paths of one signed byte each, then
    // the authorization codes of two bytes each, high byte first.
    ASSERT_EQ(file.size(), 3u * 216);
    EXPECT_EQ(file.substr(0, 3), std::string("01\0", 3));
    EXPECT_STREQ(file.c_str() + 3, "Lakeside Supply");
    EXPECT_STREQ(file.c_str() + 189, "LAKESIDE RECEIVABLES");
    EXPECT_EQ(file[216 + 0], 1);
    // Plain char may be unsigned, so the cast is needed to get -2 back.
    EXPECT_EQ(static_cast<signed char>(file[216 + 99]), -2);
    // Code 5 starts at 432 + 2 * 5, and code 104 at 432 + 2 * 104.
    EXPECT_EQ(file.substr(432 + 10, 2), "\x12\x34");
    EXPECT_EQ(file.substr(432 + 208, 2), std::string("\0\x09", 2));

    EXPECT_EQ(load_company_descriptor("KVAR", "01"), 0);
    // The context receives the first record, the one with the names.
    EXPECT_EQ(std::memcmp(ctx.company_descriptor, file.data(), 216), 0);
    EXPECT_EQ(load_company_descriptor("KVAR", "00"), 0);
    EXPECT_EQ(ctx.company_descriptor[3], 0) << "company 00 has no descriptor";
    EXPECT_EQ(load_company_descriptor("KVAR", "02"), 1);
}

TEST_F(CompanyFiles, ApplicationTableWriterLayout) {
    ApplicationCompanies kvar{"KVAR", {}};
    // Only terminal 3 is given a company, and KVGL gets none.
    kvar.companies[3] = "07";
    ApplicationCompanies kvgl{"KVGL", {}};
    ASSERT_EQ(write_application_table(dir.prefix(), {kvar, kvgl}), 0);
    const std::string file = file_text(table_path());
    ASSERT_EQ(file.size(), 3 * RECORD);
    EXPECT_EQ(file.substr(0, 16), header(3, 2, 2, 2));
    EXPECT_STREQ(file.c_str() + RECORD, "KVAR");
    EXPECT_EQ(file.substr(RECORD + 14, 3), std::string("07\0", 3));
    // Terminal 2, at 5 + 3 * 2 = 11, was not set and is written as "00", not as empty bytes.
    EXPECT_EQ(file.substr(RECORD + 11, 3), std::string("00\0", 3));
    EXPECT_STREQ(file.c_str() + 2 * RECORD, "KVGL");
}

}  // namespace
}  // namespace kv
