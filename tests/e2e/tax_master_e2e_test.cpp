// Tax master maintenance (KVAR06) as users meet it, in pseudo-terminals on a throw-away
// installation made with kvutil: a value entered as a limit or as a base, the department
// checked against the department file, and the refusals of the number entry. What lands in the
// files is read back with kvutil dump.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

// Where the form takes its entries (row, column).
constexpr int NUMBER_ROW = 3, DESCRIPTION_ROW = 6, LIMIT_ROW = 8, BASE_ROW = 9;
constexpr int DEPARTMENT_ROW = 11, LAST_ROW = 12, COL = 20;
constexpr int PROMPT_ROW = 22, MESSAGE_ROW = 23, SURE_COL = 73;

using test::message;

// Departments 1 and 5 (2 to 4 free); tax code 1 a base of 6.25, tax code 2 a limit of 0.5.
constexpr const char* TAX_CODES = R"(
file 11
record at 1 DEPT-HARDWARE
  description "Marine hardware"
record at 5 DEPT-SERVICE
  description "Service and repairs"
file 12
record at 1 TAX-STATE
  description "State sales tax"
  tax_value 6.25
  value_form B
  department 1
record at 2 TAX-HARBOUR
  description "Harbour levy"
  tax_value 0.5
  value_form L
  department 5
)";

class TaxCodes {
public:
    TaxCodes() { installation.load(TAX_CODES); }

    // Tax code `number` as kvutil dump writes it.
    std::string tax_code(int number) const {
        return test::dumped_record(installation.dump(12), number);
    }

    std::unique_ptr<PtySession> start() const {
        auto session = installation.start_program(6, 1);
        EXPECT_TRUE(session->wait_for("Select- Quit,Add,Change,Delete,View,Turn Sure Off:"))
            << session->screen().text();
        return session;
    }

    test::Installation installation;
};

bool holds(const std::string& record, const char* line) {
    return record.find(std::string(line) + "\n") != std::string::npos;
}

TEST(TaxMasterE2E, ALimitIsStoredWithoutAskingTheBaseAndTheDepartmentMustBeOnFile) {
    TaxCodes codes;
    auto session = codes.start();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL));
    session->type("2\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(103))) << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    session->type("3\rDockage levy\r6.5\r");
    // The limit given, the base is passed over.
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, COL)) << session->screen().text();
    // Department 3 is a free slot.
    session->type("3\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    ASSERT_TRUE(at_field(*session, DEPARTMENT_ROW, COL));
    session->type("5\r");
    ASSERT_TRUE(at_field(*session, LAST_ROW, COL)) << session->screen().text();
    session->type(";\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();

    const std::string added = codes.tax_code(3);
    for (const char* line : {"description \"Dockage levy\"", "tax_value 6.5", "value_form L",
                             "department 5"})
        EXPECT_TRUE(holds(added, line)) << line << "\n" << added;
    EXPECT_TRUE(codes.installation.consistent());
}

TEST(TaxMasterE2E, NoValueAtAllIsStoredAsABaseOfZero) {
    TaxCodes codes;
    auto session = codes.start();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL));
    session->type("4\rExempt\r\r");
    ASSERT_TRUE(at_field(*session, BASE_ROW, COL)) << session->screen().text();
    session->type("\r1\r;\rY\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();
    const std::string added = codes.tax_code(4);
    EXPECT_TRUE(holds(added, "value_form B")) << added;
    EXPECT_EQ(added.find("tax_value"), std::string::npos) << added;
}

TEST(TaxMasterE2E, ChangeOfABaseAsksNoLimitAndABaseReplacesALimit) {
    TaxCodes codes;
    auto session = codes.start();
    choose(*session, "c");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL));
    session->type("1\r");
    ASSERT_TRUE(row_shows(*session, DESCRIPTION_ROW, "State sales tax")) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, BASE_ROW, "6.2500")) << session->screen().text();
    session->type("\r");
    ASSERT_TRUE(at_field(*session, BASE_ROW, COL)) << session->screen().text();
    session->type("6.5\r\r;\rY\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();
    EXPECT_TRUE(holds(codes.tax_code(1), "tax_value 6.5")) << codes.tax_code(1);

    // Code 2 holds a limit: its value goes to the base, and the limit is cleared.
    session->type("2\r\r");
    ASSERT_TRUE(at_field(*session, LIMIT_ROW, COL)) << session->screen().text();
    session->type("0\r");
    ASSERT_TRUE(at_field(*session, BASE_ROW, COL)) << session->screen().text();
    session->type("2\r\r;\rY\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();
    const std::string changed = codes.tax_code(2);
    EXPECT_TRUE(holds(changed, "tax_value 2")) << changed;
    EXPECT_TRUE(holds(changed, "value_form B")) << changed;

    // A base changed to 0 leaves the code without a value, not with the one it had.
    session->type("2\r\r");
    ASSERT_TRUE(at_field(*session, BASE_ROW, COL)) << session->screen().text();
    session->type("0\r\r;\rY\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, COL)) << session->screen().text();
    const std::string cleared = codes.tax_code(2);
    EXPECT_EQ(cleared.find("tax_value"), std::string::npos) << cleared;
    EXPECT_TRUE(holds(cleared, "value_form B")) << cleared;

    // A free slot is no tax code; F6 lists the codes to pick from.
    session->type("7\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(104))) << session->screen().text();
    session->type(test::keys::f6);
    ASSERT_TRUE(session->wait_for("Harbour levy")) << session->screen().text();
    session->type("\x1b[B\r\r");
    EXPECT_TRUE(row_shows(*session, DESCRIPTION_ROW, "Harbour levy")) << session->screen().text();
}

}  // namespace
}  // namespace kv
