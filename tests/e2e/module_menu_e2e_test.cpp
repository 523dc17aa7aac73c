// The module menu KVAR00 as a user meets it, in a pseudo-terminal on an installation made with
// kvutil: its header and menu line, the programs started by number, the working-date and company
// changes, and the help window over the menu.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "frame/company_files.h"
#include "tests/support/installation.h"
#include "tests/support/keys.h"
#include "tests/support/pty_session.h"

namespace kv {
namespace {

using test::PtySession;
using test::settle;

// Drives the running menu program by keystrokes and judges it by the emulated screen and by the
// bytes it leaves on disk. The fixture makes a new installation for a test, starts the program on
// terminal 4 and waits for the menu line, so a test body begins at an empty answer field. The
// program runs as a separate process: expectations on the screen poll through settle or wait_for
// before anything more is typed. Files are read after the screen has shown that the step is over,
// or are polled themselves.
constexpr int TERMINAL = 4;
// The text is 29 characters long, so the answer field begins at column 29, where back_at_menu_line
// expects the cursor.
constexpr const char* MENU_LINE = "Select- Quit,Help,Date,New,#:";
// The menu line with its empty answer field of 15 fill characters.
const std::string MENU_LINE_ASKING = std::string(MENU_LINE) + std::string(15, '_');
constexpr const char* COMPANY_NAME = "Harbourside Supply Co.";

// An installation with company 01 of the module; every terminal works with it and has the
// working date 03/01/86.
class MenuInstallation : public test::Installation {
public:
    MenuInstallation() : test::Installation("01", COMPANY_NAME) {
        // Done for every terminal before a program starts, so the dates the tests expect do not
        // depend on the day they run.
        for (int t = 0; t < APPLICATION_TERMINALS; ++t) patch_record(t, TR_WORKING_DATE, "03/01/86");
    }

    // A failure is recorded with the company code, but the calling test goes on, because EXPECT
    // does not end it.
    void add_company(const std::string& code, const std::string& name) const {
        EXPECT_EQ(test::run_kvutil({"--home", home(), "company", "add", code, name}).status, 0) << code;
    }

    std::unique_ptr<PtySession> start_menu() const { return start("KVAR0002.EXE", TERMINAL); }

    std::string working_date(int terminal) const {
        return record_bytes(terminal, TR_WORKING_DATE, 8);
    }

    // The company the application table gives the terminal in application KVAR.
    std::string application_company(int terminal) const {
        // Opened anew at each call, so the result is what the file holds now. If the table does
        // not exist, the read below fails at once and the result is the empty string.
        std::ifstream file(user() + APPLICATION_TABLE_NAME, std::ios::binary);
        std::string record(APPLICATION_RECORD_BYTES, '\0');
        // The search starts at the second record; the first one is passed over.
        file.seekg(APPLICATION_RECORD_BYTES);
        while (file.read(record.data(), APPLICATION_RECORD_BYTES)) {
            // The length 5 is given explicitly because a string made from the literal alone would
            // end before the NUL. With the NUL compared too, a longer name that merely begins with
            // KVAR does not match.
            if (record.compare(0, 5, std::string("KVAR\0", 5)) == 0)
                return record.substr(static_cast<size_t>(application_company_offset(terminal)), 2);
        }
        return "";
    }
};

class ModuleMenuE2E : public ::testing::Test {
protected:
    void SetUp() override {
        session = installation.start_menu();
        // A fatal failure in SetUp makes the framework skip the test body, so no test types into a
        // program that did not reach its menu.
        ASSERT_TRUE(back_at_menu_line()) << session->screen().text();
    }
    // Types a choice on the menu line and waits for the program to take it.
    void choose(const std::string& answer, const std::string& then_shown) {
        // The ASSERT below leaves this helper alone; after a failed wait the calling test still
        // runs its next line.
        session->type(answer + "\r");
        ASSERT_TRUE(session->wait_for(then_shown)) << session->screen().text();
    }
    // The menu line asks for an answer, the cursor on its field.
    bool back_at_menu_line() {
        // Three conditions are needed together: the exact row proves the field is empty again, and
        // the cursor position proves the program is waiting there and not still drawing.
        return settle(*session, [&] {
            const test::ScreenModel& screen = session->screen();
            return screen.row(22) == MENU_LINE_ASKING && screen.cursor_row() == 22 &&
                   screen.cursor_col() == 29;
        });
    }
    // Row `r` shows `text` from column `col` on.
    bool shows(int r, size_t col, const std::string& text) {
        return settle(*session, [&] {
            const std::string row = session->screen().row(r);
            // The length is tested first because compare throws when the column lies past the end
            // of the row; a short row simply does not match yet.
            return row.size() >= col + text.size() && row.compare(col, text.size(), text) == 0;
        });
    }

