// Salesperson master maintenance (KVAR04) as users meet it, in a pseudo-terminal on a throw-away
// installation made with kvutil: the number entry with its stepping and refusals, adding a
// salesperson into its slot, the rate table with its codes and thresholds, the method that
// allows no rates, deleting a salesperson with its rates, a full rate file, and the rate
// commands View refuses. What lands in the files is read back with kvutil dump and check.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// Drives salesperson maintenance by keystrokes and then checks what reached the data files. A test
// loads records from a text source into a new company, starts the program, and types the next keys
// once the cursor stands at the expected field, which shows the last entry was taken. The files
// are read while the program is still open, so the number entry or another prompt is awaited
// first. Records come back through kvutil's dump, are parsed into maps, and the rate chain is
// walked link by link.
const std::string TAB = "\t";
namespace k = test::keys;

// Where the form takes its entries (row, column), and the answers of the prompts.
constexpr int NUMBER_ROW = 3, NUMBER_COL = 17, NAME_ROW = 4;
constexpr int METHOD_ROW = 3, METHOD_COL = 61, SUPERVISOR_ROW = 8, SUPERVISOR_COL = 65;
constexpr int COMMAND_ROW = 17, LINE_ROW = 18, ENTRY_COL = 15;
constexpr int RATE_ROW = 20, CODE_COL = 6, PERCENT_COL = 10;
constexpr int FIRST_RATE_LINE = 12;
constexpr int PROMPT_ROW = 22, MESSAGE_ROW = 23, SURE_COL = 73;
// The menu offers the opposite of the present state: "Turn Sure Off" is shown while sure mode is
// on.
constexpr const char* MENU_SURE_ON = "Select- Quit,Add,Change,Delete,View,Turn Sure Off:";
constexpr const char* MENU_SURE_OFF = "Select- Quit,Add,Change,Delete,View,Turn Sure On:";

using test::message;

// The screen and where the cursor stands, for a failure's report.
std::string shown(const PtySession& session) {
    // Many waits are for a cursor position, which the screen text alone would not explain when one
    // fails.
    return session.screen().text() + "cursor at " + std::to_string(session.screen().cursor_row()) +
           "," + std::to_string(session.screen().cursor_col());
}

// Salespersons 2, 5 and 7 of a file of 20; 2 has the rates of codes 1 (no threshold), 2
// (threshold 1000) and 3 (5000); 5 has method "S".
constexpr const char* SALESPERSONS = R"(
file 9
record at 2 SP-TWO
  name "Okafor, Daniel"
  kind R
  first_rate @RATE-1
  last_rate @RATE-3
record at 5 SP-FIVE
  name "Morgan, Ellen"
  kind S
record at 7 SP-SEVEN
  name "Lindqvist, Sara"
  kind R
file 10
record RATE-1
  salesperson 2
  next @RATE-2
  rate_code 1
  rate 5
record RATE-2
  salesperson 2
  next @RATE-3
  previous @RATE-1
  rate_code 2
  rate 6
  threshold 1000
record RATE-3
  salesperson 2
  previous @RATE-2
  rate_code 3
  rate 7
  threshold 5000
)";

using Record = std::map<std::string, std::string>;  // field name -> value as kvutil writes it

// The records of a data file as kvutil dump writes them, by record number.
std::map<int, Record> dumped_records(const std::string& dump) {
    std::map<int, Record> records;
    std::istringstream lines(dump);
    std::string line;
    // Stays null until the first record line, so heading lines of the dump are ignored.
    Record* current = nullptr;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "record") {
            std::string at;
            int number = 0;
            // The word before the number is read and dropped; the number becomes the key.
            words >> at >> number;
            // The pointer stays valid while more records are added, because inserting into a map
            // does not move its elements.
            current = &records[number];
        } else if (current != nullptr && line.rfind("  ", 0) == 0) {
            // Takes the rest of the line and not the next word, so a value with blanks such as
            // "Okafor, Daniel" stays whole.
            std::string value;
            std::getline(words >> std::ws, value);
            // Removes one pair of quotes. The length test keeps a single quote character from
            // being taken as both ends.
            if (value.size() >= 2 && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            (*current)[word] = value;
        }
    }
    return records;
}

// A field missing from the dump counts as "0", so a test for zero is also met when the field is
// left out. A misspelt field name would read as zero too.
std::string field_of(const Record& record, const std::string& field) {
    const auto found = record.find(field);
    return found == record.end() ? "0" : found->second;
}

