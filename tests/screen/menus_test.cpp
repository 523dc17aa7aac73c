/*
 * Exercises the action menu, the page header and the yes/no question against a simulated console,
 * comparing screen rows, written bytes and return values. MenuFixture writes the installation's
 * files and fills the shared ctx. run_menu then queues keys, stores a lambda in program_body and
 * dispatches a request, so that select_action runs inside a dispatched program and a jump can
 * abandon it. What comes back is either a result, a changed ctx.request or the ProcessExit raised
 * when the keys run out. The header and confirmation tests call draw_header and ask_sure directly,
 * after the fixture has set up ctx.
 */
#include "screen/menus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "files/config_files.h"
#include "files/message_file.h"
#include "files/registry_file.h"
#include "frame/chaining.h"
#include "frame/program_table.h"
#include "system/console.h"
#include "tests/screen/form_fixture.h"

namespace kv {
namespace {

namespace k = test::keys;

// The body of the test program KVAR01, run by the dispatcher so that a program jump can end it.
std::function<void()> program_body;
// Forwards to whatever program_body holds, because the program table binds a name to this fixed
// function while each run needs its own lambda. program_body must be set before a dispatch:
// calling an empty std::function throws.
int16_t test_program() {
    program_body();
    return 0;
}

// The request run_menu starts from. It differs from the fixture's own_name, KVAR0002.OVR, so a
// quit that runs that program can be told from a request left untouched.
constexpr const char* OWN_REQUEST = "KVAR0102.OVR";

// A console and an installation in which program 01 of KVAR runs: company 01 of KVAR and of
// KVGL on every terminal, every program available from path 1 ("/progs/"), and the messages the
// menus show.
struct MenuFixture : test::FormFixture {
    // Kept in the fixture because ctx.program_table is a bare pointer into it; the table must
    // outlive every dispatch and not be reassigned after that pointer is taken.
    ProgramTable table;

    MenuFixture() {
        std::snprintf(ctx.version, sizeof ctx.version, "02.02");
        std::snprintf(ctx.program_title, sizeof ctx.program_title, "Customer Master");
        std::vector<ApplicationCompanies> applications;
        // Only these two applications get a company. K2GL is left out, which is what lets the jump
        // "PK2GL3" show the case without a program path.
        for (const char* app : {"KVAR", "KVGL"}) {
            ApplicationCompanies companies{app, {}};
            companies.companies.fill("01");
            applications.push_back(companies);
            CompanyDescriptor company{app, "01", "Lakeside Supply", "Lakeside Supply Co.", {}, {}};
            company.program_paths.fill(1);
            EXPECT_EQ(write_company_descriptor(dir.prefix(), company), 0);
        }
        EXPECT_EQ(write_application_table(dir.prefix(), applications), 0);
        const std::string directories[] = {"/progs/"};
        EXPECT_EQ(write_path_table(dir.path("UTPATHTB.DAT").c_str(), directories), 0);
        std::vector<MessageEntry> messages;
        // Messages 62 and 413 are the ones the tests look for, as ":44/62" and ":21/413" in the
        // console's written output.
        for (int number : {44, 62, 413})
            messages.push_back({number, ' ', ' ', {"Message " + std::to_string(number)}});
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), messages), 0);

        const ProgramBinding bindings[] = {{"KVAR01", test_program}};
        table = make_program_table("00", bindings);
        ctx.own_name = "KVAR0002.OVR";
        ctx.program_table = table.data();
    }
    // The stored lambda refers to locals of run_menu that are gone by now, so it is dropped here
    // rather than left callable for the next test.
    ~MenuFixture() { program_body = nullptr; }

    std::string row(int r) { return console.screen().row(r); }
};

