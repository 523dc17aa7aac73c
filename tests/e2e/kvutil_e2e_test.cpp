// kvutil as an administrator runs it: an installation made, a company set up and filled with the
// demo data, the programs started on it; planted faults found and repaired; CSV refused and
// taken; the command line's help and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/stored_numbers.h"
#include "tests/support/installation.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::PtySession;
using test::TempDir;
namespace fs = std::filesystem;

const std::string SOURCES =
    (fs::path(__FILE__).parent_path() / "../../install/").lexically_normal().string();

using Outcome = test::CommandOutcome;
using test::run_kvutil;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void patch(const std::string& path, long offset, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

uint32_t number_at(const std::string& path, long offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(offset);
    uint8_t bytes[4] = {};
    file.read(reinterpret_cast<char*>(bytes), 4);
    return load_be32(bytes);
}

// An installation in a throw-away directory with the demo company 01 set up and filled.
class DemoCompany : public ::testing::Test {
protected:
    void SetUp() override {
        const Outcome install = run_kvutil({"install", home.prefix()});
        ASSERT_EQ(install.status, 0) << install.err;
        EXPECT_TRUE(has(install.out, "export VUSER=" + home.path("user/")));
        const Outcome company = run_kvutil(
            {"--home", home.prefix(), "company", "add", "01", "--descriptor",
             SOURCES + "config/company01.src"});
        ASSERT_EQ(company.status, 0) << company.err;
        const Outcome demo = run({"demo", "01"});
        ASSERT_EQ(demo.status, 0) << demo.err;
    }

    // kvutil on this installation.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--home", home.prefix()});
        return run_kvutil(args);
    }
    std::string data(const std::string& name) const { return home.path("data/" + name); }

    TempDir home;
};