// Company 01 with a salesperson file of 20 and a rate file of `rate_capacity`, filled with
// the records of a data source.
class Salespersons {
public:
    // The installation is made without a company so that this one can be added with small
    // capacities. The company must exist before the records are loaded into its files.
    explicit Salespersons(const char* records, int rate_capacity = 50) : installation("") {
        const test::CommandOutcome made =
            installation.kvutil({"company", "add", "01", "Harbourside Supply Co.", "--capacity",
                                 "9=20", "--capacity", "10=" + std::to_string(rate_capacity)});
        EXPECT_EQ(made.status, 0) << made.err;
        installation.load(records);
    }

    // Runs a new dump at each call; the map is a picture of that moment and does not follow later
    // changes.
    std::map<int, Record> salespersons() const { return dumped_records(installation.dump(9)); }
    std::map<int, Record> rates() const { return dumped_records(installation.dump(10)); }

    // The rate codes of salesperson `number` in the order its chain links them, from field 101
    // along field 70; the last one's record must be the salesperson's field 102.
    std::vector<int> chained_codes(int number) const {
        const std::map<int, Record> owners = salespersons();
        // Checked first, because at() would throw and end the test without saying which
        // salesperson is absent.
        if (owners.count(number) == 0) {
            ADD_FAILURE() << "no salesperson " << number;
            return {};
        }
        const Record& salesperson = owners.at(number);
        const std::map<int, Record> all = rates();
        std::vector<int> codes;
        int last = 0;
        // Record number 0 ends the chain; a salesperson without rates starts with 0 and gives an
        // empty list.
        for (int rate = std::stoi(field_of(salesperson, "first_rate")); rate != 0;) {
            // Stops at a link to a record not in use, and at a loop: with 3 records on file the
            // walk is given up once 4 codes have been collected.
            if (all.count(rate) == 0 || codes.size() > all.size()) {
                ADD_FAILURE() << "the chain breaks at record " << rate;
                break;
            }
            const Record& record = all.at(rate);
            // A record linked here must also name this salesperson as its owner, so a chain that
            // strays into another's rates is noticed.
            EXPECT_EQ(field_of(record, "salesperson"), std::to_string(number));
            codes.push_back(std::stoi(field_of(record, "rate_code")));
            last = rate;
            rate = std::stoi(field_of(record, "next"));
        }
        // For an empty chain this is still 0, so the salesperson's last link must be 0 as well.
        EXPECT_EQ(std::stoi(field_of(salesperson, "last_rate")), last);
        return codes;
    }

    // KVAR04 as the module menu starts it on `terminal`, at its action menu.
    std::unique_ptr<PtySession> start(int terminal = 1) const {
        auto session = installation.start("KVAR0002.EXE", terminal,
                                          {installation.programs() + "KVAR0402.OVR"});
        // Waiting for this form of the menu also fixes the starting state of the tests: sure mode
        // is on.
        EXPECT_TRUE(session->wait_for(MENU_SURE_ON)) << shown(*session);
        return session;
    }

    test::Installation installation;
};

// Change of salesperson `number` through its two groups unchanged, into its rate commands.
void change_into_rates(PtySession& session, int number) {
    choose(session, "c");
    ASSERT_TRUE(at_field(session, NUMBER_ROW, NUMBER_COL)) << shown(session);
    // After the number, Enter keeps the name, the first ";" passes the rest of that group and the
    // second passes the figures.
    session.type(std::to_string(number) + "\r\r;\r;\r");
    // Needs sure mode on. With it off no question comes, and this wait would fail.
    ASSERT_TRUE(at_field(session, PROMPT_ROW, SURE_COL)) << shown(session);
    session.type("Y\r");
    ASSERT_TRUE(at_field(session, COMMAND_ROW, ENTRY_COL)) << shown(session);
}

// Adds a rate from the rate command: its code, rate and threshold, and Y to the question.
void add_rate(PtySession& session, int code, const std::string& percent,
              const std::string& threshold) {
    session.type("A\r");
    // Typing before the cursor is in the code column could send the digits to the command field.
    ASSERT_TRUE(at_field(session, RATE_ROW, CODE_COL)) << shown(session);
    // The keys end with the threshold. Whether a question or a refusal follows depends on the
    // values, so the caller waits for it and answers.
    session.type(std::to_string(code) + "\r" + percent + "\r" + threshold + "\r");
}

