// The department list (KVAR13) and the sales tax report (KVAR14) printed to a file, in
// pseudo-terminals on a throw-away installation made with kvutil: the subtotals the user names
// or the tax groups call for, the margins and the report totals; and the module menu's items of
// the department and tax programs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/pty_session.h"

namespace kv {
namespace {

using test::column;
using test::PtySession;
using test::trimmed;

constexpr int HEADING_LINES = 5;

// The lines printed after the page heading, the empty ones left out.
std::vector<std::string> body(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (size_t i = HEADING_LINES; i < lines.size(); ++i)
        if (!trimmed(lines[i]).empty()) found.push_back(lines[i]);
    return found;
}

std::unique_ptr<PtySession> start_report(const test::Installation& installation, int number) {
    auto session = installation.start_program(number, 1);
    EXPECT_TRUE(session->wait_for("Select- Quit,Print:")) << session->screen().text();
    return session;
}

// --- KVAR13 ----------------------------------------------------------------------------------------

// Departments 5, 8 and 12, with the period's sales and cost; amounts of two decimals.
constexpr const char* DEPARTMENTS = R"(
file 1
header
  cost_decimals 2
  amount_decimals 2
  control_set_up 1
file 11
record at 5 D5
  description "Hardware"
  sales_ptd 100
  cost_ptd 60
record at 8 D8
  description "Rigging"
  sales_ptd 200
  cost_ptd 150
record at 12 D12
  description "Service"
  sales_ptd 50
)";

// Columns of the department list: the number, the label of a total, and on the period's line
// sales, cost, margin and margin percentage.
constexpr size_t NUMBER_COL = 1, TOTAL_LABEL_COL = 3;
constexpr size_t SALES_COL = 15, COST_COL = 27, MARGIN_COL = 39, PERCENT_COL = 51;
constexpr int DEPARTMENT_LINES = 4, TOTAL_LINES = 4;

class DepartmentListE2E : public ::testing::Test {
protected:
    void SetUp() override {
        installation.load(DEPARTMENTS);
        session = start_report(installation, 13);
    }

    // The list with the default range and the subtotal lines as typed; the lines after the
    // heading.
    std::vector<std::string> print(const std::string& subtotal_lines) {
        return body(test::print_to_file(installation, *session, "\r\r" + subtotal_lines,
                                        "DEPT" + std::to_string(++runs) + ".TXT"));
    }

