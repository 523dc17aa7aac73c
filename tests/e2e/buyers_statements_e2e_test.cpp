// Buyer's department master KVAR07 and statement message maintenance KVAR08 as users meet them,
// in pseudo-terminals on a throw-away installation made with kvutil: the customer a department
// belongs to, stepping through the departments, the aging periods beside the message number,
// messages created on first use, and two consoles on one record. What lands in the files is read
// back with kvutil (dump, check).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/installation.h"
#include "tests/support/keys.h"
#include "tests/support/maintenance_session.h"
#include "tests/support/pty_session.h"

namespace kv {
namespace {

using test::at_field;
using test::choose;
using test::PtySession;
using test::row_shows;

const std::string TAB = "\t";
namespace k = test::keys;
constexpr int PROMPT_ROW = 22, MESSAGE_ROW = 23, SURE_COL = 73;
// Where KVAR07 takes its keys.
constexpr int DEPARTMENT_ROW = 3, CUSTOMER_ROW = 6, FIELD_COL = 20, DESCRIPTION_ROW = 13;
// Where KVAR08 takes its keys.
constexpr int MESSAGE_NUMBER_ROW = 3, MESSAGE_NUMBER_COL = 17, FIRST_LINE_ROW = 13,
              LINE_COL = 10;

using test::message;

// Customers A100 and B200; buyer's departments 1 (A100), 2 (C999, no such customer) and 4
// (B200) in a file of 8; aging limits 30, 60, 90, 120 and statement message 2.
constexpr const char* RECORDS = R"(
file 1
record C-ANCHOR
  customer_number A100
  name "Anchor Marine"
record C-BEACON
  customer_number B200
  name "Beacon Chandlery"
file 13
record at 1
  customer_number A100
  description "Purchasing"
record at 2
  customer_number C999
  description "Closed account"
record at 4
  customer_number B200
  description "Fleet office"
file 6
header
  aging_limit_1 30
  aging_limit_2 60
  aging_limit_3 90
  aging_limit_4 120
file 18
record at 2
  line_1 "Part of your balance is overdue."
)";

class Company {
public:
    Company() : installation("") {
        const test::CommandOutcome added = installation.kvutil(
            {"company", "add", "01", "Harbourside Supply Co.", "--capacity", "13=8"});
        EXPECT_EQ(added.status, 0) << added.err;
        installation.load(RECORDS);
    }


    // Data file `file` of company 01 in kvutil's source form.
    std::string dump(int file) const { return installation.dump(file); }

