// Budget master maintenance (KVAR03) as users meet it, in pseudo-terminals on a throw-away
// installation made with kvutil: an applied budget record posted against an open item when it
// is added and reversed when it is deleted, the refusals of a reference no open item has, of an
// amount above the open item's balance and of a full budget file, and the defaults of a new
// record. The files are read back with kvutil export and check.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/maintenance_session.h"

namespace kv {
namespace {

using test::at_field;
using test::choose;
using test::Company;
using test::message;
using test::MESSAGE_ROW;
using test::PROMPT_ROW;
using test::PtySession;
using test::Record;
using test::row_shows;
using test::SURE_COL;

// Each TAB takes the form back one field, and from the first field to the customer number and then
// the action prompt. Being a std::string, it can be joined as TAB + TAB, so the number of TABs
// typed must match the rows to climb.
const std::string TAB = "\t";

// Where the form takes its keys (row, column).
constexpr int KEY_ROW = 2, KEY_COL = 14;
constexpr int LINE_ROW = 6, LINE_COL = 55;
// The form asks these rows from top to bottom. Rows 10, 13 and 19 have no name here: 10 takes the
// planned amount and 19 the limit answer. An applied record jumps from the reference in row 12
// straight to row 19, while an unapplied one goes through the rows between.
constexpr int CODE_ROW = 8, AMOUNT_ROW = 9, APPLIED_ROW = 11, REFERENCE_ROW = 12;
constexpr int TYPE_ROW = 14, CHARACTER_ROW = 15, DEPARTMENT_ROW = 16, SALESPERSON_ROW = 17;
constexpr int COMMISSION_ROW = 18, VALUE_COL = 62;

// Customer A100 owes open item INV00001 of a sales line (type 1, 100.00, salesperson 2 at rate
// code 1, 5 %) and a finance line (type 5, 30.00); salesperson 1 above salesperson 2 earns a 2 %
// override. Customer B200 has tax code 3, whose department is 4, and salesperson 2.
constexpr const char* RECORDS = R"(
file 1
header
  cost_decimals 2
  amount_decimals 2
  control_set_up 1
record C-A100
  customer_number A100
  name "Anchor Point Marina"
  balance 130
  first_open_item @OI-1
  last_open_item @OI-1
record C-B200
  customer_number B200
  name "Beacon Boatyard"
  salesperson 2
  tax_code_1 3
file 6
header
  control_total 130
record OI-1
  customer @C-A100
  first_detail @D-1
  last_detail @D-5
  reference INV00001
  ar_account 1200000
  original_amount 130
  balance 130
  document_type INV
file 7
record D-1
  open_item @OI-1
  next @D-5
  detail_type 1
  amount 100
  commissionable 100
  department 1
  salesperson 2
  commission_code 1
record D-5
  open_item @OI-1
  previous @D-1
  detail_type 5
  amount 30
file 9
record at 1 SP-BOSS
  name "Boss"
  kind S
record at 2 SP-SELLER
  name "Seller"
  kind R
  default_rate_code 1
  first_rate @RATE-1
  last_rate @RATE-1
  supervisor 1
  override_percent 2
file 10
record RATE-1
  salesperson @SP-SELLER
  rate_code 1
  rate 5
file 11
record at 1 DEPT-1
  description "Hardware"
record at 4 DEPT-4
  description "Tax"
file 12
record at 3 TAX-3
  description "State tax"
  department 4
)";

// Googletest builds a new fixture for each test, so each starts from a fresh company made from
// RECORDS and no posting carries over. Tests drive the form through at_customer and leave, then
// read the files through the amount helpers.
class BudgetMasterE2E : public ::testing::Test {
protected:
    // The options go on to Company unchanged. The default keeps the fixture constructible without
    // arguments, as TEST_F needs, while a derived fixture can pass its own, such as a file
    // capacity.
    explicit BudgetMasterE2E(const std::vector<std::string>& add_options = {})
        : company(RECORDS, add_options) {}

