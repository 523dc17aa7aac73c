// The budget posting on a small company of the installation's own dictionary: one customer with
// one open item of a sales detail (type 1, 100.00) and a finance detail (type 5, 30.00), a
// salesperson with a rate table and the salesperson above it.
#include "maintenance/budget_posting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "maintenance/maintenance.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "sources/data_source.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/kvutil_fixture.h"
#include "tools/company_check.h"
#include "tools/company_setup.h"

namespace kv {
namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* COMPANY = R"(
file 1
header
  cost_decimals 2
  amount_decimals 2
  control_set_up 1
record C1
  customer_number A00001
  name "Anchor Test"
  balance 130
  first_open_item @OI
  last_open_item @OI
file 6
header
  control_total 130
record OI
  customer @C1
  first_detail @D1
  last_detail @D5
  reference INV00001
  date 01.15.26
  ar_account 1200000
  original_amount 130
  balance 130
  document_type INV
file 7
record D1
  open_item @OI
  next @D5
  detail_type 1
  amount 100
  commissionable 100
  salesperson 2
  commission_code 1
record D5
  open_item @OI
  previous @D1
  detail_type 5
  amount 30
file 9
record at 1 BOSS
  name "Boss"
  kind S
record at 2 SELLER
  name "Seller"
  kind R
  default_rate_code 1
  first_rate @R1
  last_rate @R3
  supervisor 1
  override_percent 2
  sales_ptd 2500
  sales_ytd 9000
file 10
record R1
  salesperson @SELLER
  next @R2
  rate_code 1
  rate 5
record R2
  salesperson @SELLER
  next @R3
  previous @R1
  rate_code 2
  rate 6
  threshold 1000
record R3
  salesperson @SELLER
  previous @R2
  rate_code 3
  rate 8
  threshold 3000
)";

enum : int16_t { CUSTOMERS = 1, OPEN_ITEMS = 6, DETAILS = 7, SALESPERSONS = 9, JOURNAL = 16,
                 COMMISSIONS = 21 };
constexpr int32_t CUSTOMER = 1, OPEN_ITEM = 1, SALES_DETAIL = 1, FINANCE_DETAIL = 2, BOSS = 1,
                  SELLER = 2;

struct BudgetPostingTest : ::testing::Test {
    explicit BudgetPostingTest(std::map<int, int32_t> capacities = {},
                               const std::string& more_records = "",
                               const std::string& company_records = COMPANY) {
        const std::string directories[] = {fx.data_dir(), fx.vuser()};
        EXPECT_EQ(write_path_table(fx.path_table_path().c_str(), directories), 0);
        const std::string dictionary =
            text_of(std::string(KV_SOURCE_DIR) + "/install/dictionary/KVAR.src");
        CompanySetup setup;
        setup.descriptor = plain_descriptor("KVAR", "01", "Posting test", 0, 16, 2);
        setup.capacities = {{1, 5}, {6, 5}, {7, 30}, {8, 5}, {9, 5}, {10, 10}, {16, 30}, {21, 30}};
        for (const auto& [file, capacity] : capacities) setup.capacities[file] = capacity;
        std::vector<std::string> report;
        std::string error;
        EXPECT_EQ(add_company(test::compiled_dictionary(dictionary.c_str()), setup, &report, &error),
                  0)
            << error;
        EXPECT_EQ(load_company("KVAR", "01", &company, &error), 0) << error;
        std::vector<SourceLine> lines;
        DataSource source;
        const std::string records = company_records + more_records;
        EXPECT_TRUE(parse_source(records, "company.src", &lines, &error) &&
                    parse_data_source(lines, company.dictionary, &source, &error))
            << error;
        EXPECT_EQ(load_data_source(company, source, &error), 0) << error;
        EXPECT_EQ(open_files("KVAR", "01", files), 0);
        posting.files = {&customers, &open_items, &details, &salespersons,
                         &rates,     &commissions, &commission_index};
        posting.customer = CUSTOMER;
        std::memcpy(posting.reference, "INV00001", 8);
        read_customer();
    }
    ~BudgetPostingTest() override { close_files(files); }

    void read_customer() {
        int32_t record = CUSTOMER;
        ASSERT_EQ(record_op(RECORD_DATA, &record, customers, OP_GET), 0);
    }