TEST(SalespersonMasterE2E, TheCheckerFollowsTheRateChains) {
    // The rates above and one that salesperson 7's chain does not reach.
    const std::string records = std::string(SALESPERSONS) + "record STRAY\n  salesperson 7\n";
    Salespersons company(records.c_str());
    const test::CommandOutcome checked = company.installation.kvutil({"check", "01"});
    EXPECT_EQ(checked.status, 1);
    // The source gives the stray record no number; it follows the three rates and lands in record
    // 4. It names salesperson 7, but nothing links to it.
    EXPECT_NE(checked.out.find("commission rate record 4 is in no chain"), std::string::npos)
        << checked.out;
}

TEST(SalespersonMasterE2E, TheModuleMenusItemFourStartsIt) {
    Salespersons company(SALESPERSONS);
    auto session = company.installation.start("KVAR0002.EXE", 1);
    ASSERT_TRUE(session->wait_for("Back to the Product Menu")) << shown(*session);
    session->type("4\r");
    EXPECT_TRUE(session->wait_for(MENU_SURE_ON)) << shown(*session);
    // The range comes from the capacity of 20 the company was made with.
    EXPECT_TRUE(row_shows(*session, NUMBER_ROW, "(1-20)")) << shown(*session);
}

TEST(SalespersonMasterE2E, NumbersAreCheckedAgainstTheCapacityAndEmptyEntriesStepInOrder) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    // 21 is out of range and gives 62, while 4 below is in range but an unused slot and gives 77.
    session->type("21\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << shown(*session);
    session->type("4\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(77))) << shown(*session);

    // View shows each salesperson with its rate command; backing out of it asks the number.
    for (const char* name : {"Okafor, Daniel", "Morgan, Ellen", "Lindqvist, Sara"}) {
        ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
        // An empty entry goes to the next salesperson on file, passing over free slots: 2, then 5,
        // then 7.
        session->type("\r");
        ASSERT_TRUE(row_shows(*session, NAME_ROW, name)) << shown(*session);
        ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
        session->type(TAB);
    }
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    // After 7 there is no further salesperson, so message 5 appears; the next empty entry begins
    // again at 2.
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(5))) << shown(*session);
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Okafor, Daniel")) << shown(*session);
    EXPECT_TRUE(row_shows(*session, NUMBER_ROW, "    2")) << shown(*session);

    // F1 explains the number; F6 lists the salespersons, and the one picked is shown.
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    session->type(k::f1);
    ASSERT_TRUE(session->wait_for("Salesperson number: 1 to the number after (1-."))
        << shown(*session);
    session->type("\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    session->type(k::f6);
    ASSERT_TRUE(session->wait_for("Lindqvist, Sara")) << shown(*session);
    // One step down from Okafor reaches Morgan, the second salesperson on file.
    session->type(k::down + "\r\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Morgan, Ellen")) << shown(*session);
}

TEST(SalespersonMasterE2E, AddTakesAFreeSlotAndRefusesASupervisorThatIsItselfOrNotOnFile) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    // 7 is already on file, which Add refuses with 76; 3 is free and is accepted.
    session->type("7\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(76))) << shown(*session);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    session->type("3\r");
    ASSERT_TRUE(at_field(*session, NAME_ROW, 14)) << shown(*session);
    // Name, address, city, zip, telephone; method S; basis, base, default code; supervisor 3.
    session->type("Reyes, Ana\r4 Dock Lane\r\rBath, ME\r04530\r555-0177\rS\r1\r0\r\r3\r\r");
    // The supervisor typed was 3, the number being added. The cursor returns to that field and the
    // entries before it are kept.
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(75))) << shown(*session);
    ASSERT_TRUE(at_field(*session, SUPERVISOR_ROW, SUPERVISOR_COL)) << shown(*session);
    // Nobody is salesperson 9, and 21 lies past the capacity of 20.
    for (const char* nobody : {"9", "21"}) {
        session->type(std::string(nobody) + "\r\r");
        EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << nobody << shown(*session);
        ASSERT_TRUE(at_field(*session, SUPERVISOR_ROW, SUPERVISOR_COL)) << shown(*session);
    }
    session->type("5\r1.25\r");
    // The figures.
    session->type("100\r60\r150\r5\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    session->type("Y\r");
    // Method S: no rate table; the next number is asked.
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);

    // Read after the number is asked again, when the new record has been written.
    const std::map<int, Record> salespersons = company.salespersons();
    ASSERT_EQ(salespersons.count(3), 1u);
    const Record& added = salespersons.at(3);
    EXPECT_EQ(field_of(added, "name"), "Reyes, Ana");
    EXPECT_EQ(field_of(added, "kind"), "S");
    EXPECT_EQ(field_of(added, "supervisor"), "5");
    EXPECT_EQ(field_of(added, "override_percent"), "1.25");
    EXPECT_EQ(field_of(added, "sales_ptd"), "150");
    EXPECT_EQ(field_of(added, "first_rate"), "0");
    // Three loaded and one added.
    EXPECT_NE(company.installation.dump(9).find("4 of 20 records in use"), std::string::npos);
    EXPECT_TRUE(company.installation.consistent());
}