TEST_F(DemoCompany, TheCheckerPassesItAndTheProgramsOpenIt) {
    const Outcome check = run({"check", "01"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_TRUE(has(check.out, "Company 01: every data and index file agrees.")) << check.out;

    // The module menu of the installed program file, on the terminal the ANSI profile set up.
    PtySession menu(home.path("programs/KVAR0002.EXE"), {},
                    {{"VUSER", home.path("user/")}, {"VFILES", home.path("files/")},
                     {"VPROGS", home.path("programs/")}, {"TERMNO", "3"}, {"TERM", "xterm"}},
                    home.prefix());
    EXPECT_TRUE(menu.wait_for("01-Harbourside Supply Co.")) << menu.output();
}

TEST_F(DemoCompany, PlantedFaultsAreFoundAndRebuildIndexRepairsThem) {
    // The root of the customer-number tree claims 99 keys; customer 1's telephone (index 4)
    // changes behind its index; the customer file's header counts 99 customers.
    constexpr long NODE = 256, CUSTOMER = 512, TELEPHONE = 141;
    const std::string by_number = data("KVAR0102.DAT");
    const uint32_t root = number_at(by_number, 16);
    ASSERT_GT(root, 0u);
    patch(by_number, static_cast<long>(root) * NODE, {0x00, 0x63});
    patch(data("KVAR0101.DAT"), CUSTOMER + TELEPHONE, {'(', '0', '0', '0', ')'});
    patch(data("KVAR0101.DAT"), 4, {0, 0, 0, 99});

    const Outcome check = run({"check", "01"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "KVAR0102.DAT: node " + std::to_string(root) +
                                   " holds 99 keys, more than the maximum 17"))
        << check.out;
    EXPECT_TRUE(has(check.out, "KVAR0104.DAT: entry \"(207) 555-0141  \" record 1 is stale"))
        << check.out;
    EXPECT_TRUE(has(check.out, "KVAR0101.DAT: live count is 99, 8 records are in use"))
        << check.out;
    EXPECT_TRUE(has(check.err, "faults in company 01")) << check.err;

    const Outcome rebuild = run({"rebuild-index", "01"});
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    EXPECT_TRUE(has(rebuild.out, "KVAR0101.DAT: live count 99 corrected to 8")) << rebuild.out;
    EXPECT_TRUE(has(rebuild.out, "KVAR0102.DAT: rebuilt with 8 keys")) << rebuild.out;
    const Outcome again = run({"check", "01"});
    EXPECT_EQ(again.status, 0) << again.out;
}

// On a terminal the long commands show each file's records done of how many; through a pipe
// their error stream holds only what went wrong.
TEST_F(DemoCompany, LongCommandsShowTheirProgressOnATerminalOnly) {
    const Outcome piped = run({"export", "01", "1"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    };
    const Case cases[] = {
        {{"export", "01", "1", "--output", home.path("customers.csv")}, "KVAR0101.DAT: 250 of 500 records"},
        {{"check", "01"}, "KVAR0101.DAT: 250 of 500 records"},
        // One pass over the data file gives every index its keys.
        {{"rebuild-index", "01", "1"}, "KVAR0101.DAT: 250 of 500 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"--home", home.prefix()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        PtySession session(test::bin_dir() + "kvutil", args, {}, home.prefix());
        EXPECT_EQ(session.wait_exit(), 0) << session.output();
        EXPECT_TRUE(has(session.output(), std::string("kvutil: ") + c.shown)) << session.output();
        // Erased when the file is done: the screen keeps only the command's own lines.
        EXPECT_FALSE(session.screen().contains(" of 500 records")) << session.screen().text();
    }
}

TEST_F(DemoCompany, ImportRefusesABadFileWholeAndTakesAGoodOne) {
    const Outcome exported = run({"export", "01", "1"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_EQ(run({"company", "add", "02", "Second Harbour"}).status, 0);
    const std::string heading = exported.out.substr(0, exported.out.find('\n') + 1);

    std::string bad = exported.out;
    const size_t third = bad.find("\n3,H00120,") + 1;
    bad.replace(bad.find("Anchor & Oar Chandlery", third), 22,
                "Anchor & Oar Chandlery and Sail Loft");
    std::ofstream(home.path("bad.csv")) << bad;
    const Outcome refused = run({"import", "02", "1", home.path("bad.csv")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "row 3 (line 4): field 19 name: longer than 30 characters; "
                                 "nothing was written"))
        << refused.err;
    EXPECT_EQ(run({"export", "02", "1"}).out, heading);

    std::ofstream(home.path("good.csv")) << exported.out;
    const Outcome taken = run({"import", "02", "Customer file", home.path("good.csv")});
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_TRUE(has(taken.out, "8 records added to file 1 (Customer file) of company 02"))
        << taken.out;
    EXPECT_EQ(run({"export", "02", "1"}).out, exported.out);
    // The customers' ship-tos, open items and their details follow, so that the chains the
    // customers name are whole again.
    for (const char* file : {"15", "6", "7", "8"}) {
        const Outcome members = run({"export", "01", file});
        const std::string csv = home.path(std::string("members-") + file + ".csv");
        std::ofstream(csv) << members.out;
        EXPECT_EQ(run({"import", "02", file, csv}).status, 0) << file;
    }
    // The open item file's header record, with its control total, is not carried by CSV.
    const Outcome checked = run({"check", "02"});
    EXPECT_EQ(checked.out, "KVAR0206.DAT: the control total is 0.00, the open items' balances "
                           "add up to 13636.00\n");
}

// A new customer whose links (open items, budgets, ship-tos) are copied from customer 1 would
// make two customers claim one chain: the import is taken back whole.
TEST_F(DemoCompany, AnImportThatWouldBreakAChainWritesNothing) {
    const Outcome exported = run({"export", "01", "1"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const size_t first = exported.out.find("\n1,") + 1;
    std::string row = exported.out.substr(first, exported.out.find('\n', first) - first + 1);
    const size_t number_end = row.find(',', 2);
    row.replace(0, number_end, ",Z99999");
    const std::string heading = exported.out.substr(0, exported.out.find('\n') + 1);
    std::ofstream(home.path("copied.csv")) << heading << row;

    const Outcome refused = run({"import", "01", "1", home.path("copied.csv")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "the rows would break a chain: ")) << refused.err;
    EXPECT_TRUE(has(refused.err, "owner record 9 ")) << refused.err;
    EXPECT_EQ(run({"export", "01", "1"}).out, exported.out);
    const Outcome check = run({"check", "01"});
    EXPECT_EQ(check.status, 0) << check.out;
}

// The export writes rows as it reads them: one that fails part of the way leaves no file that
// could pass for the whole.
TEST_F(DemoCompany, AnExportThatFailsPartWayLeavesNoFile) {
    fs::resize_file(data("KVAR0101.DAT"), 4 * 512);  // the header and three customers
    const std::string csv = home.path("customers.csv");
    const Outcome failed = run({"export", "01", "1", "--output", csv});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(has(failed.err, "KVAR0101.DAT: short transfer")) << failed.err;
    EXPECT_FALSE(fs::exists(csv));
}

TEST_F(DemoCompany, ADirectoryGivenAsTheCsvIsRefused) {
    const Outcome refused = run({"import", "01", "1", home.prefix()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, home.prefix() + ": cannot be read")) << refused.err;
}

// The dictionary installed anew with a field of the customer file one character longer: the
// company's registry no longer matches what the programs were built around.
TEST_F(DemoCompany, ARegistryThatDiffersFromTheInstalledDictionaryFailsTheCheck) {
    const std::string sources = home.path("sources/");
    fs::copy(SOURCES, sources, fs::copy_options::recursive);
    const std::string path = sources + "dictionary/KVAR.src";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string field = "field 20 address_1 T 25";
    ASSERT_NE(text.find(field), std::string::npos);
    text.replace(text.find(field), field.size(), "field 20 address_1 T 26");
    std::ofstream(path) << text;
    const Outcome reinstalled =
        run_kvutil({"install", "--force", "--sources", sources, home.prefix()});
    ASSERT_EQ(reinstalled.status, 0) << reinstalled.err;

    const Outcome check = run({"check", "01"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "file 1 (Customer file): the registry has \"    field 20 address_1 "
                               "T 25\" where the installed dictionary has \"    field 20 "
                               "address_1 T 26\""))
        << check.out;
}

TEST_F(DemoCompany, AuthorizationCodesAreSetAndListed) {
    const Outcome set = run({"auth", "01", "delete=4321", "9=77"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "program 9 77\ndelete 4321\n");
    EXPECT_EQ(run({"auth", "01", "delete=0"}).out, "program 9 77\n");
    const Outcome wrong = run({"auth", "01", "105=1"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(has(wrong.err, "give SUBJECT=CODE")) << wrong.err;
}

TEST(KvutilE2E, EveryCommandHasHelpAndWrongCommandLinesAreRefused) {
    for (const char* command : {"install", "company add", "demo", "check", "rebuild-index",
                                "export", "import", "auth", "dump"}) {
        const std::string name = command;
        const size_t blank = name.find(' ');
        std::vector<std::string> args{name.substr(0, blank)};
        if (blank != std::string::npos) args.push_back(name.substr(blank + 1));
        args.push_back("--help");
        const Outcome help = run_kvutil(args);
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_TRUE(has(help.out, "usage: kvutil [--home DIR] " + name)) << help.out;
    }
    const Outcome list = run_kvutil({"--help"});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(has(list.out, "rebuild-index CODE [FILE]")) << list.out;

    TempDir empty;
    const std::string deep = empty.path(std::string(120, 'd') + "/" + std::string(120, 'e'));
    for (const char* directory : {"/user", "/files", "/programs"})
        fs::create_directories(deep + directory);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } refusals[] = {
        {{}, 2, "usage: kvutil"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"check"}, 2, "usage: kvutil check CODE"},
        {{"check", "01", "--colour"}, 2, "unknown option --colour"},
        {{"check", "01"}, 1, "VUSER is not set"},
        {{"--home", empty.prefix(), "check", "01"}, 1, "no installation in"},
        // Too long for the programs' file names: the start-up checks refuse it.
        {{"--home", deep, "check", "01"}, 1, "Invalid Environment Variable \"VUSER\""},
    };
    for (const auto& refusal : refusals) {
        const Outcome outcome = run_kvutil(refusal.args);
        EXPECT_EQ(outcome.status, refusal.status) << refusal.says;
        EXPECT_TRUE(has(outcome.err + outcome.out, refusal.says)) << outcome.err;
    }
}

}  // namespace
}  // namespace kv