    int16_t run(PostingMode mode, double amount) {
        posting.amount = amount;
        read_customer();
        return post_budget(posting, mode, true);
    }

    double field_of(int16_t handle, int32_t record, uint16_t field) {
        EXPECT_EQ(record_op(RECORD_DATA, &record, handle, OP_GET), 0);
        return numeric_field(RECORD_DATA, field, handle);
    }
    double header_field(int16_t handle, uint16_t field) {
        int32_t record = 0;
        EXPECT_EQ(record_op(RECORD_HEADER, &record, handle, OP_GET), 0);
        return numeric_field(RECORD_HEADER, field, handle);
    }
    double balance() { return field_of(open_items, OPEN_ITEM, 79); }
    double customer_balance() { return field_of(customers, CUSTOMER, 47); }
    double control_total() { return header_field(open_items, 64); }
    int32_t records_in(int16_t handle) { return static_cast<int32_t>(header_field(handle, 2)); }
    // The live count of a file's header, read from the file itself (the journal is not kept open).
    int32_t live_count_of(int file) {
        const std::string bytes = text_of(fx.data_path(file));
        return (static_cast<uint8_t>(bytes[4]) << 24) | (static_cast<uint8_t>(bytes[5]) << 16) |
               (static_cast<uint8_t>(bytes[6]) << 8) | static_cast<uint8_t>(bytes[7]);
    }

    // The amounts of the open item's details in chain order.
    std::vector<double> detail_amounts() {
        std::vector<double> amounts;
        int32_t member = static_cast<int32_t>(field_of(open_items, OPEN_ITEM, 52));
        for (int steps = 0; member > 0 && steps < 30; ++steps) {
            amounts.push_back(field_of(details, member, 78));
            member = static_cast<int32_t>(numeric_field(RECORD_DATA, 70, details));
        }
        return amounts;
    }

    void put_salesperson(int32_t number, uint16_t field, double value) {
        int32_t record = number;
        ASSERT_EQ(record_op(RECORD_DATA, &record, salespersons, OP_GET), 0);
        put_numeric_field(RECORD_DATA, field, value, salespersons);
        ASSERT_EQ(record_op(RECORD_DATA, &record, salespersons, OP_PUT), 0);
    }

    // What the checker finds, a line each, with the files closed as when no one works.
    std::string findings() {
        close_files(files);
        std::string lines;
        for (const std::string& line : check_company(company)) lines += line + "\n";
        EXPECT_EQ(open_files("KVAR", "01", files), 0);
        return lines;
    }

    // Every data file of the company, byte for byte.
    std::map<std::string, std::string> file_bytes() {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::directory_iterator(fx.data_dir()))
            bytes[entry.path().filename()] = text_of(entry.path());
        return bytes;
    }

    test::DataFixture fx;
    Company company;
    int16_t customers = -1, customer_keys[4] = {-1, -1, -1, -1}, open_items = -1, details = -1,
            salespersons = -1, rates = -1, commissions = -1, commission_index = -1;
    OpenRequest files[12] = {
        {1, 0, 0, &customers},     {2, 0, 0, &customer_keys[0]}, {3, 0, 0, &customer_keys[1]},
        {4, 0, 0, &customer_keys[2]}, {5, 0, 0, &customer_keys[3]}, {6, 0, 0, &open_items},
        {7, 0, 0, &details},       {9, 0, 0, &salespersons},     {10, 0, 0, &rates},
        {21, 0, 0, &commissions},  {22, 0, 0, &commission_index}, {0, 0, 0, nullptr}};
    BudgetPosting posting;
};

TEST_F(BudgetPostingTest, AnApplicationOffsetsTheClassesInTurnAndLowersEveryBalance) {
    ASSERT_EQ(run(PostingMode::apply, 110), 0);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, 30, -10}));
    EXPECT_DOUBLE_EQ(posting.placed, 110);
    EXPECT_DOUBLE_EQ(balance(), 20);
    EXPECT_DOUBLE_EQ(customer_balance(), 20);
    EXPECT_DOUBLE_EQ(control_total(), 20);
    EXPECT_EQ(live_count_of(JOURNAL), 2);
    // The seller's sales rise by the sales share and earn code 1's 5 %; the salesperson above
    // earns its 2 % override on the same amount.
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 97), 2600);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 94), 9100);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 98), 5);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 97), 100);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 98), 2);
    EXPECT_EQ(records_in(commissions), 2);
    EXPECT_EQ(findings(), "");
}