TEST(SalespersonMasterE2E, ARegularSalespersonAddedGoesOnToItsRatesWhichAddMayOnlyAddTo) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    session->type("9\rNew, Regular\r;\r");  // method R, the rest left as they are
    // In Add the ";" after the name stops at the method, which has to be typed; in Change the same
    // key passes it.
    ASSERT_TRUE(at_field(*session, METHOD_ROW, METHOD_COL)) << shown(*session);
    session->type("R\r;\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    // The table is still empty, which gives 130. Once a rate exists the same command gets 78 in
    // the loop below.
    session->type("C\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(130))) << shown(*session);
    add_rate(*session, 1, "4", "0");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    session->type("Y\r");
    ASSERT_TRUE(row_shows(*session, FIRST_RATE_LINE, "4.000")) << shown(*session);
    // Add may extend the table but not alter it: C and D are refused even for the rate entered a
    // moment ago.
    for (const auto& [command, refusal] : {std::pair{"C", 78}, {"D", 80}}) {
        session->type(std::string(command) + "\r");
        EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(refusal))) << shown(*session);
        ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    }
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    EXPECT_EQ(company.chained_codes(9), (std::vector<int>{1}));
    EXPECT_TRUE(company.installation.consistent());
}

TEST(SalespersonMasterE2E, RatesKeepTheirCodesUniqueAndTheirThresholdsInOrder) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    change_into_rates(*session, 2);
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE + 2, "5000")) << shown(*session);

    // Code 4 at 3000 lies below code 3's 5000: message 62, the rate asked again.
    add_rate(*session, 4, "8", "3000");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << shown(*session);
    // The cursor goes back to the rate and not to the code, so the retry types the rate and
    // threshold again and leaves the code 4 standing.
    ASSERT_TRUE(at_field(*session, RATE_ROW, PERCENT_COL)) << shown(*session);
    session->type("8\r8000\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE + 3, "8000")) << shown(*session);

    // Without a threshold a code takes no part in the table.
    add_rate(*session, 5, "9", "0");
    // The threshold 0 is accepted although code 4 stands at 8000: the ordering applies to codes
    // that have a threshold.
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);

    session->type("A\r2\r");
    // The duplicate is refused as soon as the code is entered, before a rate is asked.
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(129))) << shown(*session);
    ASSERT_TRUE(at_field(*session, RATE_ROW, CODE_COL)) << shown(*session);
    // Two steps back are needed, from the code to the command and from the command to the number.
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);

    EXPECT_EQ(company.chained_codes(2), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(company.installation.consistent());
}