// Looks for the text within single rows, so a text split over two rows is not found.
bool shows(const std::vector<std::string>& screen, const std::string& text) {
    for (const std::string& row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

using Menu = std::vector<const char*>;  // entry 0 unused
// The index of a name is the number select_action returns for it, so "Turn Sure Off" is 5.
// Reordering the names changes the expected results below.
const Menu ACTIONS = {nullptr, "Add", "Change", "Delete", "View", "Turn Sure Off"};

// What select_action made of the keys typed.
struct Outcome {
    int returned = -1;         // its result; -1 when it did not return
    std::string request;       // the request left behind; OWN_REQUEST unless a program was run
    bool asked_again = false;  // it was still asking when the typed keys ran out
};

// Runs select_action as the body of program KVAR01 and reports how it ended. Keys may be passed
// here or queued beforehand with console.answer, in which case the string is empty. The lambda
// writes to outcome by reference, so a jump that leaves select_action midway skips the assignment
// and returned stays -1.
Outcome run_menu(MenuFixture& fixture, const std::string& keys, const Menu& menu, int type) {
    Outcome outcome;
    fixture.console.type_keys(keys);
    program_body = [&] {
        // Entry 0 is not an action, hence the count is one less than the size: 5 for the six
        // entries of ACTIONS.
        outcome.returned = select_action(menu.data(), static_cast<int>(menu.size()) - 1, type);
    };
    // Restored before each dispatch, since a jump in an earlier run leaves its own program name
    // here.
    std::snprintf(ctx.request, sizeof ctx.request, "%s", OWN_REQUEST);
    try {
        dispatch_request(ctx.request);
    } catch (const ProcessExit&) {
        outcome.asked_again = true;  // the console's input ended while it waited for a key
    }
    // Read only after the dispatch has ended, by return or by exception, so it holds the target of
    // a jump if there was one.
    outcome.request = ctx.request;
    return outcome;
}

// The last three fields describe one of three endings: a result with the request untouched, -1
// with a new request, or -1 with the request untouched and asked_again set.
struct MenuCase {
    const char* keys;
    Menu menu;
    int type;
    int returned;         // -1: did not return
    const char* request;  // the request left behind
    bool asked_again;
};

// Quit depends on the menu type: MENU_CALLER and MENU_NO_JUMPS return 0, MENU_MODULE requests the
// fixture's own_name from its path, and MENU_PRODUCT requests KVORA.OVR. A jump is "P", an
// optional four-character application and at most two digits. "p7" is padded to program 07 of
// KVAR, and "PKVGL" without digits means program 00 of KVGL.
TEST(SelectAction, AnswersChooseActionsQuitOrProgramsByMenuType) {
    // A typed number is returned with the index of the "#" entry added. That index is 2 here, so
    // 12 gives 14, 0 gives 2 and 99 gives 101, which keeps numbers apart from action 1. Three
    // digits are refused.
    const Menu NUMBERED = {nullptr, "Add", "#"};
    // "P" fits both names and takes the first, while "pu" fits only Purge. "P03" fits neither, so
    // it is left to be read as a jump.
    const Menu P_ACTIONS = {nullptr, "Print", "Purge"};
    const MenuCase cases[] = {
        // The start of an action's name, in either case; the first action it names.
        {"c\r", ACTIONS, MENU_CALLER, 2, OWN_REQUEST, false},
        {"T\r", ACTIONS, MENU_CALLER, 5, OWN_REQUEST, false},
        {"a\r", ACTIONS, MENU_CALLER, 1, OWN_REQUEST, false},
        {"A\r", ACTIONS, MENU_CALLER, 1, OWN_REQUEST, false},
        {"de\r", ACTIONS, MENU_CALLER, 3, OWN_REQUEST, false},
        // Nothing, an unknown answer or one longer than the name is asked again.
        {"\r", ACTIONS, MENU_CALLER, -1, OWN_REQUEST, true},
        {"X\r", ACTIONS, MENU_CALLER, -1, OWN_REQUEST, true},
        {"Addx\r", ACTIONS, MENU_CALLER, -1, OWN_REQUEST, true},
        {"X\rv\r", ACTIONS, MENU_CALLER, 4, OWN_REQUEST, false},
        // Quit, although no action starts with "Q", by menu type.
        {"q\r", ACTIONS, MENU_MODULE, -1, "/progs/KVAR0002.OVR", false},
        {"Q\r", ACTIONS, MENU_CALLER, 0, OWN_REQUEST, false},
        {"Quit\r", ACTIONS, MENU_PRODUCT, -1, "KVORA.OVR", false},
        {"Q\r", ACTIONS, MENU_NO_JUMPS, 0, OWN_REQUEST, false},
        // Program jumps.
        {"P03\r", ACTIONS, MENU_MODULE, -1, "/progs/KVAR0302.OVR", false},
        {"p7\r", ACTIONS, MENU_CALLER, -1, "/progs/KVAR0702.OVR", false},
        {"PKVGL05\r", ACTIONS, MENU_PRODUCT, -1, "/progs/KVGL0502.OVR", false},
        {"PKVGL\r", ACTIONS, MENU_MODULE, -1, "/progs/KVGL0002.OVR", false},
        // An application without a company here runs from the current directory.
        {"PK2GL3\r", ACTIONS, MENU_MODULE, -1, "K2GL0302.OVR", false},
        {"P1234\r", ACTIONS, MENU_MODULE, -1, OWN_REQUEST, true},
        {"P150\r", ACTIONS, MENU_MODULE, -1, OWN_REQUEST, true},
        {"PKVGL5X\r", ACTIONS, MENU_MODULE, -1, OWN_REQUEST, true},
        {"P\r", ACTIONS, MENU_MODULE, -1, OWN_REQUEST, true},
        {"P03\r", ACTIONS, MENU_NO_JUMPS, -1, OWN_REQUEST, true},
        // An action starting with "P" comes before a jump when the answer names it.
        {"P\r", P_ACTIONS, MENU_MODULE, 1, OWN_REQUEST, false},
        {"pu\r", P_ACTIONS, MENU_MODULE, 2, OWN_REQUEST, false},
        {"P03\r", P_ACTIONS, MENU_MODULE, -1, "/progs/KVAR0302.OVR", false},
        // Numbers under a menu whose last action starts with "#".
        {"12\r", NUMBERED, MENU_CALLER, 14, OWN_REQUEST, false},
        {"0\r", NUMBERED, MENU_CALLER, 2, OWN_REQUEST, false},
        {"99\r", NUMBERED, MENU_CALLER, 101, OWN_REQUEST, false},
        {"120\r", NUMBERED, MENU_CALLER, -1, OWN_REQUEST, true},
        {"12\r", ACTIONS, MENU_CALLER, -1, OWN_REQUEST, true},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " type " + std::to_string(c.type));
        // A new fixture for each case keeps the screen and keys of one case from affecting the
        // next.
        MenuFixture fixture;
        const Outcome outcome = run_menu(fixture, c.keys, c.menu, c.type);
        EXPECT_EQ(outcome.returned, c.returned);
        EXPECT_EQ(outcome.request, c.request);
        EXPECT_EQ(outcome.asked_again, c.asked_again);
    }
}

TEST(SelectAction, PromptNamesEveryActionAndTheChoiceIsEchoed) {
    MenuFixture fixture;
    // Queued as an answer rather than typed, so that at_answer(0) can give the screen as it stood
    // when the menu asked.
    fixture.console.answer("c\r");
    EXPECT_EQ(run_menu(fixture, "", ACTIONS, MENU_CALLER).returned, 2);
    const std::string prompt = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
    EXPECT_EQ(fixture.console.at_answer(0)[22], prompt + std::string(15, '_'));
    // One typed letter is enough for the full name to be echoed, and the echo replaces the prompt
    // on the same row.
    EXPECT_EQ(fixture.row(22), "Change Selected.");

    // The second fixture fills ctx anew, so the checks on the first screen are finished before it
    // is built.
    MenuFixture quitting;
    run_menu(quitting, "q\r", ACTIONS, MENU_CALLER);
    EXPECT_EQ(quitting.row(22), "Quit Selected.");
}

TEST(SelectAction, HashAnswerShowsTheHintAndRefusedJumpShowsMessage413) {
    MenuFixture fixture;
    // "#" is entry 2 of this menu, yet typing it does not return 2: it brings up the hint and the
    // menu asks again.
    EXPECT_TRUE(run_menu(fixture, "#\r", {nullptr, "Add", "#"}, MENU_CALLER).asked_again);
    // Searched in the written bytes because the bell at the end of the hint leaves no character on
    // the screen.
    EXPECT_NE(fixture.console.written().find("Please Enter A Number From The Above Menu\a"),
              std::string::npos);

    MenuFixture refused;
    EXPECT_TRUE(run_menu(refused, "P03\r", ACTIONS, MENU_NO_JUMPS).asked_again);
    EXPECT_NE(refused.console.written().find(":21/413"), std::string::npos);
}

TEST(SelectAction, HelpKeyIsTheProgramsActionMenuOrTheModuleMenu) {
    struct Case {
        uint8_t program;
        const char* section;
        char letter;
    };
    // Program 5 gives section 5 with letter X; program 0 gives section 0 with letter O.
    for (const Case& c : {Case{5, "5", 'X'}, Case{0, "0", 'O'}}) {
        SCOPED_TRACE(c.letter);
        MenuFixture fixture;
        fixture.console.set_env("VHELP", "1");  // help shows its key instead of a text
        ctx.program_number = c.program;
        // F1 opens the help window, Escape closes it and "a" then answers the menu, so the result
        // 1 also shows that the menu goes on after help.
        fixture.console.answer(k::f1);
        fixture.console.answer(k::escape);
        fixture.console.answer("a\r");
        EXPECT_EQ(run_menu(fixture, "", ACTIONS, MENU_CALLER).returned, 1);
        // Answer 1 is the Escape, so this is the screen while the help window was still open.
        const std::vector<std::string>& window = fixture.console.at_answer(1);
        EXPECT_TRUE(shows(window, "Program:0:"));
        EXPECT_TRUE(shows(window, std::string("Section:") + c.section + ":"));
        EXPECT_TRUE(shows(window, std::string("Data or Value:") + c.letter + ":"));
    }
}

// --- the header -------------------------------------------------------------------------------

void set_company(const char* code, const char* name, const char* header_text) {
    // The name takes 186 bytes from offset 3 and so ends just before the header text at 189, which
    // takes 27. Both sizes include the terminator, and longer texts are cut. Clearing first
    // removes what an earlier company left behind.
    std::memset(ctx.company_descriptor, 0, sizeof ctx.company_descriptor);
    std::snprintf(ctx.company_code, sizeof ctx.company_code, "%s", code);
    std::snprintf(reinterpret_cast<char*>(ctx.company_descriptor + 3), 186, "%s", name);
    std::snprintf(reinterpret_cast<char*>(ctx.company_descriptor + 189), 27, "%s", header_text);
}

TEST(DrawHeader, FullHeaderOfAProgram) {
    MenuFixture fixture;
    set_company("01", "Lakeside Supply   ", "Lakeside Supply Co.");
    // Text on a row the header does not use; the later check that row 10 is empty shows that
    // HEADER_FULL clears the screen first.
    print_at(10, 0, ATTR_NORMAL, "left over");
    EXPECT_EQ(draw_header(HEADER_FULL), 0);

    // The parts add up to the 80 columns: 19 + 6 for the header text, 2, 23 for the middle, 5, and
    // 25 for the version and date, which start at column 55.
    std::string header = std::string("Lakeside Supply Co.") + std::string(6, ' ') + "  " +
                         std::string(23, ' ') + "     " + "Ver.KVAR01:02.02 01/15/86";
    // The title is centred on column 40: 15 characters start at 40 - 7 = 33 and end at 47.
    header.replace(40 - 15 / 2, 15, "Customer Master");
    EXPECT_EQ(fixture.row(0), header);
    std::string ruler(80, '-');
    // The trailing blanks given to set_company are gone here. With one blank on each side the text
    // has 20 characters and covers columns 30 to 49 of the ruler.
    const std::string company = " 01-Lakeside Supply ";
    ruler.replace(40 - company.size() / 2, company.size(), company);
    EXPECT_EQ(fixture.row(1), ruler);
    std::string bottom(80, '-');
    bottom.replace(5, 7, "F1=Help");
    EXPECT_EQ(fixture.row(21), bottom);
    EXPECT_EQ(fixture.row(10), "");
    EXPECT_TRUE(fixture.console.screen().highlighted(0, 32));  // the title
    EXPECT_TRUE(fixture.console.screen().highlighted(1, 0));   // the ruler
}

TEST(DrawHeader, CompanyShownOnlyForARealCodeAndConsoleForTheUtility) {
    // Company "00" and a blank company both leave the ruler without a company. For UTIL and KLIU a
    // product name replaces the header text, and the ruler shows the terminal instead.
    struct Case {
        const char* app;
        const char* company;
        std::string row0_start;
        std::string row1;
    };
    std::string with_console(80, '-');
    // Terminal 7 is shown with two digits, in columns 58 to 67 of the ruler.
    with_console.replace(58, 10, "Console:07");
    const Case cases[] = {
        {"KVAR", "00", "Header Text", std::string(80, '-')},
        {"KVAR", "  ", "Header Text", std::string(80, '-')},
        {"UTIL", "00", "Quillmere+ Paragon", with_console},
        {"KLIU", "00", "Quillmere+ Lyric", with_console},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " " + c.company);
        MenuFixture fixture;
        // Set after the fixture is built and before draw_header, which takes the application from
        // ctx.
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "%s", c.app);
        ctx.terminal_number = 7;
        set_company(c.company, "Name", "Header Text");
        draw_header(HEADER_FULL);
        // The expected text is padded to the 25 columns of the header text, so remains of another
        // text there would fail: "Header Text" needs 14 blanks.
        EXPECT_EQ(fixture.row(0).substr(0, 25), c.row0_start + std::string(25 - c.row0_start.size(), ' '));
        EXPECT_EQ(fixture.row(0).substr(55, 4 + 4), std::string("Ver.") + c.app);
        EXPECT_EQ(fixture.row(1), c.row1);
    }
}