    // KVAR03 on terminal 1, in `action` with `customer` chosen.
    std::unique_ptr<PtySession> at_customer(const std::string& action,
                                            const std::string& customer) {
        auto session = company.start(1, 3);
        choose(*session, action);
        // EXPECT and not ASSERT, because googletest's fatal assertions return without a value and
        // cannot be used in a function that returns a session.
        EXPECT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
        session->type(customer + "\r");
        return session;
    }
    // Backs out of the record or line, the customer and the action, so that nothing stays
    // locked.
    static void leave(PtySession& session) {
        // The wait between the two TABs makes sure the customer field is reached before the second
        // one is sent. It expects a session one TAB below the customer field, such as at the code
        // or line field. A failed ASSERT ends this helper but not the calling test.
        session.type(TAB);
        ASSERT_TRUE(at_field(session, KEY_ROW, KEY_COL)) << session.screen().text();
        session.type(TAB);
        ASSERT_TRUE(row_shows(session, PROMPT_ROW, "Select- Quit,"));
    }

    double amount(const Record& record, const std::string& field) const {
        return std::stod(record.at(field));
    }
    // The amounts of the open item's details in chain order.
    std::vector<double> detail_amounts() const {
        // Details are keyed by record number, the same text that the first_detail and next links
        // hold, so the chain can be followed whatever order the records are exported in.
        std::map<std::string, Record> details;
        for (const Record& detail : company.records(7)) details[detail.at("#")] = detail;
        std::vector<double> amounts;
        std::string at = company.records(6).at(0).at("first_detail");
        // A link of "0" ends the chain. The step limit stops a chain that loops: with four details
        // at most five amounts are collected, so a loop shows up as a wrong list and not as a test
        // that hangs.
        for (size_t steps = 0; at != "0" && steps <= details.size(); ++steps) {
            amounts.push_back(amount(details.at(at), "amount"));
            at = details.at(at).at("next");
        }
        return amounts;
    }
    // The tests keep a single open item, INV00001, so the first record of file 6 is the one meant.
    double open_balance() const { return amount(company.records(6).at(0), "balance"); }
    double customer_balance() const { return amount(company.customers().at("A100"), "balance"); }
    // The result refers into the vector passed in, so callers keep that vector in a variable while
    // they use the record. It must not be empty, since the first record stands in when the number
    // is not found.
    const Record& salesperson(const std::vector<Record>& salespersons, const char* number) const {
        for (const Record& record : salespersons)
            if (record.at("#") == number) return record;
        ADD_FAILURE() << "no salesperson " << number;
        return salespersons.front();
    }

    Company company;
};

// Code PAY1, amount 110, applied against INV00001, "N" for the limit, and Y to the question.
const std::string APPLIED_BUDGET = "PAY1\r110\r\r1\rINV00001\rN\rY\r";

TEST_F(BudgetMasterE2E, AnAppliedRecordIsPostedWhenAddedAndReversedWhenDeleted) {
    auto session = at_customer("A", "A100");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    session->type(APPLIED_BUDGET);
    // The form asking for a new code shows that the record was accepted and the next one can be
    // entered.
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, 7, "PAY1   INV00001 1")) << session->screen().text();
    leave(*session);

    // The 110 is used up line by line in chain order and not in proportion: the sales line takes
    // 100, the finance line the remaining 10. Each share is a negative detail linked right behind
    // the line it reduces, and the balance falls from 130 to 20.
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, 30, -10}));
    EXPECT_DOUBLE_EQ(open_balance(), 20);
    EXPECT_DOUBLE_EQ(customer_balance(), 20);
    EXPECT_EQ(company.records(16).size(), 2u) << "a journal record for each share";
    EXPECT_EQ(company.records(21).size(), 2u) << "the commission and the override";
    std::vector<Record> salespersons = company.records(9);
    // Only the share of the sales line counts for commission: 100 of sales, 5 % of it for
    // salesperson 2, and the 2 % override for salesperson 1. The 10 taken from the finance line
    // adds nothing.
    EXPECT_DOUBLE_EQ(amount(salesperson(salespersons, "2"), "sales_ptd"), 100);
    EXPECT_DOUBLE_EQ(amount(salesperson(salespersons, "2"), "commission_ptd"), 5);
    EXPECT_DOUBLE_EQ(amount(salesperson(salespersons, "1"), "commission_ptd"), 2);
    ASSERT_EQ(company.records(8).size(), 1u);
    EXPECT_EQ(company.records(8).at(0).at("reference"), "INV00001");
    EXPECT_TRUE(company.consistent()) << "the control total fell with the balances";

    // The new session starts and chooses the customer before the assignment destroys the old one,
    // so the old one must already have given up the customer through leave.
    session = at_customer("D", "A100");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type("1\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    // With its last budget record gone, the customer has no line left to ask for, so the form
    // returns to the customer number. One TAB is then enough, where leave would send two.
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type(TAB);
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,"));

    // Deleting takes the two negative details out of the chain again, so the open item looks as it
    // did before the application.
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, 30}));
    EXPECT_DOUBLE_EQ(open_balance(), 130);
    EXPECT_DOUBLE_EQ(customer_balance(), 130);
    // Unlike the details, journal and commission records are not removed: the reversal adds two of
    // each to the two already there, while the period totals return to 0.
    EXPECT_EQ(company.records(16).size(), 4u);
    EXPECT_EQ(company.records(21).size(), 4u);
    salespersons = company.records(9);
    EXPECT_DOUBLE_EQ(amount(salesperson(salespersons, "2"), "sales_ptd"), 0);
    EXPECT_DOUBLE_EQ(amount(salesperson(salespersons, "1"), "commission_ptd"), 0);
    EXPECT_TRUE(company.records(8).empty());
    EXPECT_TRUE(company.consistent());
}

