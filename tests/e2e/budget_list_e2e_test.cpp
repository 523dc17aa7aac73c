// The budget list KVAR11 printed to a file, in a pseudo-terminal on a throw-away installation
// made with kvutil: each customer's budget records in a range of codes under its heading, the
// kind and class texts, the customer and report totals with the planned amount limited where a
// record says so, and the customers that print nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/maintenance_session.h"

namespace kv {
namespace {

using test::column;
using test::Company;
using test::PtySession;

constexpr size_t CODE_COL = 1, KIND_COL = 17, CLASS_COL = 22, PLANNED_COL = 27, AMOUNT_COL = 41,
                 SECOND_COL = 63;
constexpr size_t AMOUNT_WIDTH = 14;

// K100 has budget records AAA (planned 500 at most the amount 300), BBB (planned 400 whatever the
// amount 250) and ZZZ; K200 only ZZZ, outside the range AAA to BBB; K300 none.
constexpr const char* RECORDS = R"(file 1
record C-K100
  customer_number K100
  name "Kestrel Marine"
  first_budget @B-1
  last_budget @B-3
record C-K200
  customer_number K200
  name "Lighthouse Sails"
  first_budget @B-4
  last_budget @B-4
record C-K300
  customer_number K300
  name "Mooring Supply"
file 8
record B-1
  customer @C-K100
  next @B-2
  budget_code AAA
  applied 1
  budget_type 1
  planned_amount 500
  amount 300
  planned_at_most Y
  second_amount 10
record B-2
  customer @C-K100
  next @B-3
  previous @B-1
  budget_code BBB
  budget_type 8
  planned_amount 400
  amount 250
  planned_at_most N
record B-3
  customer @C-K100
  previous @B-2
  budget_code ZZZ
  planned_amount 1000
  amount 1000
record B-4
  customer @C-K200
  budget_code ZZZ
  planned_amount 70
  amount 70
)";

// Group 4's keys: Return over the order and the customer ranges, then the code range.
const std::string CODES_A_TO_B = std::string(7, '\r') + "AAA\rBBB\r";

TEST(BudgetListE2E, OnlyCodesInTheRangePrintAndThePlannedTotalIsLimitedWhereTheRecordSaysSo) {
    Company company(RECORDS);
    auto session = company.installation.start("KVAR0102.EXE", 1, {"KVAR1102.OVR"});
    ASSERT_TRUE(session->wait_for("Select- Quit,Print:")) << session->screen().text();
    const std::vector<std::string> lines =
        test::print_to_file(company.installation, *session, CODES_A_TO_B, "BUDGETS.TXT");
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(column(lines[6], 1, 6), "K100");
    EXPECT_EQ(column(lines[7], CODE_COL, 6), "AAA");
    EXPECT_EQ(column(lines[7], KIND_COL, 4), "Bud");
    EXPECT_EQ(column(lines[7], CLASS_COL, 4), "TxNR");
    // The line shows the planned amount as stored; the total takes at most the amount.
    EXPECT_EQ(column(lines[7], PLANNED_COL, AMOUNT_WIDTH), "500.00");
    EXPECT_EQ(column(lines[8], CODE_COL, 6), "BBB");
    EXPECT_EQ(column(lines[8], KIND_COL, 4), "Inv");
    EXPECT_EQ(column(lines[8], CLASS_COL, 4), "Disc");
    EXPECT_EQ(column(lines[8], PLANNED_COL, AMOUNT_WIDTH), "400.00");
    EXPECT_EQ(column(lines[9], 10, 15), "Customer Totals");
    EXPECT_EQ(column(lines[9], PLANNED_COL, AMOUNT_WIDTH), "700.00");
    EXPECT_EQ(column(lines[9], AMOUNT_COL, AMOUNT_WIDTH), "550.00");
    EXPECT_EQ(column(lines[9], SECOND_COL, AMOUNT_WIDTH), "10.00");
    // K200's only record lies outside the range and K300 has none: neither prints a heading.
    EXPECT_EQ(column(lines[11], 1, 80), std::string(80, '='));
    EXPECT_EQ(column(lines[12], 10, 13), "Report Totals");
    EXPECT_EQ(column(lines[12], PLANNED_COL, AMOUNT_WIDTH), "700.00");
    EXPECT_EQ(column(lines[12], AMOUNT_COL, AMOUNT_WIDTH), "550.00");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("K200"), std::string::npos) << line;
        EXPECT_EQ(line.find("K300"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kv