TEST(DrawHeader, LongCompanyNameStaysOnItsRow) {
    MenuFixture fixture;
    // " 01-" takes 4 columns, so 75 of the 120 letters fit in 79 columns. Row 2 must stay empty,
    // which shows that nothing wrapped.
    set_company("01", std::string(120, 'N').c_str(), "");
    draw_header(HEADER_FULL);
    EXPECT_EQ(fixture.row(1), " 01-" + std::string(75, 'N'));  // and a blank in the last column
    EXPECT_EQ(fixture.row(2), "");
}

TEST(DrawHeader, StylesClearOnlyRedrawOnlyOrBlankAGroupArea) {
    MenuFixture fixture;
    // Group 2 covers rows 5 to 6 and columns 10 to 19; the blanking below is checked against these
    // numbers.
    fixture.load({test::group_header(1, 0, 0, 0, 0), test::group_header(2, 5, 10, 6, 19)});
    set_company("01", "Lakeside Supply", "Lakeside Supply Co.");
    draw_header(HEADER_FULL);
    print_at(5, 0, ATTR_NORMAL, "%s", std::string(30, 'x').c_str());
    print_at(6, 0, ATTR_NORMAL, "%s", std::string(30, 'y').c_str());
    // Wipes the header's first row, so that its text can only be back if the redraw wrote it.
    print_at(0, 0, ATTR_NORMAL, "%s", std::string(80, ' ').c_str());

    // The style is taken as a group number here. Of the 30 letters on each row, columns 10 to 19
    // go blank and the ten on either side stay.
    EXPECT_EQ(draw_header(2), 0);
    EXPECT_EQ(fixture.row(5), std::string(10, 'x') + std::string(10, ' ') + std::string(10, 'x'));
    EXPECT_EQ(fixture.row(6), std::string(10, 'y') + std::string(10, ' ') + std::string(10, 'y'));

    EXPECT_EQ(draw_header(HEADER_REDRAW), 0);
    EXPECT_EQ(fixture.row(0).substr(0, 19), "Lakeside Supply Co.");
    // The redraw must not clear the screen, so the letters left by the previous step are still
    // there.
    EXPECT_EQ(fixture.row(5).substr(0, 10), std::string(10, 'x'));

    EXPECT_EQ(draw_header(HEADER_CLEAR_ONLY), 0);
    for (int r = 0; r < SCREEN_ROWS; ++r)
        EXPECT_EQ(fixture.row(r), "") << r;
}

