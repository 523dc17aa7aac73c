// The ship-to list and labels KVAR10 printed to a file, in a pseudo-terminal on a throw-away
// installation made with kvutil: the list grouped by customer within a range of ship-to numbers,
// labels with the customer's own address first, and a page break inside one customer's ship-tos.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/report_format_file.h"
#include "tests/support/installation.h"
#include "tests/support/maintenance_session.h"

namespace kv {
namespace {

using test::chain_source;
using test::column;
using test::Company;
using test::PtySession;

// These values are the format numbers that print() passes on as its last argument, and LIST is
// also matched against ReportFormat::number in the page-break test.
enum : int { LIST = 1, LABELS = 2 };
constexpr int HEADING_LINES = 5, CUSTOMER_LINES = 2, SHIP_TO_LINES = 2, LABEL_LINES = 6;
constexpr size_t NUMBER_COL = 1, SHIP_TO_COL = 10, NAME_COL = 14;
// Labels start 27 columns apart and are read 26 wide, so the three places cover columns 1-26,
// 28-53 and 55-80 without overlapping.
constexpr size_t ACROSS[] = {1, 28, 55};

// S00100 without ship-tos, S00200 with ship-tos 1, 4 and 9, S00300 with 2 and 3.
std::string customers() {
    // Each chain comes in two halves that must both be placed: ends goes inside the owning
    // customer's record, ship_tos after "file 15". The tag also appears in the names the tests
    // expect, such as "S200 Dock 4".
    const test::ChainSource beacon = chain_source("S200", {1, 4, 9});
    const test::ChainSource cove = chain_source("S300", {2, 3});
    return R"(file 1
record C-S100
  customer_number S00100
  name "Anchor Point Marina"
record C-S200
  customer_number S00200
  name "Beacon Boatyard"
  address_1 "2 Beacon Street"
)" + beacon.ends + R"(record C-S300
  customer_number S00300
  name "Cove Fisheries"
)" + cove.ends + "file 15\n" + beacon.ship_tos + cove.ship_tos;
}

// Group 4's keys: Return over the order, the customer range, and Return to the ship-to range.
const std::string BEACON_ONLY = "\rS00200\rS00200\r;\r";
// The nine Returns pass every earlier answer unchanged, so their number has to match the prompts
// ahead of the range: 3 and 5 give nine Returns, then "3", Return, "5", Return.
std::string ship_to_range(int from, int to) {
    return std::string(9, '\r') + std::to_string(from) + "\r" + std::to_string(to) + "\r";
}

class ShipToListE2E : public ::testing::Test {
protected:
    ShipToListE2E() : company(customers().c_str()) {}

    // Kept out of the constructor so that a test can change the installation's files first. It
    // must run before print(), which dereferences session.
    void start() {
        session = company.installation.start("KVAR0102.EXE", 1, {"KVAR1002.OVR"});
        ASSERT_TRUE(session->wait_for("Select- Quit,Print:")) << session->screen().text();
    }
    // The counter gives each run its own file, SHIPTO1.TXT and then SHIPTO2.TXT, so a second print
    // in one test is not read from the first one's output.
    std::vector<std::string> print(int format, const std::string& dialogue) {
        return test::print_to_file(company.installation, *session, dialogue,
                                   "SHIPTO" + std::to_string(++runs) + ".TXT", format);
    }

