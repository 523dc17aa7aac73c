// Ship-to master maintenance (KVAR02) as users meet it, in pseudo-terminals on a throw-away
// installation made with kvutil: adding ship-tos into a customer's chain in number order with the
// customer's defaults, the refusals of a used number and of repeated codes, renumbering, the
// rolling page, deleting a line and all, and two consoles on the same customers. The chains on
// disk are read back with kvutil export and check.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/keys.h"
#include "tests/support/maintenance_session.h"

namespace kv {
namespace {

using test::at_field;
using test::chain_source;
using test::ChainSource;
using test::choose;
using test::Company;
using test::MENU_SURE_OFF;
using test::message;
using test::MESSAGE_ROW;
using test::PROMPT_ROW;
using test::PtySession;
using test::Record;
using test::row_shows;
using test::SURE_COL;

const std::string TAB = "\t";
namespace k = test::keys;

// Where the form takes its keys (row, column).
constexpr int KEY_ROW = 2, KEY_COL = 14;
constexpr int LINE_ROW = 6, LINE_COL = 55;
constexpr int NUMBER_ROW = 8, NUMBER_COL = 55;
constexpr int CODES_ROW = 15, CODE_COLS[] = {55, 59, 63, 67};
constexpr int FIRST_LIST_ROW = 7, LIST_LINES = 14;
constexpr int CUSTOMER_NUMBER_ROW = 3;  // of KVAR01's form

std::vector<int> numbers_from(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

// Tax codes 2 to 7; customers A100 without ship-tos (codes 2 and 7, ship via UPS, freight zone
// 3), B200 with ship-tos 2, 5, 9, C300 with ship-tos 1 to 20 and D400 with ship-to 4 alone.
std::string customers() {
    const ChainSource beacon = chain_source("B200", {2, 5, 9});
    const ChainSource cove = chain_source("C300", numbers_from(1, 20));
    const ChainSource dune = chain_source("D400", {4});
    std::string source = "file 12\n";
    for (int code = 2; code <= 7; ++code)
        source += "record at " + std::to_string(code) + " TAX-" + std::to_string(code) +
                  "\n  description \"Tax " + std::to_string(code) + "\"\n";
    source += R"(file 1
record C-A100
  customer_number A100
  name "Anchor Point Marina"
  tax_code_1 2
  tax_code_2 7
  ship_via UPS
  freight_zone 3
record C-B200
  customer_number B200
  name "Beacon Boatyard"
)" + beacon.ends + R"(record C-C300
  customer_number C300
  name "Cove Fisheries"
)" + cove.ends + R"(record C-D400
  customer_number D400
  name "Dune Sailing Club"
)" + dune.ends + "file 15\n" + beacon.ship_tos + cove.ship_tos + dune.ship_tos;
    return source;
}

// The ship-to numbers of a customer's chain on disk, after checking every link of it: the
// customer's first and last, each ship-to's owner and both its neighbours.
std::vector<int> chain_on_disk(const Company& company, const std::string& customer) {
    const Record owner = company.customers().at(customer);
    std::map<std::string, Record> ship_tos;
    for (const Record& record : company.records(15)) ship_tos[record.at("#")] = record;
    std::vector<int> numbers;
    std::string previous = "0";
    std::set<std::string> seen;
    for (std::string at = owner.at("first_ship_to"); at != "0" && seen.insert(at).second;) {
        const Record& ship_to = ship_tos.at(at);
        EXPECT_EQ(ship_to.at("customer"), owner.at("#")) << "owner of record " << at;
        EXPECT_EQ(ship_to.at("previous"), previous) << "previous of record " << at;
        numbers.push_back(std::stoi(ship_to.at("ship_to_number")));
        previous = at;
        at = ship_to.at("next");
    }
    EXPECT_EQ(owner.at("last_ship_to"), previous) << "last ship-to of " << customer;
    return numbers;
}

// The ship-to numbers the list lines show, 0 for an empty line.
std::vector<int> list_shown(PtySession& session) {
    std::vector<int> lines;
    for (int row = FIRST_LIST_ROW; row < FIRST_LIST_ROW + LIST_LINES; ++row) {
        const std::string text = session.screen().row(row);
        const std::string number = text.size() > 4 ? text.substr(3, 4) : "";
        lines.push_back(number.find_first_not_of(' ') == std::string::npos ? 0
                                                                            : std::stoi(number));
    }
    return lines;
}

std::vector<int> page_of(std::vector<int> numbers) {
    numbers.resize(LIST_LINES, 0);
    return numbers;
}

bool list_settles_to(PtySession& session, const std::vector<int>& expected) {
    return test::settle(session, [&] { return list_shown(session) == expected; });
}

class ShipToMasterE2E : public ::testing::Test {
protected:
    ShipToMasterE2E() : company(customers().c_str()) {}