TEST_F(BudgetPostingTest, AnAmountBeyondTheDetailsPlacesOnlyWhatTheyTake) {
    // Nothing below zero is placed: it would turn into offsets that look like lines.
    ASSERT_EQ(run(PostingMode::apply, -10), 0);
    EXPECT_DOUBLE_EQ(posting.placed, 0);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, 30}));
    ASSERT_EQ(run(PostingMode::apply, 200), 0);
    EXPECT_DOUBLE_EQ(posting.placed, 130);
    EXPECT_DOUBLE_EQ(balance(), 0);
    EXPECT_DOUBLE_EQ(customer_balance(), 0);
    // Details already offset in full take nothing more from a second application.
    ASSERT_EQ(run(PostingMode::apply, 50), 0);
    EXPECT_DOUBLE_EQ(posting.placed, 0);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, 30, -30}));
    EXPECT_DOUBLE_EQ(control_total(), 0);
}

TEST_F(BudgetPostingTest, AmountsThatCancelLeaveNoRemainder) {
    // 0.1 + 0.2 is not 0.3 in binary: compared unrounded the finance detail would keep a tiny
    // remainder and a further posting would place it.
    ASSERT_EQ(run(PostingMode::apply, 100.1), 0);
    ASSERT_EQ(run(PostingMode::apply, 29.9), 0);
    EXPECT_DOUBLE_EQ(balance(), 0);
    ASSERT_EQ(run(PostingMode::apply, 5), 0);
    EXPECT_DOUBLE_EQ(posting.placed, 0);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, 30, -29.9, -0.1}));
    EXPECT_DOUBLE_EQ(control_total(), 0);
}

TEST_F(BudgetPostingTest, TheThresholdTableLeavesOutRatesOfThresholdZero) {
    struct Case {
        uint8_t code;
        uint8_t default_code;
        uint8_t base_field;  // 99: 0 takes field 97 (2500), 1 field 94 (9000)
        double rate;
    };
    const Case cases[] = {
        {255, 1, 0, 6},  // 1000 is the highest threshold not above 2500
        {255, 1, 1, 8},  // 3000 is not above 9000
        {2, 1, 0, 6},
        {9, 3, 0, 8},    // no rate 9: the default code's
        {0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int{c.code} << " base " << int{c.base_field});
        put_salesperson(SELLER, 105, c.default_code);
        put_salesperson(SELLER, 99, c.base_field);
        EXPECT_DOUBLE_EQ(commission_rate(posting.files, SELLER, c.code), c.rate);
    }
    // Below every threshold the default code's rate applies, not that of code 1's threshold 0.
    put_salesperson(SELLER, 99, 0);
    put_salesperson(SELLER, 97, 500);
    put_salesperson(SELLER, 105, 3);
    EXPECT_DOUBLE_EQ(commission_rate(posting.files, SELLER, 255), 8);
}

TEST_F(BudgetPostingTest, ASalespersonWithoutCommissionStillEarnsTheOverrideAbove) {
    put_salesperson(SELLER, 100, 1);
    // A chain above that comes back to the seller ends there: the boss earns once.
    put_salesperson(BOSS, 103, SELLER);
    put_salesperson(BOSS, 104, 50);
    ASSERT_EQ(run(PostingMode::apply, 110), 0);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 97), 2600);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 98), 0);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 97), 100);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 98), 2);
    EXPECT_EQ(records_in(commissions), 1);
}

TEST_F(BudgetPostingTest, ApplyingThenReversingRestoresEveryBalanceAndKeepsBothEntries) {
    ASSERT_EQ(run(PostingMode::apply, 110), 0);
    ASSERT_EQ(run(PostingMode::reverse, 110), 0);
    EXPECT_DOUBLE_EQ(posting.placed, 110);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, 30}));
    EXPECT_DOUBLE_EQ(balance(), 130);
    EXPECT_DOUBLE_EQ(customer_balance(), 130);
    EXPECT_DOUBLE_EQ(control_total(), 130);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 97), 2500);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 94), 9000);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 98), 0);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 97), 0);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 98), 0);
    EXPECT_EQ(live_count_of(JOURNAL), 4);
    EXPECT_EQ(records_in(commissions), 4);
    EXPECT_EQ(findings(), "");
}