    MenuInstallation installation;
    std::unique_ptr<PtySession> session;
};

TEST_F(ModuleMenuE2E, HeaderShowsVersionDateTitleAndCompanyAboveTheProgramList) {
    const test::ScreenModel& screen = session->screen();
    // The expected row is laid over 80 blanks. Each replacement has the length of the part it
    // replaces, so the row stays 80 wide: the name fills columns 0 to 21, the title 31 to 49, and
    // version and date 55 to 79.
    std::string header(80, ' ');
    header.replace(0, 22, COMPANY_NAME);
    header.replace(31, 19, "Accounts Receivable");
    header.replace(55, 25, "Ver.KVAR00:02.00 03/01/86");
    EXPECT_EQ(screen.row(0), header);

    const std::string company = std::string(" 01-") + COMPANY_NAME + " ";
    std::string ruler(80, '-');
    // Centres the company on the ruler. " 01-", the 22 letters of the name and the closing blank
    // make 27 characters, so the text starts at 40 - 13 = 27 and ends in column 53.
    ruler.replace(40 - company.size() / 2, company.size(), company);
    EXPECT_EQ(screen.row(1), ruler);

    std::string bottom_ruler(80, '-');
    bottom_ruler.replace(5, 7, "F1=Help");
    // The comparison stops after 60 columns; what the ruler holds further right is not part of
    // this expectation.
    EXPECT_EQ(screen.row(21).substr(0, 60), bottom_ruler.substr(0, 60));
    EXPECT_EQ(screen.row(22), MENU_LINE_ASKING);
    // The program list of the menu's screen format, by number.
    EXPECT_TRUE(shows(7, 6, " 1  Customer Master")) << screen.text();
    // The list stands in two columns, 1 to 8 on the left and 9 to 16 on the right, both on rows 7
    // to 14. Checking the four corners fixes the position of the whole block.
    EXPECT_TRUE(shows(14, 6, " 8  Statement Messages")) << screen.text();
    EXPECT_TRUE(shows(7, 46, " 9  Customer Master List")) << screen.text();
    EXPECT_TRUE(shows(14, 46, "16  Statement Messages List")) << screen.text();
    EXPECT_TRUE(shows(17, 6, " 0  Back to the Product Menu")) << screen.text();
}

TEST_F(ModuleMenuE2E, ZeroGoesToTheProductMenu) {
    choose("0", "End the session");
}

TEST_F(ModuleMenuE2E, QuitGoesToTheProductMenu) {
    choose("q", "End the session");
}

TEST_F(ModuleMenuE2E, NumberOutsideTheModuleShowsMessage62AndTheMenuStays) {
    // The number after the slash is the message number, so this tells message 62 from others
    // whatever its text.
    choose("35", ":0/62");
    EXPECT_NE(session->screen().row(23).find("Not a valid choice"), std::string::npos)
        << session->screen().text();
    EXPECT_TRUE(back_at_menu_line());
}

TEST_F(ModuleMenuE2E, JumpToAnApplicationNotInstalledIsReportedAndTheMenuComesBack) {
    // P followed by an application name asks for that application's menu: PKVGL becomes the
    // program name KVGL0002.EXE.
    choose("PKVGL", "Cannot start KVGL0002.EXE: No such file or directory.");
    ASSERT_TRUE(session->wait_for("Touch any key to continue:")) << session->screen().text();
    // One key without Enter is enough here.
    session->type("x");
    EXPECT_TRUE(back_at_menu_line()) << session->screen().text();
}

TEST_F(ModuleMenuE2E, FiveRequestsProgramKvar05) {
    // The program itself shows its name (its header, or the notice of a program not built yet).
    choose("5", "KVAR05");
}

TEST_F(ModuleMenuE2E, TwoAndTenStartTheShipToMasterAndTheShipToList) {
    choose("2", "Ver.KVAR02:02.01");
    EXPECT_TRUE(session->wait_for("Ship-To Master")) << session->screen().text();
    // Quit on its action menu comes back to the module menu.
    choose("q", "Select- Quit,Help,Date,New,#:");
    // The two titles differ by a hyphen, "Ship-To" in the master and "Ship To" in the list, and
    // the program number in the header tells them apart as well.
    choose("10", "Ver.KVAR10:02.00");
    EXPECT_TRUE(session->wait_for("Ship To Master")) << session->screen().text();
}

TEST_F(ModuleMenuE2E, ThreeAndElevenStartTheBudgetMasterAndTheBudgetList) {
    choose("3", "Ver.KVAR03:02.01");
    EXPECT_TRUE(session->wait_for("Budget Master")) << session->screen().text();
    choose("q", "Select- Quit,Help,Date,New,#:");
    // Master and list show the same title and the same version number, so KVAR11 in the header is
    // what proves that the second program started.
    choose("11", "Ver.KVAR11:02.01");
    EXPECT_TRUE(session->wait_for("Budget Master")) << session->screen().text();
}

TEST_F(ModuleMenuE2E, DateChangeCompletesTheDateAndWritesTheTerminalRecord) {
    choose("d", "Enter New Date");
    EXPECT_TRUE(shows(22, 65, "03/01/86")) << session->screen().text();
    // Month and day are typed without a year; the result takes 86, the year of the date on offer.
    session->type("0704\r");
    ASSERT_TRUE(back_at_menu_line()) << session->screen().text();
    EXPECT_EQ(session->screen().row(0).substr(55), "Ver.KVAR00:02.00 07/04/86");
    // Read once without polling, so the record must be written by the time the menu line is back.
    EXPECT_EQ(installation.working_date(TERMINAL), "07/04/86");
}

TEST_F(ModuleMenuE2E, InvalidDateIsRefusedAndAskedAgain) {
    choose("d", "Enter New Date");
    // February 30: two plausible numbers that make no date.
    session->type("0230\r");
    ASSERT_TRUE(session->wait_for(":9/62")) << session->screen().text();
    EXPECT_NE(session->screen().row(22).find("Enter New Date"), std::string::npos);
    // A refused date must not reach the file, even while the prompt is still open.
    EXPECT_EQ(installation.working_date(TERMINAL), "03/01/86");
}

TEST_F(ModuleMenuE2E, CancelledDateChangeStillRewritesTheTerminalRecord) {
    choose("d", "Enter New Date");
    // The file changes behind the program's back; the rewrite puts the program's record back.
    installation.patch_record(TERMINAL, TR_WORKING_DATE, "12/31/99");
    // Tab gives up the prompt without a new date.
    session->type("\t");
    ASSERT_TRUE(back_at_menu_line()) << session->screen().text();
    // Polled because the rewrite may land a moment after the menu line is drawn. Seeing 03/01/86
    // again proves a write took place, as the file held 12/31/99 before.
    EXPECT_TRUE(settle(*session, [&] { return installation.working_date(TERMINAL) == "03/01/86"; }));
    EXPECT_EQ(session->screen().row(0).substr(55), "Ver.KVAR00:02.00 03/01/86");
}

TEST_F(ModuleMenuE2E, CompanyCodeIsCheckedThenTheNewCompanyIsRecordedAndShown) {
    // The menu is already running when this company is made, so the check has to find a company
    // that did not exist at the start.
    installation.add_company("A1", "Second Company");
    choose("n", "Enter New Company Number");
    EXPECT_TRUE(shows(22, 25, "01")) << session->screen().text();

    struct Refusal {
        const char* typed;
        const char* message;
    };
    // The first two are not acceptable as codes and give 62; B2 is well formed but names no
    // company, which gives 66.
    const Refusal refusals[] = {{"00", ":8/62"}, {"1 ", ":8/62"}, {"B2", ":8/66"}};
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.typed);
        // Two refusals in a row give the same message, so its presence on the screen would not
        // prove that the second entry was answered. Counting how often it was written does.
        const int before = session->times_written(refusal.message);
        session->type(std::string(refusal.typed) + "\r");
        EXPECT_TRUE(settle(*session, [&] {
            return session->times_written(refusal.message) == before + 1;
        })) << session->screen().text();
        EXPECT_TRUE(shows(22, 0, "Enter New Company Number"));
        EXPECT_EQ(installation.application_company(TERMINAL), "01");
    }