    // Declared before session, so the session is destroyed first, while its installation still
    // exists.
    Company company;
    std::unique_ptr<PtySession> session;
    int runs = 0;
};

TEST_F(ShipToListE2E, TheListPrintsEachCustomersHeadingOnceAndItsShipTosInTheRangeInChainOrder) {
    start();
    // Every ship-to: the customers without ship-tos print nothing.
    std::vector<std::string> lines = print(LIST, ";\r");
    size_t at = HEADING_LINES;
    const struct {
        const char* customer;
        std::vector<const char*> ship_tos;
    } all[] = {{"S00200", {"1", "4", "9"}}, {"S00300", {"2", "3"}}};
    // S00200's number is at index 6 and its ship-tos at 7, 9 and 11; S00300's number is at 14 and
    // its ship-tos at 15 and 17. The walk ends at 19, and from there on the lines must be blank.
    for (const auto& customer : all) {
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(column(lines[at + 1], NUMBER_COL, 6), customer.customer);
        at += CUSTOMER_LINES;
        for (const char* number : customer.ship_tos) {
            EXPECT_EQ(column(lines[at], SHIP_TO_COL, 3), number) << customer.customer;
            at += SHIP_TO_LINES;
        }
    }
    for (; at < lines.size(); ++at) EXPECT_EQ(column(lines[at], 1, 80), "") << at;

    // Ship-tos 3 to 5: one line for S00200 (its 4) and one for S00300 (its 3).
    lines = print(LIST, ship_to_range(3, 5));
    ASSERT_GT(lines.size(), 12u);
    // One ship-to each makes a customer four lines long: S00200 takes indexes 5 to 8 and S00300
    // takes 9 to 12, with the number on the second line and the ship-to on the third.
    EXPECT_EQ(column(lines[6], NUMBER_COL, 6), "S00200");
    EXPECT_EQ(column(lines[7], NAME_COL, 30), "S200 Dock 4");
    EXPECT_EQ(column(lines[10], NUMBER_COL, 6), "S00300");
    EXPECT_EQ(column(lines[11], NAME_COL, 30), "S300 Dock 3");
    EXPECT_EQ(column(lines[13], 1, 80), "");
}

TEST_F(ShipToListE2E, LabelsFromZeroPrintTheCustomersOwnAddressFirstAsOftenAsTheOthers) {
    start();
    const std::vector<std::string> lines = print(LABELS, BEACON_ONLY + "2\r");
    // Two labels an address, three across: own, own, 1 / 1, 4, 4 / 9, 9.
    const std::vector<std::vector<std::string>> rows = {
        {"Beacon Boatyard", "Beacon Boatyard", "S200 Dock 1"},
        {"S200 Dock 1", "S200 Dock 4", "S200 Dock 4"},
        {"S200 Dock 9", "S200 Dock 9", ""}};
    ASSERT_GE(lines.size(), rows.size() * LABEL_LINES);
    for (size_t row = 0; row < rows.size(); ++row)
        for (size_t place = 0; place < 3; ++place)
            EXPECT_EQ(column(lines[row * LABEL_LINES], ACROSS[place], 26), rows[row][place])
                << "row " << row << " place " << place;
    EXPECT_EQ(column(lines[1], ACROSS[0], 25), "2 Beacon Street") << "the customer's address";
}

TEST_F(ShipToListE2E, ALabelFormatShowsTheLabelGroupsAndBackingOutOfTheSelectionsBlanksThem) {
    start();
    test::choose(*session, "p");
    ASSERT_TRUE(test::row_shows(*session, 6, "2  Labels 3 Across")) << session->screen().text();
    session->type("2\r");
    ASSERT_TRUE(test::at_field(*session, 5, 49)) << session->screen().text();
    EXPECT_TRUE(test::row_shows(*session, 19, "Labels Per Address")) << session->screen().text();
    EXPECT_TRUE(test::row_shows(*session, 20, "own address first"));
    session->type("\t");
    ASSERT_TRUE(test::at_field(*session, 16, 17)) << session->screen().text();
    // Both rows are tested in one condition, so they have to be blank on the same screen, and the
    // check is repeated because the screen is redrawn while the test runs.
    EXPECT_TRUE(test::settle(*session, [&] {
        return session->screen().row(19).find("Labels") == std::string::npos &&
               session->screen().row(20).find("own address") == std::string::npos;
    })) << session->screen().text();
}

TEST_F(ShipToListE2E, APageBreakInsideACustomerRepeatsOnlyThePageHeading) {
    // 12 lines a page: the heading, the customer and two ship-tos fill 11.
    std::vector<ReportFormat> formats;
    ASSERT_EQ(read_report_format_file(company.installation.files() + "KVAR00PL.DAT", &formats), 0);
    for (ReportFormat& format : formats) {
        // Program and number must both match; the other formats are written back unchanged with
        // the altered one.
        if (format.program != 10 || format.number != LIST) continue;
        format.page_length = 12;
        format.bottom_lines = 0;
    }
    // Written before start(), so the program comes up with the short page already in place.
    ASSERT_EQ(write_report_format_file(company.installation.user() + "KVAR01PL.DAT", formats), 0);
    start();
    const std::vector<std::string> lines = print(LIST, BEACON_ONLY);
    ASSERT_GE(lines.size(), 12u + HEADING_LINES + SHIP_TO_LINES);
    // The first page uses 5 + 2 + 2 * 2 = 11 of its 12 lines, and ship-to 9 needs two. It
    // therefore moves to page 2, which starts at index 12, and stands at 17, directly under the
    // page heading.
    EXPECT_EQ(column(lines[HEADING_LINES + 1], NUMBER_COL, 6), "S00200");
    EXPECT_EQ(column(lines[12], 71, 10), "Page     2");
    EXPECT_EQ(column(lines[12 + HEADING_LINES], SHIP_TO_COL, 3), "9");
    // Counting over both pages shows that the customer's heading is not repeated anywhere, not
    // just missing from the top of page 2.
    int headings = 0;
    for (const std::string& line : lines) headings += column(line, NUMBER_COL, 6) == "S00200";
    EXPECT_EQ(headings, 1);
}

}  // namespace
}  // namespace kv