TEST(SalespersonMasterE2E, RatesAreChangedAndDeletedByTheirLineNumbers) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    session->type("t\r");  // sure mode off: nothing is asked before a rate is written
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, MENU_SURE_OFF)) << shown(*session);
    choose(*session, "c");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    // With sure mode off the second ";" leads straight to the rate command, so no Y is typed.
    session->type("2\r\r;\r;\r");
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);

    // The threshold of line 2 (code 2) may not reach code 3's; 4000 may.
    session->type("C\r2\r6.5\r6000\r");
    // 6000 is not below the 5000 of code 3, so the change is refused and the rate is asked again.
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << shown(*session);
    session->type("6.5\r4000\r");
    // After a change the line number is asked again, so several lines can be changed without a new
    // command.
    ASSERT_TRUE(at_field(*session, LINE_ROW, ENTRY_COL)) << shown(*session);
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE + 1, "4000")) << shown(*session);
    session->type("9\r");  // an empty line
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << shown(*session);
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);

    // Deleting line 1 moves the others up.
    session->type("D\r1\r");
    ASSERT_TRUE(row_shows(*session, FIRST_RATE_LINE, "4000")) << shown(*session);
    ASSERT_TRUE(at_field(*session, LINE_ROW, ENTRY_COL)) << shown(*session);
    // The salesperson is held until the user leaves its rates.
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    EXPECT_EQ(company.chained_codes(2), (std::vector<int>{2, 3}));
    const std::map<int, Record> rates = company.rates();
    // The key is the record number, not the rate code. Deleting record 1 relinks the others but
    // leaves them in their places.
    ASSERT_EQ(rates.count(2), 1u);
    EXPECT_EQ(field_of(rates.at(2), "threshold"), "4000");
    EXPECT_EQ(field_of(rates.at(2), "rate"), "6.5");
    EXPECT_TRUE(company.installation.consistent());

    session->type("2\r\r;\r;\r");
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    session->type("D\rA\r");  // every rate
    // The row is polled until the old value is gone. Deleting all rates ends at the command,
    // whereas deleting one line asks for another line.
    ASSERT_TRUE(test::settle(*session, [&] {
        return session->screen().row(FIRST_RATE_LINE).find("4000") == std::string::npos;
    })) << shown(*session);
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    EXPECT_TRUE(company.rates().empty());
    // Both ends of the chain must be cleared; a link left behind would point at a freed record.
    EXPECT_EQ(field_of(company.salespersons().at(2), "first_rate"), "0");
    EXPECT_EQ(field_of(company.salespersons().at(2), "last_rate"), "0");
    EXPECT_TRUE(company.installation.consistent());
}

TEST(SalespersonMasterE2E, MethodSIsRefusedWhileRatesExist) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    choose(*session, "c");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    // Six Enters after the number keep the name, two address lines, city, zip and telephone, which
    // brings the cursor to the method.
    session->type("2\r\r\r\r\r\r\rS\r;\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(134))) << shown(*session);
    EXPECT_TRUE(at_field(*session, METHOD_ROW, METHOD_COL)) << shown(*session);
}

TEST(SalespersonMasterE2E, DeleteAsksWhateverSureModeAndTakesTheRatesWithTheSalesperson) {
    Salespersons company(SALESPERSONS);
    auto session = company.start();
    session->type("t\r");
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, MENU_SURE_OFF)) << shown(*session);
    choose(*session, "d");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    session->type("2\r");
    // The question comes although sure mode was just turned off: deleting a salesperson does not
    // depend on it.
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    EXPECT_TRUE(session->screen().contains("ARE YOU SURE"));
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);

    EXPECT_EQ(company.salespersons().count(2), 0u);
    // The three rates on file all belonged to salesperson 2, so the file must now be empty.
    EXPECT_TRUE(company.rates().empty());
    EXPECT_TRUE(company.installation.consistent());
}

TEST(SalespersonMasterE2E, AFullRateFileAddsNothingAndNamesTheFile) {
    // A capacity of 3 is used up by the three rates loaded.
    Salespersons company(SALESPERSONS, 3);
    auto session = company.start();
    change_into_rates(*session, 2);
    // Code 9 is new and has no threshold, so no check of the entry can refuse it and the full file
    // is what stops it.
    add_rate(*session, 9, "10", "0");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << shown(*session);
    session->type("Y\r");
    EXPECT_TRUE(session->wait_for("KVAR0110.DAT")) << shown(*session);
    EXPECT_TRUE(session->screen().contains("no room for another record")) << shown(*session);
    session->type("\r");  // the message window
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    session->type(TAB);
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL)) << shown(*session);
    // A failed add must leave the chain as it was, with no link to a record that was never made.
    EXPECT_EQ(company.chained_codes(2), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(company.installation.consistent());
}