    test::Installation installation;
    std::unique_ptr<PtySession> session;
    int runs = 0;
};

// What a line of figures (the period's, the year's or last year's) shows.
struct FigureLine {
    const char* sales;
    const char* cost;
    const char* margin;
    const char* percent;
};

void expect_figures(const std::string& line, const FigureLine& expected) {
    EXPECT_EQ(column(line, SALES_COL, 11), expected.sales) << line;
    EXPECT_EQ(column(line, COST_COL, 11), expected.cost) << line;
    EXPECT_EQ(column(line, MARGIN_COL, 11), expected.margin) << line;
    EXPECT_EQ(column(line, PERCENT_COL, 9), expected.percent) << line;
}

TEST_F(DepartmentListE2E, ASubtotalAfterTheNamedNumberBeforeTheNextDepartmentAndTheReportTotal) {
    const std::vector<std::string> lines = print("10\rQ\r");
    ASSERT_EQ(lines.size(), static_cast<size_t>(3 * DEPARTMENT_LINES + 2 * TOTAL_LINES))
        << testing::PrintToString(lines);
    EXPECT_EQ(column(lines[0], NUMBER_COL, 5), "5");
    expect_figures(lines[1], {"100.00", "60.00", "40.00", "40.00"});
    EXPECT_EQ(column(lines[4], NUMBER_COL, 5), "8");
    // The subtotal of 5 and 8 stands before 12.
    EXPECT_EQ(column(lines[8], TOTAL_LABEL_COL, 12), "Subtotal") << lines[8];
    expect_figures(lines[9], {"300.00", "210.00", "90.00", "30.00"});
    EXPECT_EQ(column(lines[12], NUMBER_COL, 5), "12");
    expect_figures(lines[13], {"50.00", "0.00", "50.00", "100.00"});
    // A first amount of 0 gives a percentage of 0.
    EXPECT_EQ(column(lines[14], PERCENT_COL, 9), "0.00") << lines[14];
    EXPECT_EQ(column(lines[16], TOTAL_LABEL_COL, 12), "Report Total") << lines[16];
    expect_figures(lines[17], {"350.00", "210.00", "140.00", "40.00"});
}

TEST_F(DepartmentListE2E, EachFigureHeadingEndsWhereItsFiguresEnd) {
    const std::vector<std::string> lines =
        test::print_to_file(installation, *session, "\r\rQ\r", "HEADINGS.TXT");
    ASSERT_GT(lines.size(), static_cast<size_t>(HEADING_LINES + 1)) << testing::PrintToString(lines);
    const std::string& heading = lines[HEADING_LINES - 2];
    // Department 5: its number, then its period's figures.
    EXPECT_TRUE(test::heading_ends_over_figure(heading, "Dept.", lines[HEADING_LINES]))
        << heading << "\n" << lines[HEADING_LINES];
    const std::string& figures = lines[HEADING_LINES + 1];
    for (const char* text : {"Sales", "Cost", "Margin", "Margin %", "Returns"})
        EXPECT_TRUE(test::heading_ends_over_figure(heading, text, figures))
            << text << "\n" << heading << "\n" << figures;
}

TEST_F(DepartmentListE2E, TheLabelOfTheNumberRangeStandsApartFromFrom) {
    EXPECT_EQ(session->screen().row(6).substr(30, 18), "Dept. No.     From")
        << session->screen().text();
}

TEST(DepartmentListDemoE2E, TheReportTotalOfTheDemoDepartmentsWithItsMargins) {
    const test::Installation installation("01", "Harbourside Supply Co.", true);
    auto session = start_report(installation, 13);
    const std::vector<std::string> lines =
        body(test::print_to_file(installation, *session, "\r\r\r", "DEMO.TXT"));
    constexpr int DEMO_DEPARTMENTS = 5;
    ASSERT_EQ(lines.size(), static_cast<size_t>((DEMO_DEPARTMENTS + 1) * DEPARTMENT_LINES))
        << testing::PrintToString(lines);
    // The demo's figures summed, each margin the difference of a pair and its share of the
    // first amount.
    const size_t total = DEMO_DEPARTMENTS * DEPARTMENT_LINES;
    expect_figures(lines[total + 1], {"17879.50", "11383.01", "6496.49", "36.33"});
    expect_figures(lines[total + 2], {"182649.05", "115026.47", "67622.58", "37.02"});
    expect_figures(lines[total + 3], {"164390.40", "105160.10", "59230.30", "36.03"});
    // Department 1's period.
    expect_figures(lines[1], {"9482.55", "6163.66", "3318.89", "35.00"});
}

TEST_F(DepartmentListE2E, AnEntryBelowTheFirstDepartmentGivesOneSubtotalBeforeTheReportTotal) {
    const std::vector<std::string> lines = print("2\rQ\r");
    ASSERT_EQ(lines.size(), static_cast<size_t>(3 * DEPARTMENT_LINES + 2 * TOTAL_LINES))
        << testing::PrintToString(lines);
    EXPECT_EQ(column(lines[8], NUMBER_COL, 5), "12");
    EXPECT_EQ(column(lines[12], TOTAL_LABEL_COL, 12), "Subtotal") << lines[12];
    expect_figures(lines[13], {"350.00", "210.00", "140.00", "40.00"});
    EXPECT_EQ(column(lines[16], TOTAL_LABEL_COL, 12), "Report Total") << lines[16];
    expect_figures(lines[17], {"350.00", "210.00", "140.00", "40.00"});
}

TEST_F(DepartmentListE2E, QOnTheThirdLineKeepsTheFirstTwoEntries) {
    // Entries 6 and 9, then an entry typed on line 3 and replaced by Q after backing out to it.
    const std::vector<std::string> lines = print("6\r9\r11\r\tQ\r");
    ASSERT_EQ(lines.size(), static_cast<size_t>(3 * DEPARTMENT_LINES + 3 * TOTAL_LINES))
        << testing::PrintToString(lines);
    expect_figures(lines[5], {"100.00", "60.00", "40.00", "40.00"});
    expect_figures(lines[13], {"200.00", "150.00", "50.00", "25.00"});
    expect_figures(lines[21], {"350.00", "210.00", "140.00", "40.00"});

    // Backing out of line 1 clears the list: 6 typed, then backed out of twice, gives no
    // subtotal.
    const std::vector<std::string> cleared = print("6\r\t\t\rQ\r");
    EXPECT_EQ(cleared.size(), static_cast<size_t>(3 * DEPARTMENT_LINES + TOTAL_LINES))
        << testing::PrintToString(cleared);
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
  description "Harbour and Islands Ferry Levy"
  tax_group 5
  basis 2
  taxable_ptd 50.05
record at 4 T4
  description "Islands"
  tax_group 2
  taxable_ptd 10
)";

// Columns of the sales tax report: code, description, form, basis, the label and group of a
// total, the first amount.
constexpr size_t CODE_COL = 1, DESCRIPTION_COL = 6, FORM_COL = 37, BASIS_COL = 52;
constexpr size_t LABEL_COL = 6, GROUP_COL = 19;
constexpr size_t AMOUNT_COL = 66, AMOUNT_WIDTH = 11;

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
    // The description at the whole width of its field.
    EXPECT_EQ(column(lines[4], DESCRIPTION_COL, 30), "Harbour and Islands Ferry Levy");
    EXPECT_EQ(column(lines[4], BASIS_COL, 10), "Unit.");
}

