// An installation made from the real sources under install/, its demo company set up and filled
// as `kvutil install`, `company add` and `demo` do: every file agrees with the checker and opens
// through the registry, the demo data holds together, and every file dumps to its source form.
#include "tools/installation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "base/run_context.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "sources/config_source.h"
#include "sources/data_source.h"
#include "tests/support/data_fixture.h"
#include "tools/company_check.h"
#include "tools/company_setup.h"
#include "tools/file_dump.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// Built from the path the compiler has for this source file: tests/tools/../../install/ folds to
// install/. The trailing slash is kept, so "config/..." and "demo/" can be appended as they stand.
const std::string SOURCES =
    (fs::path(__FILE__).parent_path() / "../../install/").lexically_normal().string();

enum : int {
    CUSTOMERS = 1,
    OPEN_ITEMS = 6,
    DETAILS = 7,
    SALESPERSONS = 9,
    RATES = 10,
    SHIP_TOS = 15,
};
// Fields of the member files. chain() reads OWNER, NEXT and PREVIOUS by these numbers from
// ship-tos, open items, details and rates alike, so the four files must go on sharing them.
enum : uint16_t { OWNER = 69, NEXT = 70, PREVIOUS = 71, AMOUNT = 78, BALANCE = 79 };

// Google Test builds a fresh fixture for each test, so each one makes, fills and reads an
// installation of its own under a new temporary directory.
class DemoInstallation : public ::testing::Test {
protected:
    // The steps depend on one another: installation, dictionary, company, then demo data. A failed
    // ASSERT here ends SetUp and the test body is not run, so the tests may rely on a loaded
    // company.
    void SetUp() override {
        ctx.message_pending = true;
        layout = install_layout(home.prefix());
        fx.fake.set_env("VUSER", layout.user);
        fx.fake.set_env("VFILES", layout.files);
        fx.fake.set_env("VPROGS", layout.programs);
        InstallOptions options;
        options.sources = SOURCES;
        std::vector<std::string> report;
        std::string error;
        ASSERT_EQ(make_installation(layout, options, &report, &error), 0) << error;

        Dictionary dictionary;
        // The dictionary is read back from the installed files, not from the sources, so the
        // company is made from what make_installation wrote.
        ASSERT_EQ(read_dictionary_registry(application_dictionary_path(layout.files, "KVAR"),
                                           &dictionary, &error),
                  0)
            << error;
        CompanySetup setup;
        std::vector<SourceLine> lines;
        ASSERT_TRUE(read_source(SOURCES + "config/company01.src", &lines, &error) &&
                    compile_company_source(lines, &setup.descriptor, &error))
            << error;
        ASSERT_EQ(add_company(dictionary, setup, &report, &error), 0) << error;
        ASSERT_EQ(load_company("KVAR", "01", &company, &error), 0) << error;

        // All demo files are gathered into one DataSource and loaded in a single call, because
        // directory_iterator gives them in no particular order.
        DataSource demo;
        for (const fs::directory_entry& entry : fs::directory_iterator(SOURCES + "demo/")) {
            // Still holds company01.src or the previous demo file at this point.
            lines.clear();
            ASSERT_TRUE(read_source(entry.path().string(), &lines, &error) &&
                        parse_data_source(lines, company.dictionary, &demo, &error))
                << error;
        }
        ASSERT_EQ(load_data_source(company, demo, &error), 0) << error;
    }

    // The live records of a data file.
    std::vector<int32_t> records_of(int file) {
        OpenDataFile& open = opened(file);
        FileHeader header;
        EXPECT_EQ(read_file_header(&header, open.data), 0);
        std::vector<int32_t> records;
        // Data records are numbered from 1 up to and including the capacity; number 0 is the
        // header. Slots not in use are passed over, so the result is in ascending order and may
        // have gaps.
        for (int32_t r = 1; r <= header.capacity; ++r)
            if (record_in_use(r, open.data) == SLOT_IN_USE) records.push_back(r);
        return records;
    }

    // Opens a file on first use and keeps it under its number. The references stay valid while
    // other files are added, since std::map does not move its elements.
    OpenDataFile& opened(int file) {
        OpenDataFile& open = files[file];
        std::string error;
        if (!open.open) {
            EXPECT_EQ(open_data_file(company, file, 0, &open, &error), 0) << error;
        }
        return open;
    }