TEST_F(BudgetMasterE2E, ViewShowsAnAppliedRecordAndAChangeLeavesItsAmountAndTheOpenItemAlone) {
    auto session = at_customer("A", "A100");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    session->type(APPLIED_BUDGET);
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    leave(*session);

    // View shows the record of the line and asks the next line.
    session = at_customer("V", "A100");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type("1\r");
    EXPECT_TRUE(row_shows(*session, REFERENCE_ROW, "INV00001")) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, AMOUNT_ROW, "110.00")) << session->screen().text();
    EXPECT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type("7\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type(TAB);
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,"));

    session = at_customer("C", "A100");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type("1\r");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    // The amount is passed over: the code, the planned amount and the limit are asked.
    session->type("NEWCOD\r75\rY\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type(TAB);

    // Taken by value, so the record stays valid whatever becomes of the vector it was read from.
    const Record budget = company.records(8).at(0);
    EXPECT_EQ(budget.at("budget_code"), "NEWCOD");
    // The planned amount and the posted amount are separate fields: 75 replaces the former while
    // the 110 applied to the open item stays, so no detail or journal record is added.
    EXPECT_DOUBLE_EQ(amount(budget, "planned_amount"), 75);
    EXPECT_DOUBLE_EQ(amount(budget, "amount"), 110);
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, -100, 30, -10}));
    EXPECT_DOUBLE_EQ(open_balance(), 20);
    EXPECT_EQ(company.records(16).size(), 2u);
}