    // KVAR02 on `terminal`, in `action` with `customer` chosen.
    std::unique_ptr<PtySession> at_customer(const std::string& action, const std::string& customer,
                                            int terminal = 1) {
        auto session = company.start(terminal, 2);
        choose(*session, action);
        EXPECT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
        session->type(customer + "\r");
        return session;
    }
    // Backs out of the customer and the action, so that nothing stays locked.
    static void leave(PtySession& session) {
        session.type(TAB);
        ASSERT_TRUE(at_field(session, KEY_ROW, KEY_COL)) << session.screen().text();
        session.type(TAB);
        ASSERT_TRUE(row_shows(session, PROMPT_ROW, "Select- Quit,"));
    }

    Company company;
};

// Groups 8, 13 and 14 left as they are: Return on the name, ";" to end each group.
const std::string KEPT_GROUPS = "\r;\r;\r;\r";

// A new ship-to's number and name, each group then ended with ";" and Y to the question.
std::string new_ship_to(int number) {
    return std::to_string(number) + "\rDock " + std::to_string(number) + "\r;\r;\r;\rY\r";
}

TEST_F(ShipToMasterE2E, AddedShipTosGoIntoTheChainInNumberOrderWithTheCustomersDefaults) {
    auto session = at_customer("A", "A100");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << session->screen().text();
    // The customer's codes are the new ship-to's.
    EXPECT_NE(session->screen().row(CODES_ROW).find("2   7   0   0"), std::string::npos)
        << session->screen().text();
    for (int number : {5, 2, 9}) {
        session->type(new_ship_to(number));
        ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << session->screen().text();
    }
    EXPECT_TRUE(list_settles_to(*session, page_of({2, 5, 9}))) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, FIRST_LIST_ROW + 1, "Dock 5"));

    // A number in use: message 129, and the number is asked again.
    session->type("5\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(129))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    leave(*session);

    EXPECT_EQ(chain_on_disk(company, "A100"), (std::vector<int>{2, 5, 9}));
    for (const Record& ship_to : company.records(15)) {
        if (ship_to.at("name") != "Dock 5") continue;
        EXPECT_EQ(ship_to.at("tax_code_1"), "2");
        EXPECT_EQ(ship_to.at("tax_code_2"), "7");
        EXPECT_EQ(ship_to.at("ship_via"), "UPS");
        EXPECT_EQ(ship_to.at("freight_zone"), "3");
    }
    EXPECT_TRUE(company.consistent());
}

TEST_F(ShipToMasterE2E, RepeatedCodesPutTheCursorOnTheLaterCodeOfTheFirstPair) {
    auto session = at_customer("A", "A100");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    const struct {
        const char* codes;
        int cursor;  // the code the cursor comes back to
    } cases[] = {{"4\r0\r0\r4\r", 4}, {"3\r5\r3\r5\r", 3}};
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        session->type(std::to_string(number++) + "\rDock\r;\r" + c.codes);
        EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(74))) << session->screen().text();
        EXPECT_TRUE(at_field(*session, CODES_ROW, CODE_COLS[c.cursor - 1]))
            << session->screen().text();
        // 0 for every later code passes the check.
        for (int code = c.cursor; code <= 4; ++code) session->type("0\r");
        session->type(";\rY\r");
        ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << session->screen().text();
    }
    leave(*session);
    const std::vector<Record> ship_tos = company.records(15);
    ASSERT_GE(ship_tos.size(), 2u);
    const Record& first = ship_tos[ship_tos.size() - 2];
    EXPECT_EQ(first.at("tax_code_1") + first.at("tax_code_4"), "40");
    const Record& second = ship_tos.back();
    EXPECT_EQ(second.at("tax_code_1") + second.at("tax_code_2") + second.at("tax_code_3"), "350");
}