TEST_F(BudgetPostingTest, AReversalKeepsWhatOtherBudgetsApplied) {
    ASSERT_EQ(run(PostingMode::apply, 110), 0);
    ASSERT_EQ(run(PostingMode::apply, 15), 0);
    EXPECT_DOUBLE_EQ(balance(), 5);
    // The first budget's 110 goes back; the 15 of the second stays applied.
    ASSERT_EQ(run(PostingMode::reverse, 110), 0);
    EXPECT_DOUBLE_EQ(posting.placed, 110);
    EXPECT_DOUBLE_EQ(balance(), 115);
    EXPECT_DOUBLE_EQ(customer_balance(), 115);
    EXPECT_DOUBLE_EQ(control_total(), 115);
    double applied = 0;
    for (double amount : detail_amounts())
        if (amount < 0) applied -= amount;
    EXPECT_DOUBLE_EQ(applied, 15);
    EXPECT_EQ(findings(), "");
}

TEST_F(BudgetPostingTest, AReferenceNoOpenItemHasAndAHeldOpenItemAreRefused) {
    std::memcpy(posting.reference, "INV99999", 8);
    EXPECT_EQ(run(PostingMode::find, 0), MSG_NO_OPEN_ITEM);
    std::memcpy(posting.reference, "INV00001", 8);
    EXPECT_EQ(run(PostingMode::find, 0), 0);
    EXPECT_DOUBLE_EQ(posting.open_balance, 130);
    int32_t record = OPEN_ITEM;
    ASSERT_EQ(record_op(RECORD_DATA, &record, open_items, OP_GET), 0);
    put_numeric_field(RECORD_DATA, 76, 1, open_items);
    ASSERT_EQ(record_op(RECORD_DATA, &record, open_items, OP_PUT), 0);
    const auto before = file_bytes();
    EXPECT_EQ(run(PostingMode::reverse, 10), MSG_NOTHING_TO_WORK_ON);
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(BudgetPostingTest, TheCheckerFindsAControlTotalThatDisagreesWithTheOpenItems) {
    int32_t header = 0;
    ASSERT_EQ(record_op(RECORD_HEADER, &header, open_items, OP_GET), 0);
    put_numeric_field(RECORD_HEADER, 64, 129.99, open_items);
    ASSERT_EQ(record_op(RECORD_HEADER, &header, open_items, OP_PUT), 0);
    EXPECT_EQ(findings(),
              "KVAR0106.DAT: the control total is 129.99, the open items' balances add up to "
              "130.00\n");
}

// The sales line with a prompt-payment discount of 2.00 (type 8, the seller's) between it and
// the finance line: the open item holds 128.00.
std::string company_with_discount() {
    std::string records = COMPANY;
    const auto replace = [&](const std::string& from, const std::string& to) {
        records.replace(records.find(from), from.size(), to);
    };
    replace("  control_total 130\n", "  control_total 128\n");
    replace("  balance 130\n  first_open_item", "  balance 128\n  first_open_item");
    replace("  original_amount 130\n  balance 130\n", "  original_amount 128\n  balance 128\n");
    replace("  next @D5\n", "  next @D8\n");
    replace("record D5\n  open_item @OI\n  previous @D1\n",
            "record D8\n  open_item @OI\n  next @D5\n  previous @D1\n  detail_type 8\n"
            "  amount -2\n  commissionable -2\n  salesperson 2\n"
            "record D5\n  open_item @OI\n  previous @D8\n");
    return records;
}

struct DiscountTest : BudgetPostingTest {
    DiscountTest() : BudgetPostingTest({}, "", company_with_discount()) {}
};

TEST_F(DiscountTest, TheDiscountRaisesWhatTheBudgetCoversAndIsReversedWithIt) {
    ASSERT_EQ(run(PostingMode::apply, 110), 0);
    // The sales line takes 100 and its discount is offset (+2), so 12 is left for the finance
    // line; the balance falls by the 110.
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, -2, 2, 30, -12}));
    EXPECT_DOUBLE_EQ(posting.placed, 110);
    EXPECT_DOUBLE_EQ(balance(), 18);
    EXPECT_DOUBLE_EQ(control_total(), 18);
    EXPECT_EQ(live_count_of(JOURNAL), 3);
    // The seller is posted the sales share net of the discount.
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 97), 2598);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 98), 4.9);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 98), 1.96);
    EXPECT_EQ(findings(), "");

    ASSERT_EQ(run(PostingMode::reverse, 110), 0);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -2, 30}));
    EXPECT_DOUBLE_EQ(balance(), 128);
    EXPECT_DOUBLE_EQ(control_total(), 128);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 97), 2500);
    EXPECT_DOUBLE_EQ(field_of(salespersons, SELLER, 98), 0);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 97), 0);
    EXPECT_DOUBLE_EQ(field_of(salespersons, BOSS, 98), 0);
    EXPECT_EQ(findings(), "");
}