TEST_F(BudgetMasterE2E, DeletingAllReversesEveryAppliedRecordFirst) {
    auto session = at_customer("A", "A100");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    for (const char* amount : {"50", "30"}) {
        // The answers are code, amount, a blank planned amount, applied 1, the reference, N for
        // the limit and Y to the question. Two rounds apply 50 and 30 to the same open item.
        session->type(std::string("PAY\r") + amount + "\r\r1\rINV00001\rN\rY\r");
        ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    }
    // An unapplied record answers all twelve rows from 8 to 19: applied 0, a blank reference, 0,
    // type 3, a blank character, department 1, salesperson 2, a blank commission code and N for
    // the limit. The last Y confirms it.
    session->type("PLAN\r5\r\r0\r\r0\r3\r\r1\r2\r\rN\rY\r");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    leave(*session);
    // 130 less 50 and 30. The plan of 5 is not applied, so it leaves the balance alone.
    EXPECT_DOUBLE_EQ(open_balance(), 50);
    EXPECT_EQ(company.records(8).size(), 3u);

    session = at_customer("D", "A100");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    // A in place of a line number takes all the customer's budget records, with one question for
    // the lot.
    session->type("A\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type(TAB);
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,"));

    EXPECT_TRUE(company.records(8).empty());
    EXPECT_EQ(company.customers().at("A100").at("first_budget"), "0");
    // Both applications must be reversed here. If the records were deleted without that, the
    // negative details would remain and the balance would stay at 50.
    EXPECT_EQ(detail_amounts(), (std::vector<double>{100, 30}));
    EXPECT_DOUBLE_EQ(open_balance(), 130);
    EXPECT_DOUBLE_EQ(customer_balance(), 130);
    EXPECT_TRUE(company.consistent());
}

// INV00001 on hold: an application goes through, its reversal is refused.
std::string records_with_held_item() {
    std::string records = RECORDS;
    // This must match a line of RECORDS exactly, with both leading blanks and the line end, so
    // that the inserted field lands inside record OI-1.
    const std::string item = "  reference INV00001\n";
    records.insert(records.find(item) + item.size(), "  on_hold 1\n");
    return records;
}

// The order of the members matters: records is initialised before company, which is built from its
// c_str(), and is destroyed after it.
struct HeldOpenItemE2E : ::testing::Test {
    HeldOpenItemE2E() : records(records_with_held_item()), company(records.c_str()) {}
    std::string records;
    Company company;
};

TEST_F(HeldOpenItemE2E, DeletingAllDeletesNothingWhenOneReversalIsRefused) {
    auto session = company.start(1, 3);
    choose(*session, "A");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type("A100\r");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    // The unapplied plan is entered first so that it comes before the applied record. Deleting one
    // by one would already have removed it when the refusal came.
    session->type("PLAN\r5\r\r0\r\r0\r3\r\r1\r2\r\rN\rY\r");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    session->type(APPLIED_BUDGET);
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type(TAB);
    choose(*session, "D");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    session->type("A100\r");
    ASSERT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type("A\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(130))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, LINE_ROW, LINE_COL)) << session->screen().text();
    session->type(TAB + TAB);

    // The plan before the applied record is kept too: the check of every reversal comes first.
    EXPECT_EQ(company.records(8).size(), 2u);
    // The two are the commission and the override of the application itself. A reversal would have
    // raised the count to four.
    EXPECT_EQ(company.records(21).size(), 2u) << "nothing reversed";
    EXPECT_TRUE(company.consistent());
}

TEST_F(BudgetMasterE2E, AnUnknownReferenceAndAnAmountAboveTheBalanceAreRefused) {
    auto session = at_customer("A", "A100");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    // The keys stop at the reference because the refusal leaves the form on that field, so the
    // next input is just a new reference.
    session->type("PAY1\r110\r\r1\rINV09999\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(212))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, REFERENCE_ROW, VALUE_COL)) << session->screen().text();
    session->type("INV00001\r");
    // Row 19 is the limit. An accepted reference skips type, character, department, salesperson
    // and commission code. Four TABs then climb through rows 12, 11 and 10 to the amount in row 9.
    ASSERT_TRUE(at_field(*session, 19, VALUE_COL)) << session->screen().text();
    // Back to the amount: 500 is more than the open item's 130.
    session->type(TAB + TAB + TAB + TAB);
    ASSERT_TRUE(at_field(*session, AMOUNT_ROW, VALUE_COL)) << session->screen().text();
    session->type("500\r\r1\rINV00001\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(155))) << session->screen().text();
    // The amount is checked against the balance once the reference is known, and the form goes
    // back to the applied field, not to the reference. From there two TABs reach the amount.
    EXPECT_TRUE(at_field(*session, APPLIED_ROW, VALUE_COL)) << session->screen().text();
    // A credit (an amount below 0) is not applied either.
    session->type(TAB + TAB);
    ASSERT_TRUE(at_field(*session, AMOUNT_ROW, VALUE_COL)) << session->screen().text();
    session->type("-5\r\r1\rINV00001\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, APPLIED_ROW, VALUE_COL)) << session->screen().text();
    // Three TABs climb from row 11 to the code in row 8, where leave expects the session to be.
    session->type(TAB + TAB + TAB);
    leave(*session);
    EXPECT_TRUE(company.records(8).empty());
    EXPECT_DOUBLE_EQ(open_balance(), 130);
}

TEST_F(BudgetMasterE2E, ANewRecordTakesTheCustomersSalespersonOrTaxDefaults) {
    auto session = at_customer("A", "B200");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    // Type 3: the customer's salesperson 2 and its default code 1.
    session->type("PLAN\r300\r\r0\r\r0\r3\rQ\r");
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, VALUE_COL)) << session->screen().text();
    // The salesperson is filled in before its field is reached. The blank answers that follow,
    // there and at the commission code, keep the defaults 2 and 1.
    EXPECT_TRUE(row_shows(*session, SALESPERSON_ROW, "  2")) << session->screen().text();
    session->type("1\r\r");
    ASSERT_TRUE(at_field(*session, COMMISSION_ROW, VALUE_COL)) << session->screen().text();
    session->type("\rY\rY\r");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    // Type 7: the tax code 3 as the code and the tax record's department 4.
    session->type("TAX\r50\r\r0\r\r0\r7\rT\r");
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, VALUE_COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, DEPARTMENT_ROW, "  4")) << session->screen().text();
    // For type 7 the blank keeps department 4 and the next answer is already the limit:
    // salesperson and commission code are not asked, so the salesperson is stored as 0.
    session->type("\rN\rY\r");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    // A character that is neither a letter, a digit nor a blank: message 62.
    session->type("BAD\r1\r\r0\r\r0\r2\r%\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, CHARACTER_ROW, VALUE_COL)) << session->screen().text();
    // Seven TABs climb from row 15 to row 8, abandoning the entry, so just two records are stored.
    session->type(TAB + TAB + TAB + TAB + TAB + TAB + TAB);
    leave(*session);

    const std::vector<Record> budgets = company.records(8);
    ASSERT_EQ(budgets.size(), 2u);
    EXPECT_EQ(budgets[0].at("salesperson"), "2");
    EXPECT_EQ(budgets[0].at("commission_code"), "1");
    EXPECT_EQ(budgets[0].at("department"), "1");
    // For a tax record commission_code holds the customer's tax code 3, not a salesperson's rate
    // code.
    EXPECT_EQ(budgets[1].at("commission_code"), "3");
    EXPECT_EQ(budgets[1].at("department"), "4");
    EXPECT_EQ(budgets[1].at("salesperson"), "0");
    EXPECT_TRUE(company.consistent());
}

// A budget file of one record.
struct FullBudgetFileE2E : BudgetMasterE2E {
    // Limits file 8, the budget file, to a single record, so the first record added fills it.
    FullBudgetFileE2E() : BudgetMasterE2E({"--capacity", "8=1"}) {}
};

TEST_F(FullBudgetFileE2E, AddNamesTheFileBeforeAnyEntryAndReleasesTheCustomer) {
    auto session = at_customer("A", "B200");
    ASSERT_TRUE(at_field(*session, CODE_ROW, VALUE_COL)) << session->screen().text();
    session->type("PLAN\r1\r\r0\r\r");
    ASSERT_TRUE(at_field(*session, 13, VALUE_COL)) << session->screen().text();
    session->type("\r5\r");
    ASSERT_TRUE(at_field(*session, CHARACTER_ROW, VALUE_COL)) << session->screen().text();
    session->type("\r1\r2\r");
    ASSERT_TRUE(at_field(*session, COMMISSION_ROW, VALUE_COL)) << session->screen().text();
    session->type("\rN\rY\r");
    // The one record of the file is taken: the next gets message 115 at once, naming the file,
    // and the customer is given up.
    EXPECT_TRUE(session->wait_for("KVAR0108.DAT")) << session->screen().text();
    session->type("\r");
    ASSERT_TRUE(at_field(*session, KEY_ROW, KEY_COL)) << session->screen().text();
    // The first session stays open at the customer field while terminal 2 asks for the same
    // customer. Reaching the line field there shows that the first one no longer holds B200.
    auto other = company.start(2, 3);
    choose(*other, "C");
    ASSERT_TRUE(at_field(*other, KEY_ROW, KEY_COL)) << other->screen().text();
    other->type("B200\r");
    EXPECT_TRUE(at_field(*other, LINE_ROW, LINE_COL)) << other->screen().text();
    EXPECT_EQ(company.records(8).size(), 1u);
}

}  // namespace
}  // namespace kv