TEST(SalespersonMasterE2E, ViewRollsTheRatesAndRefusesToChangeThem) {
    std::string records = SALESPERSONS;
    // Salesperson 8 with eleven rates, codes 10 to 20: two pages.
    records += "file 9\nrecord at 8 SP-EIGHT\n  name \"Many Rates\"\n  kind R\n"
               "  first_rate @R10\n  last_rate @R20\nfile 10\n";
    for (int code = 10; code <= 20; ++code) {
        records += "record R" + std::to_string(code) + "\n  salesperson 8\n";
        // The ends of the chain stay open: code 20 gets no next and code 10 no previous, matching
        // the first and last links of the salesperson.
        if (code < 20) records += "  next @R" + std::to_string(code + 1) + "\n";
        if (code > 10) records += "  previous @R" + std::to_string(code - 1) + "\n";
        records += "  rate_code " + std::to_string(code) + "\n  rate 1\n";
    }
    Salespersons company(records.c_str());
    auto session = company.start();
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, NUMBER_COL));
    session->type("8\r");
    ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    // A page holds nine lines, so the first shows codes 10 to 18 on rows 12 to 20 and leaves 19
    // and 20 for the second.
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE + 8, "18")) << shown(*session);

    session->type("R\r");
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE, "19")) << shown(*session);
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE + 1, "20")) << shown(*session);
    // Rolling on from the last page returns to the first.
    session->type("R\r");
    EXPECT_TRUE(row_shows(*session, FIRST_RATE_LINE, "10")) << shown(*session);

    // The three changing commands each have a refusal of their own in View; X is no command at all
    // and gives 62.
    for (const auto& [command, refusal] : {std::pair{"C", 78}, {"A", 79}, {"D", 80}, {"X", 62}}) {
        session->type(std::string(command) + "\r");
        EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(refusal)))
            << command << "\n" << shown(*session);
        ASSERT_TRUE(at_field(*session, COMMAND_ROW, ENTRY_COL)) << shown(*session);
    }
    // The 3 rates of salesperson 2 and the 11 of salesperson 8, none added or removed.
    EXPECT_EQ(company.rates().size(), 14u);
}

TEST(SalespersonMasterE2E, TheSalespersonIsHeldWithItsRatesAndDeletingRatesIsAuthorized) {
    Salespersons company(SALESPERSONS);
    ASSERT_EQ(company.installation.kvutil({"auth", "01", "delete=4321"}).status, 0);
    auto editing = company.start(1);
    // Leaves the first console at the rate command, where it still holds salesperson 2.
    change_into_rates(*editing, 2);

    // Another console can neither show nor change the salesperson meanwhile.
    auto other = company.start(2);
    choose(*other, "v");
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, NUMBER_COL));
    other->type("2\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << shown(*other);
    // Leaves the number entry for the action menu, so that Change can be tried after View.
    other->type(TAB);
    choose(*other, "c");
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, NUMBER_COL));
    other->type("2\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << shown(*other);
    // The second console stays at this field until the salesperson is given up, and its next entry
    // is typed here.
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, NUMBER_COL)) << shown(*other);

    // Deleting rates asks for the company's Delete authorization; a wrong code gives 22.
    editing->type("D\r");
    ASSERT_TRUE(editing->wait_for("Authorization For Delete:")) << shown(*editing);
    editing->type("1234\r");
    // A wrong code ends the command, so D has to be given again before another code can be tried.
    EXPECT_TRUE(row_shows(*editing, MESSAGE_ROW, message(22))) << shown(*editing);
    ASSERT_TRUE(at_field(*editing, COMMAND_ROW, ENTRY_COL)) << shown(*editing);
    editing->type("D\r");
    ASSERT_TRUE(editing->wait_for("Authorization For Delete:")) << shown(*editing);
    editing->type("4321\r");
    ASSERT_TRUE(at_field(*editing, LINE_ROW, ENTRY_COL)) << shown(*editing);
    editing->type("3\rY\r");
    ASSERT_TRUE(test::settle(*editing, [&] {
        return editing->screen().row(FIRST_RATE_LINE + 2).find("5000") == std::string::npos;
    })) << shown(*editing);
    editing->type(TAB);
    ASSERT_TRUE(at_field(*editing, COMMAND_ROW, ENTRY_COL)) << shown(*editing);
    // The first Tab went from the line number to the command; this one leaves the rates and so
    // gives up the salesperson.
    editing->type(TAB);
    ASSERT_TRUE(at_field(*editing, NUMBER_ROW, NUMBER_COL)) << shown(*editing);

    // Given up, the salesperson is the other console's to change.
    other->type("2\r");
    EXPECT_TRUE(row_shows(*other, NAME_ROW, "Okafor, Daniel")) << shown(*other);
    // The second console reads the table after the change and still finds code 2 with its 1000 on
    // the second line.
    EXPECT_TRUE(row_shows(*other, FIRST_RATE_LINE + 1, "1000")) << shown(*other);
    other->type(TAB);
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, NUMBER_COL)) << shown(*other);
    // Code 3 is gone, and the last link must now lead to code 2, which chained_codes checks as
    // well.
    EXPECT_EQ(company.chained_codes(2), (std::vector<int>{1, 2}));
    EXPECT_TRUE(company.installation.consistent());
}

}  // namespace
}  // namespace kv