// The 1-based column where the figure in the `width` columns from `col` of `line` ends; 0 when
// they are blank.
size_t figure_end(const std::string& line, size_t col, size_t width) {
    const size_t last = line.find_last_not_of(' ', col + width - 2);
    return last == std::string::npos || last + 1 < col ? 0 : last + 1;
}

// The word of `line` that ends in 1-based column `last`; "" when none ends there.
std::string word_ending_at(const std::string& line, size_t last) {
    if (last == 0 || last > line.size() || line[last - 1] == ' ') return "";
    if (last < line.size() && line[last] != ' ') return "";
    const size_t blank = line.rfind(' ', last - 1);
    const size_t first = blank == std::string::npos ? 0 : blank + 1;
    return line.substr(first, last - first);
}

TEST_F(SalesTaxReportE2E, EachFigureHeadingEndsWhereItsFiguresEnd) {
    const std::vector<std::string> lines = print("\r\r", "\r\r", 'N');
    ASSERT_GT(lines.size(), static_cast<size_t>(HEADING_LINES)) << testing::PrintToString(lines);
    const std::string& upper = lines[HEADING_LINES - 3];
    const std::string& lower = lines[HEADING_LINES - 2];
    const std::string& figures = lines[HEADING_LINES];
    const struct {
        size_t col;
        size_t width;
        const char* upper;
        const char* lower;
    } headings[] = {
        {1, 4, "", "Code"},          {43, 8, "", "Value"},         {63, 3, "", "Grp"},
        {66, 11, "Taxable", "PTD"},  {77, 11, "Tax", "PTD"},      {88, 11, "Taxable", "YTD"},
        {99, 11, "Tax", "YTD"},      {110, 11, "Exempt", "PTD"},  {121, 11, "Exempt", "YTD"},
    };
    for (const auto& heading : headings) {
        SCOPED_TRACE(std::string(heading.upper) + " " + heading.lower + "\n" + upper + "\n" +
                     lower + "\n" + figures);
        const size_t end = figure_end(figures, heading.col, heading.width);
        EXPECT_EQ(word_ending_at(upper, end), heading.upper);
        EXPECT_EQ(word_ending_at(lower, end), heading.lower);
    }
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

TEST_F(SalesTaxReportE2E, TheCodesRunFromOneToTheCapacityOfTheTaxFile) {
    constexpr int FROM_ROW = 6, TO_ROW = 7, SELECTION_COL = 49, MESSAGE_ROW = 23;
    test::choose(*session, "p");
    ASSERT_TRUE(test::row_shows(*session, 5, "1  ")) << session->screen().text();
    session->type("1\r");
    ASSERT_TRUE(test::at_field(*session, FROM_ROW, SELECTION_COL)) << session->screen().text();
    // The to code starts at the capacity, 99.
    EXPECT_TRUE(test::row_shows(*session, TO_ROW, "99")) << session->screen().text();
    for (const char* outside : {"0", "100"}) {
        SCOPED_TRACE(outside);
        session->type(std::string(outside) + "\r");
        EXPECT_TRUE(test::row_shows(*session, MESSAGE_ROW, "/62 -")) << session->screen().text();
        EXPECT_TRUE(test::at_field(*session, FROM_ROW, SELECTION_COL));
    }
    session->type("99\r");
    EXPECT_TRUE(test::at_field(*session, TO_ROW, SELECTION_COL)) << session->screen().text();
}

TEST_F(SalesTaxReportE2E, AGroupRangeThatTakesInNoCodePrintsNothingAtAll) {
    const std::vector<std::string> lines = print("\r\r", "3\r4\r", 'Y');
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

// --- a record another console holds -----------------------------------------------------------

// Record `number` held in Change by the master program `program` (5 departments, 6 tax codes) on
// another console; backing out of the form lets it go.
std::unique_ptr<PtySession> hold_in_change(const test::Installation& installation, int program,
                                           int number) {
    constexpr int NUMBER_ROW = 3, DESCRIPTION_ROW = 6, COL = 20;
    auto master = installation.start_program(program, 2);
    test::choose(*master, "c");
    EXPECT_TRUE(test::at_field(*master, NUMBER_ROW, COL)) << master->screen().text();
    master->type(std::to_string(number) + "\r");
    EXPECT_TRUE(test::at_field(*master, DESCRIPTION_ROW, COL)) << master->screen().text();
    return master;
}

// The report started with `dialogue` waits at the held record and, once it is let go, prints
// every record and the totals; its lines after the heading.
std::vector<std::string> print_past_held(const test::Installation& installation, PtySession& report,
                                         PtySession& master, const std::string& dialogue) {
    test::start_print_to_file(report, dialogue, "HELD.TXT");
    EXPECT_FALSE(report.wait_for("Select- Quit,Print:", 1500)) << report.screen().text();
    master.type("\t");
    return body(test::printed_lines(installation, report, "HELD.TXT"));
}

TEST_F(DepartmentListE2E, ADepartmentAnotherConsoleHoldsIsWaitedForAndPrinted) {
    auto master = hold_in_change(installation, 5, 8);
    const std::vector<std::string> lines = print_past_held(installation, *session, *master, "\r\rQ\r");
    ASSERT_EQ(lines.size(), static_cast<size_t>(3 * DEPARTMENT_LINES + TOTAL_LINES))
        << testing::PrintToString(lines);
    EXPECT_EQ(column(lines[4], NUMBER_COL, 5), "8");
    expect_figures(lines[13], {"350.00", "210.00", "140.00", "40.00"});
}

TEST_F(SalesTaxReportE2E, ACodeAnotherConsoleHoldsIsWaitedForAndPrinted) {
    auto master = hold_in_change(installation, 6, 2);
    const std::vector<std::string> lines = print_past_held(installation, *session, *master, "\r\r\r\rN\r");
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
    EXPECT_EQ(column(lines[1], CODE_COL, 4), "2");
    EXPECT_EQ(column(lines[5], AMOUNT_COL, AMOUNT_WIDTH), "360.35");
}

// --- the module menu ---------------------------------------------------------------------------

TEST(DepartmentTaxMenuE2E, ModuleMenuItemsFiveSixThirteenAndFourteenRunTheirPrograms) {
    const test::Installation installation;
    auto session = installation.start("KVAR0002.EXE", 1);
    constexpr int PROMPT_ROW = 22;
    const struct {
        const char* item;
        const char* title;
    } items[] = {{"5", "Department Master"}, {"6", "Tax Master"}, {"13", "Department Master"},
                 {"14", "Sales Tax"}};
    for (const auto& [item, title] : items) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(test::row_shows(*session, PROMPT_ROW, "Select- Quit,Help,Date,New,#:"))
            << session->screen().text();
        session->type(std::string(item) + "\r");
        ASSERT_TRUE(test::row_shows(*session, 0, title)) << session->screen().text();
        ASSERT_TRUE(test::row_shows(*session, 0, std::string("KVAR") + (item[1] ? "" : "0") + item))
            << session->screen().text();
        test::choose(*session, "q");
    }
    EXPECT_TRUE(test::row_shows(*session, PROMPT_ROW, "Select- Quit,Help,Date,New,#:"))
        << session->screen().text();
}

}  // namespace
}  // namespace kv