    bool consistent() const {
        const test::CommandOutcome checked = installation.kvutil({"check", "01"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        return checked.status == 0;
    }

    // Program `number` of the second program file on `terminal`, at its action menu.
    std::unique_ptr<PtySession> start(int number, int terminal) const {
        auto session = installation.start_program(number, terminal);
        EXPECT_TRUE(session->wait_for("Select- Quit,")) << session->screen().text();
        return session;
    }

    test::Installation installation;
};

// --- KVAR07 --------------------------------------------------------------------------------------

TEST(BuyersDepartmentsE2E, AddWantsAFreeNumberAndAnExistingCustomerAndHoldsTheSlotThroughAnN) {
    Company company;
    auto session = company.start(7, 1);
    EXPECT_TRUE(row_shows(*session, DEPARTMENT_ROW, "(1-8)")) << session->screen().text();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, FIELD_COL));
    session->type("4\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(129))) << session->screen().text();
    session->type("9\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    session->type("3\r");
    ASSERT_TRUE(at_field(*session, CUSTOMER_ROW, FIELD_COL)) << session->screen().text();

    // A customer number no customer has: message 99, and the user stays on the number.
    session->type("Z900\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(99))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, CUSTOMER_ROW, FIELD_COL));
    // F6 lists the customers by number with their names; the second is picked.
    session->type(k::f6);
    ASSERT_TRUE(session->wait_for("B200  |Beacon Chandlery")) << session->screen().text();
    session->type(k::down + "\r\r");
    ASSERT_TRUE(at_field(*session, DESCRIPTION_ROW, FIELD_COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, 7, "Beacon Chandlery"));
    session->type("Receiving dock\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();

    // N goes back to the customer number with the new slot still held against other consoles.
    session->type("N\r");
    ASSERT_TRUE(at_field(*session, CUSTOMER_ROW, FIELD_COL)) << session->screen().text();
    auto other = company.start(7, 2);
    choose(*other, "a");
    ASSERT_TRUE(at_field(*other, DEPARTMENT_ROW, FIELD_COL));
    other->type("3\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << other->screen().text();

    session->type("\r\r\r\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, FIELD_COL));
    other->type("3\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(129))) << other->screen().text();

    const std::string departments = company.dump(13);
    EXPECT_NE(departments.find("record at 3\n  customer_number B200\n  description "
                               "\"Receiving dock\""),
              std::string::npos)
        << departments;
    EXPECT_NE(departments.find("4 of 8 records in use"), std::string::npos) << departments;
    EXPECT_TRUE(company.consistent());
}

TEST(BuyersDepartmentsE2E, EmptyNumbersStepInNumberOrderAndAMissingCustomerIsSaidSo) {
    Company company;
    auto session = company.start(7, 1);
    choose(*session, "c");
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, FIELD_COL));
    struct Step {
        const char* number;
        const char* customer;
        const char* shown;
    };
    for (const Step& step : {Step{"1", "A100", "Anchor Marine"},
                             Step{"2", "C999", "** Customer Does Not Exist **"},
                             Step{"4", "B200", "Beacon Chandlery"}}) {
        session->type("\r");
        ASSERT_TRUE(row_shows(*session, 7, step.shown)) << session->screen().text();
        EXPECT_NE(session->screen().row(DEPARTMENT_ROW).find(step.number), std::string::npos);
        EXPECT_NE(session->screen().row(CUSTOMER_ROW).find(step.customer), std::string::npos);
        // Change holds the department at its customer number; backing out gives it up.
        ASSERT_TRUE(at_field(*session, CUSTOMER_ROW, FIELD_COL)) << session->screen().text();
        session->type(TAB);
        ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, FIELD_COL));
    }
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(5))) << session->screen().text();
    session->type("3\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(104))) << session->screen().text();

    // In Change a customer number no customer has gives message 33.
    session->type("2\r");
    ASSERT_TRUE(at_field(*session, CUSTOMER_ROW, FIELD_COL));
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(33))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, CUSTOMER_ROW, FIELD_COL));

    // View shows the same without holding anything.
    session->type(TAB + TAB);
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, FIELD_COL));
    session->type("2\r");
    EXPECT_TRUE(row_shows(*session, 7, "** Customer Does Not Exist **")) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, DESCRIPTION_ROW, "Closed account"));
    // Stepping on past the last department blanks what was shown.
    session->type("\r");
    ASSERT_TRUE(row_shows(*session, 7, "Beacon Chandlery")) << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(5))) << session->screen().text();
    EXPECT_EQ(session->screen().row(7).find("Beacon"), std::string::npos);
    EXPECT_EQ(session->screen().row(DESCRIPTION_ROW).find("Fleet"), std::string::npos);
}

TEST(BuyersDepartmentsE2E, ADepartmentIsHeldFromItsNumberToItsWriteAnNAnswerIncluded) {
    Company company;
    auto changing = company.start(7, 1);
    auto other = company.start(7, 2);
    choose(*changing, "c");
    ASSERT_TRUE(at_field(*changing, DEPARTMENT_ROW, FIELD_COL));
    changing->type("1\r\rBuying office\r;\r");
    ASSERT_TRUE(at_field(*changing, PROMPT_ROW, SURE_COL)) << changing->screen().text();
    changing->type("N\r");
    ASSERT_TRUE(at_field(*changing, CUSTOMER_ROW, FIELD_COL)) << changing->screen().text();

    // After the N the department is still held: the other console cannot take it.
    for (const char* action : {"c", "d"}) {
        choose(*other, action);
        ASSERT_TRUE(at_field(*other, DEPARTMENT_ROW, FIELD_COL));
        other->type("1\r");
        EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << other->screen().text();
        other->type(TAB);
    }

    changing->type("\r");
    ASSERT_TRUE(at_field(*changing, DESCRIPTION_ROW, FIELD_COL)) << changing->screen().text();
    changing->type("\r\r\r");  // the description kept, then buyer and telephone
    ASSERT_TRUE(at_field(*changing, PROMPT_ROW, SURE_COL)) << changing->screen().text();
    changing->type("Y\r");
    ASSERT_TRUE(at_field(*changing, DEPARTMENT_ROW, FIELD_COL));
    EXPECT_NE(company.dump(13).find("description \"Buying office\""), std::string::npos);

    // Written, it is free again: the other console deletes it.
    choose(*other, "d");
    ASSERT_TRUE(at_field(*other, DEPARTMENT_ROW, FIELD_COL));
    other->type("1\r");
    ASSERT_TRUE(at_field(*other, PROMPT_ROW, SURE_COL)) << other->screen().text();
    other->type("Y\r");
    ASSERT_TRUE(at_field(*other, DEPARTMENT_ROW, FIELD_COL));
    EXPECT_EQ(company.dump(13).find("record at 1\n"), std::string::npos);
    EXPECT_TRUE(company.consistent());
}

