// Department master maintenance (KVAR05) as users meet it, in pseudo-terminals on a throw-away
// installation made with kvutil: the accounts filled out with zeros without a general ledger and
// completed from the ledger's chart with one, the pair codes, the distribution note, and the
// number entry's refusals and stepping, and two consoles on one department. What lands in the
// files is read back with kvutil dump.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/keys.h"
#include "tests/support/maintenance_session.h"
#include "tests/support/pty_session.h"

namespace kv {
namespace {

using test::PtySession;

const std::string TAB = "\t";
namespace k = test::keys;

// Where the form takes its entries (row, column).
constexpr int NUMBER_ROW = 3, DESCRIPTION_ROW = 6, COL = 20;
constexpr int DEBIT_1_ROW = 9, CODE_1_ROW = 11, DEBIT_2_ROW = 12, FIGURES_ROW = 17;
constexpr int PROMPT_ROW = 22, MESSAGE_ROW = 23, SURE_COL = 73;
constexpr const char* MENU = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";

using test::message;

// Departments 2 and 5; 1, 3 and 4 are free.
constexpr const char* DEPARTMENTS = R"(
file 11
record at 2 DEPT-RIGGING
  description "Rigging and rope"
  debit_account_1 1200000
  credit_account_1 4020000
  distribution_1 S
record at 5 DEPT-SERVICE
  description "Service and repairs"
  debit_account_1 1200000
  credit_account_1 4050000
  distribution_1 S
)";

// A ledger of two accounts, one beginning with 4 and one with 5, named by the control record.
constexpr const char* LEDGER = R"(
file 1
record SALES
  account_number 4010000
  description "Sales"
record COST
  account_number 5010000
  description "Cost of sales"
)";
constexpr const char* LEDGER_NAMED = R"(
file 1
header
  gl_company 01
)";

class Departments {
public:
    explicit Departments(bool ledger) {
        installation.load(DEPARTMENTS);
        if (!ledger) return;
        const test::CommandOutcome made =
            installation.kvutil({"company", "add", "01", "Harbourside ledger", "--app", "KVGL"});
        EXPECT_EQ(made.status, 0) << made.err;
        installation.load(LEDGER, {"--app", "KVGL"});
        installation.load(LEDGER_NAMED);
    }

    // Department `number` as kvutil dump writes it.
    std::string department(int number) const {
        return test::dumped_record(installation.dump(11), number);
    }

    std::unique_ptr<PtySession> start(int terminal = 1) const {
        auto session = installation.start_program(5, terminal);
        EXPECT_TRUE(session->wait_for(MENU)) << session->screen().text();
        return session;
    }

    test::Installation installation;
};

using test::at_field;
using test::choose;
using test::row_shows;

TEST(DepartmentMasterE2E, WithoutALedgerAccountsAreFilledOutAndAPairNeedsItsCode) {
    Departments departments(false);
    auto session = departments.start();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL));

    // 0 and an active department are refused; 3 is free.
    session->type("0\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    session->type("2\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(129))) << session->screen().text();
    session->type("3\r");
    ASSERT_TRUE(at_field(*session, DESCRIPTION_ROW, COL)) << session->screen().text();
    session->type("Chandlery\r12\r4100\r");
    ASSERT_TRUE(at_field(*session, CODE_1_ROW, COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, DEBIT_1_ROW, "1200000"));
    EXPECT_TRUE(row_shows(*session, DEBIT_1_ROW + 1, "4100000"));

    // A blank code with accounts filled is refused; a blank pair takes a blank code.
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    ASSERT_TRUE(at_field(*session, CODE_1_ROW, COL));
    session->type("s\r");
    ASSERT_TRUE(at_field(*session, DEBIT_2_ROW, COL));
    session->type("\r\r\r");
    ASSERT_TRUE(at_field(*session, FIGURES_ROW, 14)) << session->screen().text();
    session->type("100\r60\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();

    const std::string added = departments.department(3);
    for (const char* line : {"description Chandlery", "debit_account_1 1200000",
                             "credit_account_1 4100000", "distribution_1 S", "sales_ptd 100",
                             "cost_ptd 60"})
        EXPECT_NE(added.find(line), std::string::npos) << line << "\n" << added;
    EXPECT_EQ(added.find("debit_account_2 0"), std::string::npos) << added;
    EXPECT_TRUE(departments.installation.consistent());
}