    // Typed in lower case, recorded and shown as A1.
    session->type("a1\r");
    ASSERT_TRUE(back_at_menu_line()) << session->screen().text();
    EXPECT_NE(session->screen().row(1).find(" A1-Second Company "), std::string::npos)
        << session->screen().text();
    EXPECT_EQ(session->screen().row(0).substr(0, 14), "Second Company");
    EXPECT_EQ(installation.application_company(TERMINAL), "A1");
    // The company belongs to a terminal: the neighbour's entry in the same record must stay as it
    // was.
    EXPECT_EQ(installation.application_company(TERMINAL + 1), "01");
}

TEST(ModuleMenuStartE2E, ApplicationWithoutACompanyAsksForOneBeforeTheMenu) {
    MenuInstallation installation;
    // Must happen before the program starts. Company 01 itself stays, so the answer 01 below is
    // valid.
    std::filesystem::remove(installation.user() + APPLICATION_TABLE_NAME);
    auto session = installation.start_menu();
    ASSERT_TRUE(session->wait_for("Enter New Company Number")) << session->screen().text();
    EXPECT_FALSE(session->screen().contains(MENU_LINE));
    session->type("01\r");
    ASSERT_TRUE(session->wait_for(MENU_LINE)) << session->screen().text();
    EXPECT_TRUE(session->wait_for(std::string(" 01-") + COMPANY_NAME + " "))
        << session->screen().text();
    // The choice is recorded for this terminal in a new application table.
    EXPECT_EQ(installation.application_company(TERMINAL), "01");
}