TEST_F(ShipToMasterE2E, ANewNumberMovesTheShipToToItsPlaceAndTheCustomersEndsFollow) {
    auto session = at_customer("C", "B200");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    ASSERT_TRUE(list_settles_to(*session, page_of({2, 5, 9})));
    // 5 becomes 7, then 1 (the first), then 12 (the last); each time the page starts at it.
    const struct {
        int line;
        int number;
        std::vector<int> page;
    } moves[] = {{2, 7, {7, 9}}, {1, 1, {1, 2, 9}}, {1, 12, {12}}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.number);
        session->type(std::to_string(move.line) + "\r");
        ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << session->screen().text();
        session->type(std::to_string(move.number) + "\r" + KEPT_GROUPS + "Y\r");
        ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
        EXPECT_TRUE(list_settles_to(*session, page_of(move.page))) << session->screen().text();
    }
    leave(*session);
    EXPECT_EQ(chain_on_disk(company, "B200"), (std::vector<int>{2, 9, 12}));

    // A customer with a single ship-to renumbers it freely.
    session->type("C\r");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL));
    session->type("D400\r1\r200\r" + KEPT_GROUPS + "Y\r");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    leave(*session);
    EXPECT_EQ(chain_on_disk(company, "D400"), (std::vector<int>{200}));
    EXPECT_TRUE(company.consistent());
}

// Types a line number and waits for message 62 to be shown once more.
bool refused(PtySession& session, const std::string& line) {
    const int before = session.times_written(message(62));
    session.type(line + "\r");
    return test::settle(session, [&] { return session.times_written(message(62)) > before; });
}

TEST_F(ShipToMasterE2E, RollingShowsTheNextPageThenTheFirstAgainAndBadLinesGiveMessage62) {
    auto session = at_customer("V", "C300");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    EXPECT_TRUE(list_settles_to(*session, page_of(numbers_from(1, 14))));
    EXPECT_TRUE(refused(*session, "0"));
    EXPECT_TRUE(refused(*session, "15"));
    session->type("R\r");
    EXPECT_TRUE(list_settles_to(*session, page_of(numbers_from(15, 20))))
        << session->screen().text();
    // Line 7 of this page is past the last ship-to.
    EXPECT_TRUE(refused(*session, "7"));
    session->type("R\r");
    EXPECT_TRUE(list_settles_to(*session, page_of(numbers_from(1, 14))))
        << session->screen().text();
    // A valid line shows its ship-to.
    session->type("3\r");
    // Its address stands one blank right of the widest label, "Address".
    EXPECT_TRUE(session->wait_for("| Name    C300 Dock 3")) << session->screen().text();
    EXPECT_TRUE(at_field(*session, LINE_ROW, LINE_COL));
    // F1 explains the line number; any key closes the help.
    session->type(k::f1);
    EXPECT_TRUE(session->wait_for("The line of the list to work on, 1 to 14."))
        << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(at_field(*session, LINE_ROW, LINE_COL));
}

TEST_F(ShipToMasterE2E, ACustomerPickedFromTheLookUpListShowsItsShipTos) {
    auto session = company.start(1, 2);
    choose(*session, "V");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL));
    session->type(k::f6);
    ASSERT_TRUE(session->wait_for("B200  |Beacon Boatyard")) << session->screen().text();
    session->type(k::down + "\r\r");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, 3, "Beacon Boatyard"));
    EXPECT_TRUE(list_settles_to(*session, page_of({2, 5, 9}))) << session->screen().text();
}