    // Fetches the record anew for each field, so nested walks through several files never depend
    // on which record an earlier call left in RECORD_DATA. T has to match the stored form of the
    // field: int32_t for links, double for amounts, uint8_t for codes. A failed read is reported
    // and gives zero unless get_field stored something.
    template <typename T>
    T field(int file, int32_t record, uint16_t number) {
        const int16_t handle = opened(file).data;
        EXPECT_EQ(record_op(RECORD_DATA, &record, handle, OP_GET), 0);
        T value{};
        EXPECT_EQ(get_field(RECORD_DATA, number, &value, handle), 0);
        return value;
    }

    // The members of an owner's chain, each checked to name its owner and the one before it,
    // the last being the owner's last.
    std::vector<int32_t> chain(int owner_file, int32_t owner, uint16_t first, uint16_t last,
                               int member_file, int32_t owner_number) {
        std::vector<int32_t> members;
        // Zero stands for no record: the first member must have no predecessor, and an empty chain
        // needs both the owner's first and last to be zero.
        int32_t previous = 0;
        // The limit of 50 ends the walk if links form a ring. A sound chain of more than 50
        // members would also be cut, and then fail the comparison with the owner's last, so larger
        // demo data needs a higher limit.
        for (int32_t r = field<int32_t>(owner_file, owner, first); r != 0 && members.size() < 50;
             r = field<int32_t>(member_file, r, NEXT)) {
            EXPECT_EQ(field<int32_t>(member_file, r, OWNER), owner_number) << "record " << r;
            EXPECT_EQ(field<int32_t>(member_file, r, PREVIOUS), previous) << "record " << r;
            members.push_back(r);
            previous = r;
        }
        EXPECT_EQ(field<int32_t>(owner_file, owner, last), previous);
        return members;
    }

    DataFixture fx{false};
    TempDir home;
    InstallLayout layout;
    Company company;
    // Declared last and therefore destroyed first, while the company, the directory and the fake
    // platform still exist.
    std::map<int, OpenDataFile> files;
};

TEST_F(DemoInstallation, EveryFileAgreesAndOpensThroughTheRegistry) {
    // Each line the checker returns becomes a failure of its own, so one run shows all the
    // disagreements.
    for (const std::string& line : check_company(company)) ADD_FAILURE() << line;
    for (const DictionaryFile& file : company.dictionary.files) {
        // Only kind 'M' is opened as a data file; the dump test below expects the other kinds to
        // be refused as index files.
        if (file.kind != 'M') continue;
        OpenDataFile open;
        std::string error;
        EXPECT_EQ(open_data_file(company, file.number, 0, &open, &error), 0) << error;
    }
    EXPECT_EQ(records_of(CUSTOMERS).size(), 8u);
}

