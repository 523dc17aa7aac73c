// The salesperson report KVAR12 as a user meets it, printed to a file in a pseudo-terminal on an
// installation made with kvutil: the demo salespersons with their texts, their rates in the
// code range and the totals of their figures; the kind filters and a range past the capacity;
// totals rounded to the control record's decimals; and a page break among one salesperson's
// rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/pty_session.h"

namespace kv {
namespace {

using test::column;
using test::print_to_file;
using test::PtySession;

constexpr const char* COMPANY_NAME = "Harbourside Supply Co.";
constexpr int HEADING_LINES = 6;
constexpr int SALESPERSON_LINES = 3;
constexpr int TOTALS_LINES = 4;
constexpr int PAGE_LINES = 60;  // a page of 66 lines with 6 at its foot

std::unique_ptr<PtySession> start_report(const test::Installation& installation) {
    auto session = installation.start("KVAR0102.EXE", 1, {"KVAR1202.OVR"});
    EXPECT_TRUE(session->wait_for("Select- Quit,Print:")) << session->screen().text();
    return session;
}

std::string two_decimals(double amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}

// The salespersons of the demo data (file 9 of install/demo/company01.src): their numbers and
// the sums of their figures by field name.
struct DemoSalespersons {
    std::vector<int> numbers;
    std::map<std::string, double> sums;
};

DemoSalespersons demo_salespersons() {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/install/demo/company01.src");
    DemoSalespersons demo;
    std::string line;
    bool in_salespersons = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') continue;
        if (word == "file") {
            int file = 0;
            words >> file;
            in_salespersons = file == 9;
        } else if (in_salespersons && word == "record") {
            std::string at;
            int number = 0;
            words >> at >> number;
            demo.numbers.push_back(number);
        } else if (in_salespersons && (word.ends_with("_ptd") || word.ends_with("_ytd"))) {
            double amount = 0;
            words >> amount;
            demo.sums[word] += amount;
        }
    }
    return demo;
}

// Section 2's first line begins with the salesperson's number in five places.
bool is_salesperson_line(const std::string& line) {
    return line.size() > 6 && column(line, 1, 5).find_first_not_of("0123456789") ==
                                  std::string::npos && !column(line, 1, 5).empty();
}

TEST(SalespersonReportE2E, TheDemoSalespersonsWithTheirTextsRatesInRangeAndTotals) {
    test::Installation installation("01", COMPANY_NAME, true);
    auto session = start_report(installation);
    const std::vector<std::string> lines = print_to_file(installation, *session, ";\r", "SP.TXT");
    ASSERT_GT(lines.size(), static_cast<size_t>(HEADING_LINES + TOTALS_LINES));
    EXPECT_EQ(lines[0].substr(0, 25), std::string("01 ") + COMPANY_NAME);
    EXPECT_NE(lines[1].find("SALESPERSON REPORT"), std::string::npos);

    const DemoSalespersons demo = demo_salespersons();
    std::vector<int> printed;
    std::map<int, std::vector<int>> codes;  // by salesperson
    std::map<int, std::string> texts;       // kind, basis and period of each
    int current = 0;
    size_t totals_at = 0;
    for (size_t i = HEADING_LINES; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("=====", 0) == 0) {
            totals_at = i;
            break;
        }
        if (is_salesperson_line(line)) {
            current = std::stoi(column(line, 1, 5));
            printed.push_back(current);
            texts[current] = column(lines[i + 1], 1, 10) + "/" + column(line, 38, 7) + "/" +
                             column(line, 46, 7);
        } else if (column(line, 12, 4) == "Rate") {
            codes[current].push_back(std::stoi(column(line, 17, 3)));
        }
    }
    EXPECT_EQ(printed, demo.numbers);
    EXPECT_EQ(texts[1], "Supervisor/Cash/Current");
    EXPECT_EQ(texts[4], "Regular/Profit/Current");
    EXPECT_EQ(texts[6], "Regular/Sales/Accmltd");
    // Castillo's codes 0 and 255 lie outside the default range 1 to 254.
    EXPECT_EQ(codes[2], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(codes[3], (std::vector<int>{1, 2}));
    EXPECT_EQ(codes[4], (std::vector<int>{1}));
    EXPECT_EQ(codes.count(1), 0u);

    ASSERT_GT(totals_at, 0u);
    ASSERT_GE(lines.size(), totals_at + TOTALS_LINES);
    const std::string& ptd = lines[totals_at + 2];
    const std::string& ytd = lines[totals_at + 3];
    const struct {
        const std::string& line;
        size_t col;
        const char* field;
    } totals[] = {
        {ptd, 16, "receipts_ptd"}, {ptd, 28, "cost_ptd"}, {ptd, 40, "sales_ptd"},
        {ptd, 52, "commission_ptd"}, {ytd, 16, "receipts_ytd"}, {ytd, 28, "cost_ytd"},
        {ytd, 40, "sales_ytd"}, {ytd, 52, "commission_ytd"},
    };
    for (const auto& total : totals)
        EXPECT_EQ(column(total.line, total.col, 11), two_decimals(demo.sums.at(total.field)))
            << total.field;
}

// Salespersons 1, 2 and 4 of a file of 4, regular and supervisor, with costs that the control
// record's setting 1 rounds to whole numbers and sales that setting 2 rounds to one decimal.
constexpr const char* SMALL_COMPANY = R"(
file 1
header
  cost_decimals 0
  amount_decimals 1
  control_set_up 1
file 9
record at 1 SP-ONE
  name "Regular One"
  kind R
  first_rate @R1
  last_rate @R6
  cost_ptd 10.4
  sales_ptd 1.26
record at 2 SP-TWO
  name "Supervisor Two"
  kind S
  cost_ptd 10.4
  sales_ptd 1.26
record at 4 SP-FOUR
  name "Regular Four"
  kind R
file 10
record R1
  salesperson 1
  next @R4
  rate_code 1
  rate 2
record R4
  salesperson 1
  next @R6
  previous @R1
  rate_code 4
  rate 3
record R6
  salesperson 1
  previous @R4
  rate_code 6
  rate 4
)";