// --- the confirmation ---------------------------------------------------------------------------

TEST(AskSure, YesOrNoAnythingElseIsAskedAgainWithMessage62) {
    // An empty answer counts as a wrong one, just like "x": each is refused with message 62 and
    // the question is put again, so the second answer decides the result.
    struct Case {
        const char* keys;
        int result;
        bool refused_first;
    };
    for (const Case& c : {Case{"y\r", 1, false}, Case{"N\r", 0, false}, Case{"x\rn\r", 0, true},
                          Case{"\ry\r", 1, true}}) {
        SCOPED_TRACE(c.keys);
        MenuFixture fixture;
        // Stands for the echo of a chosen action on the row where the question appears. It ends at
        // column 15, well before the question at column 60.
        print_at(22, 0, ATTR_NORMAL, "Change Selected.");
        fixture.console.type_keys(c.keys);
        EXPECT_EQ(ask_sure(), c.result);
        // Compared with the expected flag in both directions, so a message after an accepted
        // answer fails as well.
        EXPECT_EQ(fixture.console.written().find(":44/62") != std::string::npos, c.refused_first);
        // The question is cleared; the rest of the line stays.
        EXPECT_EQ(fixture.row(22), "Change Selected.");
    }
}

TEST(AskSure, QuestionAndHelpKey) {
    MenuFixture fixture;
    fixture.console.set_env("VHELP", "1");
    fixture.console.answer(k::f1);
    fixture.console.answer(k::escape);
    fixture.console.answer("y\r");
    EXPECT_EQ(ask_sure(), 1);
    // The question has 20 characters and fills columns 60 to 79, up to the right edge.
    EXPECT_EQ(fixture.console.at_answer(0)[22].substr(60), "ARE YOU SURE _ (Y/N)");
    EXPECT_TRUE(shows(fixture.console.at_answer(1), "Section:0:"));
    EXPECT_TRUE(shows(fixture.console.at_answer(1), "Data or Value:Y:"));
}

}  // namespace
}  // namespace kv
