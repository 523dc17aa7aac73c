// The department list (KVAR13) and the sales tax report (KVAR14) printed to a file, in
// pseudo-terminals on a throw-away installation made with kvutil: the subtotals the user names
// or the tax groups call for, the margins and the report totals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/pty_session.h"

namespace kv {
namespace {

using test::PtySession;

constexpr int HEADING_LINES = 5;

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Characters `width` from 1-based column `col`, without the blanks around them.
std::string column(const std::string& line, size_t col, size_t width) {
    return line.size() < col ? "" : trimmed(line.substr(col - 1, width));
}

// The printed lines after the page heading, up to the first empty one.
std::vector<std::string> body(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (size_t i = HEADING_LINES; i < lines.size() && !trimmed(lines[i]).empty(); ++i)
        found.push_back(lines[i]);
    return found;
}

std::unique_ptr<PtySession> start_report(const test::Installation& installation, int number) {
    auto session = installation.start("KVAR0102.EXE", 1,
                                      {"KVAR" + std::to_string(number) + "02.OVR"});
    EXPECT_TRUE(session->wait_for("Select- Quit,Print:")) << session->screen().text();
    return session;
}

// --- KVAR14 ----------------------------------------------------------------------------------------

// Codes 1 and 2 in group 2, 3 in group 5, 4 in group 2 again; amounts of two decimals.
constexpr const char* TAX_CODES = R"(
file 1
header
  cost_decimals 2
  amount_decimals 2
  control_set_up 1
file 12
record at 1 T1
  description "State"
  value_form L
  tax_value 6.5
  tax_group 2
  basis 1
  taxable_ptd 100.10
record at 2 T2
  description "County"
  tax_group 2
  taxable_ptd 200.20
record at 3 T3
  description "Harbour"
  tax_group 5
  basis 2
  taxable_ptd 50.05
record at 4 T4
  description "Islands"
  tax_group 2
  taxable_ptd 10
)";

// Columns of the sales tax report: code, form, basis, the label and group of a total, the first
// amount.
constexpr size_t CODE_COL = 1, FORM_COL = 32, BASIS_COL = 47, LABEL_COL = 7, GROUP_COL = 20;
constexpr size_t AMOUNT_COL = 62, AMOUNT_WIDTH = 11;

class SalesTaxReportE2E : public ::testing::Test {
protected:
    void SetUp() override {
        installation.load(TAX_CODES);
        session = start_report(installation, 14);
    }

    // The report with the codes and groups as typed (Return keeps a default) and subtotals Y
    // or N; the lines after the heading.
    std::vector<std::string> print(const std::string& codes, const std::string& groups,
                                   char subtotals) {
        const std::string keys = codes + groups + std::string(1, subtotals) + "\r";
        return test::print_to_file(installation, *session, keys, "TAX" + std::to_string(++runs) + ".TXT");
    }

    test::Installation installation;
    std::unique_ptr<PtySession> session;
    int runs = 0;
};

TEST_F(SalesTaxReportE2E, ASubtotalWhenTheGroupChangesThenTheLastGroupsAndTheReportTotal) {
    const std::vector<std::string> lines = body(print("1\r3\r", "\r\r", 'Y'));
    ASSERT_EQ(lines.size(), 9u) << testing::PrintToString(lines);
    EXPECT_EQ(column(lines[0], CODE_COL, 4), "1");
    EXPECT_EQ(column(lines[0], FORM_COL, 5), "Limit");
    EXPECT_EQ(column(lines[0], BASIS_COL, 10), "Line Item.");
    EXPECT_EQ(column(lines[1], FORM_COL, 5), "Base");
    EXPECT_EQ(column(lines[1], BASIS_COL, 10), "Invoice.");
    const struct {
        size_t line;
        const char* label;
        const char* group;
        const char* amount;
    } totals[] = {
        {3, "Subtotal", "2 Group", "300.30"},
        {6, "Subtotal", "5 Group", "50.05"},
        {8, "Report Total", "", "350.35"},
    };
    for (const auto& total : totals) {
        SCOPED_TRACE(total.label);
        EXPECT_EQ(column(lines[total.line], LABEL_COL, 12), total.label);
        EXPECT_EQ(column(lines[total.line], GROUP_COL, 10), total.group);
        EXPECT_EQ(column(lines[total.line], AMOUNT_COL, AMOUNT_WIDTH), total.amount);
    }
    EXPECT_EQ(column(lines[4], CODE_COL, 4), "3");
    EXPECT_EQ(column(lines[4], BASIS_COL, 10), "Unit.");
}

TEST_F(SalesTaxReportE2E, AGroupWhoseCodesAreApartIsSubtotalledTwiceAndNoneWithoutSubtotals) {
    const std::vector<std::string> by_group = body(print("2\r4\r", "\r\r", 'Y'));
    std::vector<std::string> subtotals;
    for (const std::string& line : by_group)
        if (column(line, LABEL_COL, 12) == "Subtotal") subtotals.push_back(column(line, GROUP_COL, 10));
    EXPECT_EQ(subtotals, (std::vector<std::string>{"2 Group", "5 Group", "2 Group"}));

    // Without subtotals: the four codes and the report total alone.
    const std::vector<std::string> plain = body(print("\r\r", "\r\r", 'N'));
    ASSERT_EQ(plain.size(), 6u) << testing::PrintToString(plain);
    EXPECT_EQ(column(plain[5], LABEL_COL, 12), "Report Total");
    EXPECT_EQ(column(plain[5], AMOUNT_COL, AMOUNT_WIDTH), "360.35");
}

TEST_F(SalesTaxReportE2E, AGroupRangeThatTakesInNoCodePrintsNothingAtAll) {
    const std::vector<std::string> lines = print("\r\r", "3\r4\r", 'Y');
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

}  // namespace
}  // namespace kv