class SmallCompanyE2E : public ::testing::Test {
protected:
    SmallCompanyE2E() : installation("") {
        const test::CommandOutcome added = installation.kvutil(
            {"company", "add", "01", COMPANY_NAME, "--capacity", "9=4"});
        EXPECT_EQ(added.status, 0) << added.err;
        installation.load(SMALL_COMPANY);
        session = start_report(installation);
    }

    // The numbers of the salespersons printed.
    static std::vector<int> salespersons(const std::vector<std::string>& lines) {
        std::vector<int> numbers;
        for (size_t i = HEADING_LINES; i < lines.size(); ++i)
            if (is_salesperson_line(lines[i])) numbers.push_back(std::stoi(column(lines[i], 1, 5)));
        return numbers;
    }

    test::Installation installation;
    std::unique_ptr<PtySession> session;
};

TEST_F(SmallCompanyE2E, AToNumberAboveTheCapacityStopsThereAndTotalsAreRoundedAsAdded) {
    // Numbers 1 to 40 of a file of 4, rate codes 3 to 6.
    const std::vector<std::string> lines =
        print_to_file(installation, *session, "1\r40\r\r\r3\r6\r", "ALL.TXT");
    EXPECT_EQ(salespersons(lines), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(session->screen().row(23).find('/'), std::string::npos) << session->screen().text();
    std::vector<std::string> rates;
    for (const std::string& line : lines)
        if (column(line, 12, 4) == "Rate") rates.push_back(column(line, 17, 3));
    EXPECT_EQ(rates, (std::vector<std::string>{"4", "6"}));
    // 10.4 rounds to 10, and 20.4 to 20; 1.26 to 1.3, and 2.56 to 2.6.
    size_t totals_at = 0;
    while (totals_at < lines.size() && lines[totals_at].rfind("=====", 0) != 0) ++totals_at;
    ASSERT_GE(lines.size(), totals_at + TOTALS_LINES);
    const std::string& ptd = lines[totals_at + 2];
    EXPECT_EQ(column(ptd, 28, 11), "20.00") << ptd;
    EXPECT_EQ(column(ptd, 40, 11), "2.60") << ptd;
}

TEST_F(SmallCompanyE2E, TheKindFiltersAndNeitherKindPrintingNothingAtAll) {
    EXPECT_EQ(salespersons(print_to_file(installation, *session, "\r\rY\rN\r;\r", "R.TXT")),
              (std::vector<int>{1, 4}));
    EXPECT_EQ(salespersons(print_to_file(installation, *session, "\r\rN\rY\r;\r", "S.TXT")),
              (std::vector<int>{2}));
    EXPECT_TRUE(print_to_file(installation, *session, "\r\rN\rN\r;\r", "NONE.TXT").empty());
}

TEST(SalespersonReportE2E, EachFigureHeadingEndsWhereItsFiguresEnd) {
    test::Installation installation("01", COMPANY_NAME, true);
    auto session = start_report(installation);
    const std::vector<std::string> lines = print_to_file(installation, *session, ";\r", "H.TXT");
    ASSERT_GT(lines.size(), static_cast<size_t>(HEADING_LINES + SALESPERSON_LINES));
    // Salesperson 2's period figures, all of them filled in the demo.
    const auto second = std::find_if(lines.begin() + HEADING_LINES, lines.end(),
                                     [](const std::string& line) { return column(line, 1, 5) == "2"; });
    ASSERT_NE(second, lines.end()) << testing::PrintToString(lines);
    const std::string& figures = *(second + 1);
    for (const char* text : {"Receipts", "Cost", "Sales", "Commission"})
        EXPECT_TRUE(test::heading_ends_over_figure(lines[HEADING_LINES - 2], text, figures))
            << text << "\n" << lines[HEADING_LINES - 2] << "\n" << figures;
}

TEST(SalespersonReportE2E, APageBreakAmongTheRatesRepeatsTheSalespersonUnderTheHeading) {
    test::Installation installation("");
    const test::CommandOutcome added = installation.kvutil({"company", "add", "01", COMPANY_NAME});
    ASSERT_EQ(added.status, 0) << added.err;
    // One salesperson with more rates than a page holds: codes 1 to 60.
    constexpr int RATES = 60;
    std::string records = "file 9\nrecord at 1 SP-ONE\n  name \"Many Rates\"\n  kind R\n"
                          "  first_rate @R1\n  last_rate @R60\nfile 10\n";
    for (int code = 1; code <= RATES; ++code) {
        records += "record R" + std::to_string(code) + "\n  salesperson 1\n";
        if (code < RATES) records += "  next @R" + std::to_string(code + 1) + "\n";
        if (code > 1) records += "  previous @R" + std::to_string(code - 1) + "\n";
        records += "  rate_code " + std::to_string(code) + "\n  rate 1\n";
    }
    installation.load(records);
    auto session = start_report(installation);
    const std::vector<std::string> lines = print_to_file(installation, *session, ";\r", "P.TXT");

    // Page 1: the heading, the salesperson and as many rates as fit; page 2 the same heading,
    // the salesperson again and the other rates, then the totals.
    const int first_page_rates = PAGE_LINES - HEADING_LINES - SALESPERSON_LINES;
    ASSERT_GE(lines.size(), static_cast<size_t>(PAGE_LINES + HEADING_LINES + SALESPERSON_LINES));
    EXPECT_EQ(column(lines[HEADING_LINES + SALESPERSON_LINES + first_page_rates - 1], 17, 3),
              std::to_string(first_page_rates));
    size_t page_two = 0;
    for (size_t i = 1; i < lines.size() && page_two == 0; ++i)
        if (lines[i].find("Page     2") != std::string::npos) page_two = i;
    ASSERT_GT(page_two, 0u);
    EXPECT_NE(lines[page_two].find("Page     2"), std::string::npos) << lines[page_two];
    EXPECT_EQ(column(lines[page_two + HEADING_LINES], 1, 5), "1");
    EXPECT_EQ(column(lines[page_two + HEADING_LINES], 7, 30), "Many Rates");
    EXPECT_EQ(column(lines[page_two + HEADING_LINES + SALESPERSON_LINES], 17, 3),
              std::to_string(first_page_rates + 1));
}

TEST(SalespersonReportE2E, TheModuleMenusItemTwelveStartsIt) {
    test::Installation installation("01", COMPANY_NAME, true);
    auto session = installation.start("KVAR0002.EXE", 1);
    ASSERT_TRUE(session->wait_for("Back to the Product Menu")) << session->screen().text();
    session->type("12\r");
    EXPECT_TRUE(session->wait_for("Salesperson Report")) << session->screen().text();
    EXPECT_TRUE(session->wait_for("Select- Quit,Print:")) << session->screen().text();
}

}  // namespace
}  // namespace kv