TEST(DepartmentMasterE2E, ChangeStepsThroughTheDepartmentsOrTakesOnePickedFromTheList) {
    Departments departments(false);
    auto session = departments.start();
    choose(*session, "c");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL));
    session->type("\r");
    ASSERT_TRUE(row_shows(*session, DESCRIPTION_ROW, "Rigging and rope")) << session->screen().text();
    // Backing out of the description releases department 2; the next empty number shows 5.
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();
    session->type("\r");
    ASSERT_TRUE(row_shows(*session, DESCRIPTION_ROW, "Service and repairs")) << session->screen().text();
    session->type(TAB + "\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(5))) << session->screen().text();
    // A free slot is no department.
    session->type("4\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(140))) << session->screen().text();
    // F6 lists the departments; the second is picked.
    session->type(k::f6);
    ASSERT_TRUE(session->wait_for("Service and repairs")) << session->screen().text();
    session->type(k::down + "\r\r");
    EXPECT_TRUE(row_shows(*session, DESCRIPTION_ROW, "Service and repairs")) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, NUMBER_ROW, "5")) << session->screen().text();
}

TEST(DepartmentMasterE2E, ADepartmentBeingChangedIsHeldAgainstAnotherConsoleUntilWritten) {
    Departments departments(false);
    auto first = departments.start(1);
    auto second = departments.start(2);
    choose(*first, "c");
    ASSERT_TRUE(at_field(*first, NUMBER_ROW, COL));
    first->type("2\r");
    ASSERT_TRUE(at_field(*first, DESCRIPTION_ROW, COL)) << first->screen().text();

    // The other console can neither change, delete nor read it meanwhile.
    for (const char* action : {"c", "d", "v"}) {
        SCOPED_TRACE(action);
        choose(*second, action);
        ASSERT_TRUE(at_field(*second, NUMBER_ROW, COL));
        second->type("2\r");
        EXPECT_TRUE(row_shows(*second, MESSAGE_ROW, message(6))) << second->screen().text();
        ASSERT_TRUE(at_field(*second, NUMBER_ROW, COL));
        second->type(TAB);
    }
    // Written, it is free again: the description, both pairs and their codes as they are, the
    // figures.
    first->type("Rope and rigging\r\r\r\r\r\r\r;\r");
    ASSERT_TRUE(at_field(*first, PROMPT_ROW, SURE_COL)) << first->screen().text();
    first->type("Y\r");
    ASSERT_TRUE(at_field(*first, NUMBER_ROW, COL)) << first->screen().text();
    choose(*second, "c");
    ASSERT_TRUE(at_field(*second, NUMBER_ROW, COL));
    second->type("2\r");
    EXPECT_TRUE(row_shows(*second, DESCRIPTION_ROW, "Rope and rigging")) << second->screen().text();
    EXPECT_TRUE(at_field(*second, DESCRIPTION_ROW, COL)) << second->screen().text();
}

TEST(DepartmentMasterE2E, WithALedgerAccountsComeFromItsChartAndTheNoteTellsTheOneSide) {
    Departments departments(true);
    auto session = departments.start();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL));
    session->type("1\rDock\r");
    ASSERT_TRUE(at_field(*session, DEBIT_1_ROW, COL)) << session->screen().text();

    // No account begins with 6: message 62, and the same account again.
    session->type("6\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    ASSERT_TRUE(at_field(*session, DEBIT_1_ROW, COL));
    session->type("5\r");
    ASSERT_TRUE(row_shows(*session, DEBIT_1_ROW, "5010000")) << session->screen().text();
    // Credit blank, code S; pair 2 blank.
    session->type("\rS\r\r\r\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");

    // The note before the write: pair 1 posts its debit side with the sales amount.
    ASSERT_TRUE(session->wait_for("Please Enter RTN To Continue:")) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("Debit To")) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("5010000"));
    EXPECT_TRUE(session->screen().contains("Sales Amount.")) << session->screen().text();
    EXPECT_EQ(departments.department(1), "") << "written before the note was seen";
    session->type("\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();

    const std::string added = departments.department(1);
    EXPECT_NE(added.find("debit_account_1 5010000"), std::string::npos) << added;
    EXPECT_NE(added.find("distribution_1 S"), std::string::npos) << added;
    EXPECT_EQ(added.find("credit_account_1"), std::string::npos) << added;
}

}  // namespace
}  // namespace kv