TEST_F(ShipToMasterE2E, ChangeAndDeleteOnACustomerWithoutShipTosGiveMessage130) {
    for (const char* action : {"C", "D"}) {
        auto session = at_customer(action, "A100");
        EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(130))) << action;
        EXPECT_TRUE(at_field(*session, KEY_ROW, KEY_COL));
    }
}

TEST_F(ShipToMasterE2E, DeletingALineClosesTheGapAndDeleteAllAlwaysAsks) {
    auto session = at_customer("D", "C300");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type("3\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL));
    std::vector<int> closed = numbers_from(1, 15);
    closed.erase(closed.begin() + 2);
    EXPECT_TRUE(list_settles_to(*session, closed)) << session->screen().text();
    leave(*session);

    // Sure mode off: "A" still asks; N keeps everything, Y deletes every ship-to.
    choose(*session, "T");
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, MENU_SURE_OFF));
    choose(*session, "D");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL));
    session->type("C300\rA\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, PROMPT_ROW, "ARE YOU SURE"));
    session->type("N\r");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL));
    session->type("A\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL));
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type(TAB);

    const Record cove = company.customers().at("C300");
    EXPECT_EQ(cove.at("first_ship_to"), "0");
    EXPECT_EQ(cove.at("last_ship_to"), "0");
    for (const Record& ship_to : company.records(15))
        EXPECT_NE(ship_to.at("customer"), cove.at("#")) << ship_to.at("name");
    EXPECT_EQ(chain_on_disk(company, "B200"), (std::vector<int>{2, 5, 9}));
    EXPECT_TRUE(company.consistent());
}

TEST_F(ShipToMasterE2E, TheCustomerLockGuardsItsChainAgainstOtherConsoles) {
    auto first = at_customer("A", "A100", 1);
    ASSERT_TRUE(at_field(*first, NUMBER_ROW, NUMBER_COL)) << first->screen().text();

    // Another console cannot take the customer in KVAR02, nor delete it in KVAR01.
    auto second = at_customer("A", "A100", 2);
    EXPECT_TRUE(row_shows(*second, MESSAGE_ROW, message(6))) << second->screen().text();
    EXPECT_TRUE(at_field(*second, KEY_ROW, KEY_COL));
    auto customers = company.start(3, 1);
    choose(*customers, "D");
    ASSERT_TRUE(at_field(*customers, CUSTOMER_NUMBER_ROW, KEY_COL));
    customers->type("A100\r");
    EXPECT_TRUE(row_shows(*customers, MESSAGE_ROW, message(6))) << customers->screen().text();

    // Both add ship-tos at once, each to its own customer, then each to the other's.
    second->type("B200\r");
    ASSERT_TRUE(at_field(*second, NUMBER_ROW, NUMBER_COL)) << second->screen().text();
    for (int number : {7, 3}) {
        first->type(new_ship_to(number));
        second->type(new_ship_to(number));
        ASSERT_TRUE(at_field(*first, NUMBER_ROW, NUMBER_COL)) << first->screen().text();
        ASSERT_TRUE(at_field(*second, NUMBER_ROW, NUMBER_COL)) << second->screen().text();
    }
    leave(*first);
    leave(*second);
    first->type("A\r");
    second->type("A\r");
    ASSERT_TRUE(at_field(*first, KEY_ROW, KEY_COL));
    ASSERT_TRUE(at_field(*second, KEY_ROW, KEY_COL));
    first->type("B200\r");
    second->type("A100\r");
    first->type(new_ship_to(8));
    second->type(new_ship_to(4));
    ASSERT_TRUE(at_field(*first, NUMBER_ROW, NUMBER_COL)) << first->screen().text();
    ASSERT_TRUE(at_field(*second, NUMBER_ROW, NUMBER_COL)) << second->screen().text();
    leave(*first);
    leave(*second);

    EXPECT_EQ(chain_on_disk(company, "A100"), (std::vector<int>{3, 4, 7}));
    EXPECT_EQ(chain_on_disk(company, "B200"), (std::vector<int>{2, 3, 5, 7, 8, 9}));
    EXPECT_TRUE(company.consistent());
}

}  // namespace
}  // namespace kv