TEST_F(DemoInstallation, ChainsLinkBackAndAmountsAddUp) {
    double all_balances = 0;
    // Records reached through some customer. Comparing the set sizes with the live records
    // afterwards exposes any record that no chain reaches.
    std::set<int32_t> items_seen, ship_tos_seen;
    for (int32_t customer : records_of(CUSTOMERS)) {
        // Below the lowest uint8_t value, so a first ship-to numbered 0 passes; a repeated number
        // fails.
        int last_number = -1;
        for (int32_t ship_to : chain(CUSTOMERS, customer, 54, 55, SHIP_TOS, customer)) {
            const int number = field<uint8_t>(SHIP_TOS, ship_to, 153);
            EXPECT_GT(number, last_number) << "ship-to numbers ascend";
            last_number = number;
            ship_tos_seen.insert(ship_to);
        }
        double balances = 0;
        for (int32_t item : chain(CUSTOMERS, customer, 52, 53, OPEN_ITEMS, customer)) {
            // The lines add up to the original amount; the budget posting's offsets are of the
            // other sign (a discount line, type 8, is itself of the other sign, its offset not).
            const double original = field<double>(OPEN_ITEMS, item, AMOUNT);
            double details = 0;
            for (int32_t detail : chain(OPEN_ITEMS, item, 52, 53, DETAILS, item)) {
                const double amount = field<double>(DETAILS, detail, AMOUNT);
                const bool discount = field<uint8_t>(DETAILS, detail, 87) == 8;
                // Counts a line when exactly one holds: its sign is that of the original, or it is
                // a discount. For an original of 95, a line of 100 counts and its offset of -100
                // does not; a type 8 line of -5 counts and its offset of 5 does not, giving 100 -
                // 5 = 95.
                if (((amount < 0) == (original < 0)) != discount) details += amount;
            }
            // Half a cent of tolerance, since sums of doubles need not be exact.
            EXPECT_NEAR(details, field<double>(OPEN_ITEMS, item, AMOUNT), 0.005) << "item " << item;
            balances += field<double>(OPEN_ITEMS, item, BALANCE);
            items_seen.insert(item);
        }
        EXPECT_NEAR(balances, field<double>(CUSTOMERS, customer, 47), 0.005) << customer;
        all_balances += balances;
    }
    EXPECT_EQ(items_seen.size(), records_of(OPEN_ITEMS).size()) << "every item in a chain";
    EXPECT_EQ(ship_tos_seen.size(), records_of(SHIP_TOS).size()) << "every ship-to in a chain";
    // The header is record 0 and goes through RECORD_HEADER, so field(), which reads RECORD_DATA,
    // cannot be used. Its field 64 must equal the balances of all customers together.
    int32_t zero = 0;
    ASSERT_EQ(record_op(RECORD_HEADER, &zero, opened(OPEN_ITEMS).data, OP_GET), 0);
    double control_total = 0;
    ASSERT_EQ(get_field(RECORD_HEADER, 64, &control_total, opened(OPEN_ITEMS).data), 0);
    EXPECT_NEAR(control_total, all_balances, 0.005);

    for (int32_t salesperson : records_of(SALESPERSONS)) {
        int last_code = -1;
        double last_threshold = 0;
        for (int32_t rate : chain(SALESPERSONS, salesperson, 101, 102, RATES, salesperson)) {
            const int code = field<uint8_t>(RATES, rate, 106);
            const double threshold = field<double>(RATES, rate, 78);
            EXPECT_GT(code, last_code);
            // A zero threshold is skipped and does not reset the comparison: 0, 1000, 0, 5000
            // passes, while 5000, 1000 fails. Codes must rise at every rate regardless.
            if (threshold != 0) {
                EXPECT_GT(threshold, last_threshold) << "rate " << rate;
                last_threshold = threshold;
            }
            last_code = code;
        }
    }
}

TEST_F(DemoInstallation, EveryFileDumpsToItsSourceForm) {
    files.clear();  // the data files are read by the dump itself
    // Text expected somewhere in the dump, not necessarily at its start. Files not listed here
    // must still dump without error.
    const std::map<std::string, std::string> starts = {
        {"UTMESSAG.DAT", "message 1 "}, {"KVARHELP.DAT", "help "},
        {"UTILHELP.DAT", "help "},      {"KVARSCFM.DAT", "program KVAR "},
        {"UTPROFIL.DAT", "profile "},   {"KVARFR.DAT", "application KVAR"},
        {"KVGLFR.DAT", "application KVGL"}, {"UTCONFIG.DAT", "terminal 0"},
        {"UTAPPLTB.DAT", "application KVAR 01"}, {"UTPATHTB.DAT", "path 1 "},
        {"KVAR01DS.DAT", "company KVAR 01"}, {"KVAR01FR.DAT", "application KVAR"},
        {"KVAR0101.DAT", "file 1\nheader\n"}, {"KVAR0118.DAT", "file 18\nrecord at 1\n"},
    };
    for (const std::string& directory : {layout.files, layout.user, layout.data})
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            const std::string name = entry.path().filename().string();
            std::string source, error;
            const int16_t rc = dump_file(entry.path().string(), &source, &error);
            const bool data = directory == layout.data;
            // In the data directory the file number is the seventh and eighth characters:
            // KVAR0118.DAT gives 18. A name without digits there, such as KVAR01DS.DAT, would make
            // std::stoi throw, so this is done for that directory alone.
            const DictionaryFile* file =
                data ? dictionary_file(company.dictionary, std::stoi(name.substr(6, 2))) : nullptr;
            // An index file passes by being refused, and for the stated reason, not through some
            // other error.
            if (data && file->kind != 'M') {
                EXPECT_NE(rc, 0) << name;
                EXPECT_NE(error.find("an index file has no source"), std::string::npos) << error;
                continue;
            }
            EXPECT_EQ(rc, 0) << name << ": " << error;
            const auto start = starts.find(name);
            if (start != starts.end()) {
                EXPECT_NE(source.find(start->second), std::string::npos) << name;
            }
        }
}

}  // namespace
}  // namespace kv::test