// --- KVAR08 --------------------------------------------------------------------------------------

TEST(StatementMessagesE2E, PeriodsFromTheAgingLimitsAndMessagesMadeOnFirstUse) {
    Company company;
    auto session = company.start(8, 1);
    EXPECT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,Change:")) << session->screen().text();
    choose(*session, "c");
    ASSERT_TRUE(at_field(*session, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    const auto& screen = session->screen();
    EXPECT_NE(screen.row(6).find("Under       30 days"), std::string::npos) << screen.text();
    EXPECT_NE(screen.row(7).find("30 to    59 days"), std::string::npos) << screen.text();
    EXPECT_NE(screen.row(8).find("60 to    89 days"), std::string::npos) << screen.text();
    EXPECT_NE(screen.row(9).find("90 to   119 days"), std::string::npos) << screen.text();
    EXPECT_NE(screen.row(10).find("120 days and over"), std::string::npos) << screen.text();

    // Message 5 was never written: it is made empty as soon as it is asked for, and backing
    // out of its lines leaves it so.
    EXPECT_EQ(company.dump(18).find("record at 5"), std::string::npos);
    session->type("5\r");
    ASSERT_TRUE(at_field(*session, FIRST_LINE_ROW, LINE_COL)) << screen.text();
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    const std::string created = company.dump(18);
    EXPECT_NE(created.find("record at 2\n  line_1 \"Part of your balance is overdue.\"\n"
                           "record at 5\n"),
              std::string::npos)
        << created;
    EXPECT_NE(created.find("2 of 6 records in use"), std::string::npos) << created;
    EXPECT_TRUE(company.consistent());

    // Message 2 shows its line; the question is asked even with nothing changed.
    session->type("2\r");
    ASSERT_TRUE(row_shows(*session, FIRST_LINE_ROW, "Part of your balance is overdue."));
    session->type("Please pay the overdue part now.\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << screen.text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    EXPECT_EQ(screen.row(FIRST_LINE_ROW).find("Please"), std::string::npos);
    const std::string messages = company.dump(18);
    EXPECT_NE(messages.find("record at 2\n  line_1 \"Please pay the overdue part now.\""),
              std::string::npos)
        << messages;
}

TEST(StatementMessagesE2E, AMessageIsHeldFromItsNumberToItsWriteAnNAnswerIncluded) {
    Company company;
    auto editing = company.start(8, 1);
    auto other = company.start(8, 2);
    choose(*editing, "c");
    ASSERT_TRUE(at_field(*editing, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    editing->type("2\rFirst try\r;\r");
    ASSERT_TRUE(at_field(*editing, PROMPT_ROW, SURE_COL)) << editing->screen().text();
    editing->type("N\r");
    ASSERT_TRUE(at_field(*editing, FIRST_LINE_ROW, LINE_COL)) << editing->screen().text();

    choose(*other, "c");
    ASSERT_TRUE(at_field(*other, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    other->type("2\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << other->screen().text();
    ASSERT_TRUE(at_field(*other, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));

    editing->type("Second try\r;\r");
    ASSERT_TRUE(at_field(*editing, PROMPT_ROW, SURE_COL));
    editing->type("Y\r");
    ASSERT_TRUE(at_field(*editing, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    other->type("2\r");
    EXPECT_TRUE(row_shows(*other, FIRST_LINE_ROW, "Second try")) << other->screen().text();
    other->type(TAB);
    ASSERT_TRUE(at_field(*other, MESSAGE_NUMBER_ROW, MESSAGE_NUMBER_COL));
    EXPECT_NE(company.dump(18).find("line_1 \"Second try"), std::string::npos);
}

// --- KVAR15 and KVAR16 ----------------------------------------------------------------------------

std::vector<std::string> print_to_file(const Company& company, PtySession& session,
                                       const std::string& dialogue, const std::string& name) {
    return test::print_to_file(company.installation, session, dialogue, name);
}

constexpr int HEADING_LINES = 5;

TEST(BuyersDepartmentListE2E, DepartmentsInRangeWithTheirCustomersUpToTheCapacity) {
    Company company;
    auto session = company.start(15, 1);
    // The default ranges: every department, the walk stopping at the file's capacity of 8.
    const std::vector<std::string> lines = print_to_file(company, *session, ";\r", "ALL.TXT");
    ASSERT_GE(lines.size(), static_cast<size_t>(HEADING_LINES + 6));
    // The heading's variables are numbered date first: 1 date, 2 page, 3 company, 4 its name.
    EXPECT_EQ(lines[0].substr(0, 25), "01 Harbourside Supply Co.");
    EXPECT_EQ(lines[0].substr(70, 10), "Page     1");
    EXPECT_NE(lines[1].find("BUYER'S DEPARTMENTS LIST"), std::string::npos);
    EXPECT_NE(lines[1].substr(72, 8).find_first_of("0123456789"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[HEADING_LINES].substr(0, 46), "    1  A100   Anchor Marine         Purchasing");
    EXPECT_EQ(lines[HEADING_LINES + 2].substr(0, 50),
              "    2  C999   Customer Not Found    Closed account");
    EXPECT_EQ(lines[HEADING_LINES + 4].substr(0, 48),
              "    4  B200   Beacon Chandlery      Fleet office");
    for (size_t i = HEADING_LINES + 6; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find_first_not_of(' '), std::string::npos) << i << ": " << lines[i];
    EXPECT_EQ(session->screen().row(MESSAGE_ROW).find('/'), std::string::npos)
        << session->screen().text();

    // Departments 2 to 4 of customers from B on.
    const std::vector<std::string> some =
        print_to_file(company, *session, "2\r4\rB\r\r", "SOME.TXT");
    ASSERT_GE(some.size(), static_cast<size_t>(HEADING_LINES + 4));
    EXPECT_EQ(some[HEADING_LINES].substr(0, 13), "    2  C999  ");
    EXPECT_EQ(some[HEADING_LINES + 2].substr(0, 13), "    4  B200  ");
    EXPECT_EQ(some[HEADING_LINES + 4].find_first_not_of(' '), std::string::npos);
}

TEST(StatementMessageListE2E, SixMessagesUnderTheirPeriodsFreeOnesIncluded) {
    Company company;
    auto session = company.start(16, 1);
    const std::vector<std::string> lines = print_to_file(company, *session, "", "MSGS.TXT");
    const char* const labels[] = {"Before  30       ", "31   to 60       ", "61   to 90       ",
                                  "91   to 120      ", "Over    120      ", "Over Credit Limit"};
    constexpr int MESSAGE_LINES = 4;
    ASSERT_GE(lines.size(), static_cast<size_t>(HEADING_LINES + 6 * MESSAGE_LINES));
    EXPECT_NE(lines[1].find("STATEMENT MESSAGES LIST"), std::string::npos);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(labels[i]);
        const std::string& first = lines[static_cast<size_t>(HEADING_LINES + i * MESSAGE_LINES)];
        EXPECT_EQ(first.substr(0, 20), std::string(labels[i]) + "   ");
        // Only message 2 was ever written; the others print their label alone.
        const std::string text = first.size() > 20 ? first.substr(20) : "";
        if (i == 1)
            EXPECT_EQ(text.substr(0, 32), "Part of your balance is overdue.");
        else
            EXPECT_EQ(text.find_first_not_of(' '), std::string::npos) << text;
    }
    // Nothing was written by printing: the free messages stay free.
    EXPECT_NE(company.dump(18).find("1 of 6 records in use"), std::string::npos);
}

// --- the module menu -----------------------------------------------------------------------------

TEST(BuyersStatementsMenuE2E, ModuleMenuItemsSevenEightFifteenAndSixteenRunTheirPrograms) {
    Company company;
    auto session = company.installation.start("KVAR0002.EXE", 1);
    const struct {
        const char* item;
        const char* title;
    } items[] = {{"7", "Buyer's Dept. Master"},
                 {"8", "Statement Master"},
                 {"15", "Buyer's Departments"},
                 {"16", "Statement Messages"}};
    for (const auto& [item, title] : items) {
        ASSERT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,Help,Date,New,#:"))
            << session->screen().text();
        session->type(std::string(item) + "\r");
        ASSERT_TRUE(row_shows(*session, 0, title)) << session->screen().text();
        choose(*session, "q");
    }
    EXPECT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,Help,Date,New,#:"))
        << session->screen().text();
}

}  // namespace
}  // namespace kv