// A file the posting adds to with one free record fewer than the posting needs: the journal
// and the commission detail file need two (a journal record for each share, the seller's
// commission and the override), the detail file two (an offset for each line) beside its two
// lines. The check counts every record, not just one free one.
struct RoomCase {
    int file;
    int32_t capacity;
};

struct ShortFileTest : BudgetPostingTest, ::testing::WithParamInterface<RoomCase> {
    ShortFileTest() : BudgetPostingTest({{GetParam().file, GetParam().capacity}}) {}
};

TEST_P(ShortFileTest, TheCheckRefusesThePostingAndNothingChanges) {
    const auto before = file_bytes();
    fx.message_shown(PLACE_BUDGET_POSTING, MSG_NO_ROOM);
    EXPECT_EQ(run(PostingMode::apply, 110), MSG_NO_ROOM);
    // The file's name stands in the message window, which the end-to-end tests read.
    EXPECT_TRUE(fx.message_shown(PLACE_BUDGET_POSTING, MSG_NO_ROOM));
    EXPECT_EQ(file_bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(CommissionsJournalAndDetails, ShortFileTest,
                         ::testing::Values(RoomCase{COMMISSIONS, 1}, RoomCase{JOURNAL, 1},
                                           RoomCase{DETAILS, 3}));

// Another console holds a file's header for a moment while it adds a record of its own: the
// posting waits for it, finds the room and the salespersons as ever and posts in full.
struct HeldHeaderTest : BudgetPostingTest, ::testing::WithParamInterface<int> {};

TEST_P(HeldHeaderTest, ThePostingWaitsForTheHeaderAndPostsInFull) {
    test::ForeignLock held(fx.data_path(GetParam()), 0, 16);
    ASSERT_TRUE(held.locked());
    std::thread other_console([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.release();
    });
    const int16_t rc = run(PostingMode::apply, 110);
    other_console.join();
    EXPECT_EQ(rc, 0);
    EXPECT_DOUBLE_EQ(posting.placed, 110);
    EXPECT_EQ(live_count_of(JOURNAL), 2);
    EXPECT_EQ(records_in(commissions), 2);
}

INSTANTIATE_TEST_SUITE_P(DetailsSalespersonsCommissionsAndJournal, HeldHeaderTest,
                         ::testing::Values(DETAILS, SALESPERSONS, COMMISSIONS, JOURNAL));

// A journal whose index has no room left: its one node holds 13 keys already. The check counts
// free records, not index nodes, so the post pass meets the full index at its first journal
// record.
std::string thirteen_journal_records() {
    std::string records = "file 16\n";
    for (int i = 1; i <= 13; ++i)
        records += "record J" + std::to_string(i) + "\n  source 7\n  account 1200000\n";
    return records;
}

struct FullJournalIndexTest : BudgetPostingTest {
    FullJournalIndexTest() : BudgetPostingTest({{19, 1}}, thirteen_journal_records()) {}
};

TEST_F(FullJournalIndexTest, AFailedPostStopsWithTheBalancesInStepWithTheDetails) {
    EXPECT_EQ(run(PostingMode::apply, 110), RC_FILE_FULL);
    // The sales share was linked in before the journal failed; the balances moved by it alone.
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, 30}));
    EXPECT_DOUBLE_EQ(posting.placed, 100);
    EXPECT_DOUBLE_EQ(balance(), 30);
    EXPECT_DOUBLE_EQ(customer_balance(), 30);
    EXPECT_DOUBLE_EQ(control_total(), 30);
    EXPECT_EQ(live_count_of(JOURNAL), 13);
    // The full index is the one fault the checker finds: balances, chains and counts agree.
    EXPECT_EQ(findings(), "KVAR0119.DAT: the index is marked damaged\n");
}

}  // namespace
}  // namespace kv