TEST_F(ModuleMenuE2E, HelpWindowOverTheMenuRestoresTheScreenExactly) {
    const std::string before = session->screen().text();
    std::vector<bool> highlight_before;
    // Highlighting is kept apart from the text, row after row: the cell at row 1, column 5 is
    // entry 1 * 80 + 5 = 85.
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) highlight_before.push_back(session->screen().highlighted(r, c));

    session->type(test::keys::f1);
    ASSERT_TRUE(session->wait_for("Accounts Receivable: choose what to do."))
        << session->screen().text();
    session->type("x");
    // The text is awaited first; the highlighting is then compared once, cell by cell, on a screen
    // that has come to rest.
    ASSERT_TRUE(settle(*session, [&] { return session->screen().text() == before; }))
        << session->screen().text();
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c)
            EXPECT_EQ(session->screen().highlighted(r, c), highlight_before[r * 80 + c])
                << r << "," << c;
}

// The help window's text rows keep both borders: 60 text columns between columns 9 and 70.
TEST_F(ModuleMenuE2E, HelpWindowFramesEveryTextRowOnBothSides) {
    session->type(test::keys::f1);
    ASSERT_TRUE(session->wait_for("Accounts Receivable: choose what to do."))
        << session->screen().text();
    int framed_rows = 0;
    for (int r = 0; r < 24; ++r) {
        const std::string row = session->screen().row(r);
        // Rows without a bar in column 9 are passed over, which includes rows outside the window.
        if (row.size() <= 9 || row[9] != '|') continue;
        ++framed_rows;
        EXPECT_TRUE(row.size() > 70 && row[70] == '|') << "row " << r << ": " << row;
    }
    // Without a minimum the test would pass if no framed row were found at all.
    EXPECT_GE(framed_rows, 3) << session->screen().text();
}

TEST_F(ModuleMenuE2E, HelpChoiceShowsTheTextOfTheProgramTyped) {
    choose("h", "Select Program Number");
    session->type("35\r");
    // The prompt stays open after the refusal, so the next number goes straight into it.
    ASSERT_TRUE(session->wait_for(":0/62")) << session->screen().text();
    session->type("1\r");
    ASSERT_TRUE(session->wait_for("Customer Master: add, change, delete and view customers."))
        << session->screen().text();
    session->type("x");
    EXPECT_TRUE(back_at_menu_line()) << session->screen().text();
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Ctrl-C on the menu line opens the calculator over the menu; leaving it gives the menu back
// cell for cell.
TEST_F(ModuleMenuE2E, CalculatorOverTheMenuAddsAndLeavesTheScreenAsItWas) {
    const std::string before = session->screen().text();
    // The byte Ctrl-C sends.
    session->type("\x03");
    ASSERT_TRUE(session->wait_for("MC")) << session->screen().text();
    // The equals sign gives the result; no Enter follows. It is shown with four decimals.
    session->type("12+3=");
    EXPECT_TRUE(session->wait_for("15.0000")) << session->screen().text();
    session->type("Q");
    EXPECT_TRUE(settle(*session, [&] { return session->screen().text() == before; }))
        << session->screen().text();
    EXPECT_TRUE(back_at_menu_line());
}

// Ctrl-Z asks where to go: "A" goes on where the user was, "P" leaves for the product menu.
TEST_F(ModuleMenuE2E, AbortPromptGoesOnOrLeavesForTheProductMenu) {
    constexpr const char* PROMPT = "Abort exit, Quit, Product menu, Module menu:";
    session->type("\x1a");
    ASSERT_TRUE(session->wait_for(PROMPT)) << session->screen().text();
    session->type("a");
    // The prompt must be seen to vanish first, or the wait after the second Ctrl-Z could be met by
    // the first prompt still on the screen.
    EXPECT_TRUE(settle(*session, [&] { return !session->screen().contains(PROMPT); }));
    EXPECT_TRUE(back_at_menu_line()) << session->screen().text();
    session->type("\x1a");
    ASSERT_TRUE(settle(*session, [&] { return session->screen().contains(PROMPT); }));
    session->type("P");
    EXPECT_TRUE(session->wait_for("End the session")) << session->screen().text();
}

}  // namespace
}  // namespace kv
