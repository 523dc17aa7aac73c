// Customer master maintenance (KVAR01) as users meet it, in pseudo-terminals on a throw-away
// installation made with kvutil: adding a customer through every group, finding customers by
// their three keys, the refusals of Add and Delete, the first start on an empty company, and two
// consoles working on the same customers at once. What lands in the files is read back with
// kvutil (export, dump, check).
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/keys.h"
#include "tests/support/maintenance_session.h"

namespace kv {
namespace {

using test::at_field;
using test::choose;
using test::Company;
using test::MENU_SURE_OFF;
using test::MENU_SURE_ON;
using test::message;
using test::MESSAGE_ROW;
using test::PROMPT_ROW;
using test::PtySession;
using test::Record;
using test::row_shows;
using test::SURE_COL;

namespace k = test::keys;
const std::string TAB = "\t";
// Keys of the ANSI profile's far forms and Insert, as tmux and xterm send them.
const std::string HOME = "\x1b[1~", END = "\x1b[F", INSERT = "\x1b[2~";
const std::string PAGE_UP = "\x1b[5~", PAGE_DOWN = "\x1b[6~";

// Where the form takes its keys (row, column), and the answers of the prompts.
constexpr int NUMBER_ROW = 3, NAME_ROW = 4, TELEPHONE_ROW = 10, KEY_COL = 14;
constexpr int CODES_ROW = 13, FOURTH_CODE_COL = 26;

// Tax codes 2 and 7, salesperson 1, and customers whose three keys sort differently:
//   by number     A100 Zephyr, B200 Beacon, C300 Marlin
//   by name       Beacon, Marlin, Zephyr
//   by telephone  Zephyr 555-0100, Marlin 555-0200, Beacon 555-0300
// The control record is left as a new company has it.
constexpr const char* CUSTOMERS = R"(
file 12
record at 2 TAX-COUNTY
  description "County sales tax"
record at 7 TAX-STATE
  description "State sales tax"
file 9
record at 1 SP-MORGAN
  name "Morgan, Ellen"
file 1
record C-ZEPHYR
  customer_number A100
  name "Zephyr Anchors"
  telephone 555-0100
  cost_ptd 575.6
record C-BEACON
  customer_number B200
  name "Beacon Chandlery"
  telephone 555-0300
record C-MARLIN
  customer_number C300
  name "Marlin Coral Works"
  telephone 555-0200
)";

// Customers whose links or amounts stand in the way of their deletion.
constexpr const char* LINKED_CUSTOMERS = R"(
file 1
record D-OPEN-ITEMS
  customer_number D400
  name "Has Open Items"
  first_open_item @OI-D400
  last_open_item @OI-D400
  first_budget @B-D400
  last_budget @B-D400
record D-BUDGETS
  customer_number D500
  name "Has Budgets"
  first_budget @B-D500
  last_budget @B-D500
record D-SHIP-TOS
  customer_number D600
  name "Has Ship-Tos"
  first_ship_to @ST-D600
  last_ship_to @ST-D600
record D-CREDIT
  customer_number D700
  name "Has Unapplied Credit"
  unapplied_credit 12.5
  finance_charges_ptd 3
record D-FINANCE
  customer_number D800
  name "Has Finance Charges"
  finance_charges_ptd 4.25
file 15
record ST-D600
  customer @D-SHIP-TOS
  ship_to_number 1
  name "Loading Dock"
file 6
record OI-D400
  customer @D-OPEN-ITEMS
  reference INV00400
file 8
record B-D400
  customer @D-OPEN-ITEMS
record B-D500
  customer @D-BUDGETS
)";

// Every group of a new customer after its number, each field typed (dates in full, so that the
// working date does not matter). The codes are 7, 0, 2, 0.
const std::string EVERY_GROUP =
    // group 8: name, two address lines, city, zip, contact, telephone, territory
    "Smith, John\r1 Main St\rSuite 4\rSpringfield, IL\r62701\rJohn Smith\r555-0150\rnorth\r"
    // group 12: date opened, salesperson, ship via, freight zone
    "07/04/86\r1\rUPS\r3\r"
    // group 9: terms, discount %, discount days, due days, credit limit, statements, charges
    "2% 10 NET 30\r2\r10\r30\r5000\ry\rn\r"
    // group 10: four codes, balance, unapplied credit, last sale, last payment, high, statement
    "7\r0\r2\r0\r1200.50\r25\r06/01/86\r06/15/86\r3000\r900\r"
    // group 11: period sales, cost, payments, discounts, credits, charges; the same for the year
    "100\r60\r50\r2\r1\r3\r1000\r600\r500\r20\r10\r30\r";

// The shortest way through the groups of a new customer: a name, the two Y/N answers and ";"
// to end each group.
std::string briefly(const std::string& name) {
    return name + "\r;\r" + ";\r" + ";\rY\rN\r" + ";\r" + ";\r";
}

// A screen format file cut down to its first record holds no layout of the program: the
// program gives way to the module menu, once the user has read message 44, instead of going
// round its steps for ever without reading a key.
TEST(CustomerMasterE2E, AScreenFormatFileCutShortGivesWayToTheModuleMenu) {
    Company company(CUSTOMERS);
    std::filesystem::resize_file(company.installation.files() + "KVARSCFM.DAT", 36);
    auto session = company.installation.start(
        "KVAR0002.EXE", 1, {company.installation.programs() + "KVAR0102.OVR"});
    ASSERT_TRUE(session->wait_for("Message Number: 63/ 44")) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("A screen layout of this program is missing."));
    session->type(" ");
    EXPECT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,Help,Date,New,#:"))
        << session->screen().text();
    EXPECT_TRUE(row_shows(*session, 0, "Accounts Receivable")) << session->screen().text();
}

// The stored records of the customer master's layout in a screen format file: the program's
// first record is [1, 0, 0], its byte 8-9 the count of the records that follow on from it.
struct StoredLayout {
    std::string bytes;
    size_t first = 0;  // offset of the program's first record
    size_t count = 0;
    uint8_t* record(size_t i) { return reinterpret_cast<uint8_t*>(&bytes[first + 36 * i]); }
};

StoredLayout customer_master_layout(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    StoredLayout layout{std::string(std::istreambuf_iterator<char>(file), {})};
    for (size_t at = 36; at + 36 <= layout.bytes.size(); at += 36) {
        if (layout.bytes.compare(at, 3, std::string("\x01\x00\x00", 3)) != 0) continue;
        layout.first = at;
        layout.count = static_cast<uint8_t>(layout.bytes[at + 8]) * 256u +
                       static_cast<uint8_t>(layout.bytes[at + 9]);
        break;
    }
    EXPECT_NE(layout.first, 0u) << "no layout of program 1 in " << path;
    return layout;
}

// Group 2 (the customer number) renumbered to a group the program has no use for.
void lose_number_group(StoredLayout& layout) {
    for (size_t i = 0; i < layout.count; ++i)
        if (layout.record(i)[2] == 2) layout.record(i)[2] = 99;
}

// The customer number's field made a field of file 99, which the program has not open.
void number_from_a_file_not_open(StoredLayout& layout) {
    constexpr int FIELD_SOURCE = 17, FIELD_FILE = 15, FIELD_KIND = 3;
    for (size_t i = 0; i < layout.count; ++i) {
        uint8_t* record = layout.record(i);
        if (record[2] != 2 || record[FIELD_KIND] != 3) continue;
        record[FIELD_SOURCE] = 'D';
        record[FIELD_FILE] = 99;
    }
}

// The program's record count cut short before group 8, the first group of a customer's data.
void lose_data_groups(StoredLayout& layout) {
    size_t kept = 0;
    while (kept < layout.count && layout.record(kept)[2] != 8) ++kept;
    layout.record(0)[8] = static_cast<uint8_t>(kept >> 8);
    layout.record(0)[9] = static_cast<uint8_t>(kept);
}

// A screen format file damaged so that some groups of the program load and others do not, or
// a field names a file the program has not open: the first group the user would enter that
// cannot be entered ends the program with its message (it is never taken as entered, which
// went round the steps for ever or wrote a customer of a number alone), and the module menu
// follows once the user has read it.
TEST(CustomerMasterE2E, AGroupThatCannotBeEnteredGivesWayToTheModuleMenu) {
    struct Case {
        const char* what;
        void (*damage)(StoredLayout&);
        std::string keys;           // after Add, up to the group that cannot be entered
        const char* binding_refused;  // the window of binding the number's buffer, if any
        const char* message;        // the window of the form entry
        const char* first_line;
    };
    const Case cases[] = {
        {"the number group", lose_number_group, "", "Message Number: 79/ 42",
         "Message Number: 76/ 42", "A screen or report layout is incomplete."},
        {"the data groups", lose_data_groups, "N100\r", nullptr, "Message Number: 76/ 42",
         "A screen or report layout is incomplete."},
        {"the number's file", number_from_a_file_not_open, "", "Message Number: 79/ 46",
         "Message Number: 76/ 12", "A file the program needs is not open."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Company company(CUSTOMERS);
        const std::string path = company.installation.files() + "KVARSCFM.DAT";
        StoredLayout layout = customer_master_layout(path);
        c.damage(layout);
        std::ofstream(path, std::ios::binary) << layout.bytes;

        auto session = company.start(1);
        choose(*session, "a");
        if (c.binding_refused != nullptr) {
            ASSERT_TRUE(session->wait_for(c.binding_refused)) << session->screen().text();
            session->type(" ");
        }
        session->type(c.keys);
        ASSERT_TRUE(session->wait_for(c.message)) << session->screen().text();
        EXPECT_TRUE(session->screen().contains(c.first_line)) << session->screen().text();
        session->type(" ");
        EXPECT_TRUE(row_shows(*session, PROMPT_ROW, "Select- Quit,Help,Date,New,#:"))
            << session->screen().text();
        EXPECT_TRUE(row_shows(*session, 0, "Accounts Receivable")) << session->screen().text();
        EXPECT_EQ(company.customers().count("N100"), 0u);
    }
}

TEST(CustomerMasterE2E, AddedCustomerLandsInTheFilesAndViewShowsItBack) {
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("c100\r" + EVERY_GROUP);
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL)) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("ARE YOU SURE"));
    session->type("Y\r");
    // Written: the form is blank again and waits for the next number.
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    EXPECT_TRUE(test::settle(*session, [&] {
        return session->screen().row(NAME_ROW).find("Smith") == std::string::npos;
    })) << session->screen().text();

    const auto customers = company.customers();
    ASSERT_EQ(customers.count("C100"), 1u);
    const Record& added = customers.at("C100");
    const std::map<std::string, std::string> expected{
        {"name", "Smith, John"},      {"address_2", "Suite 4"},   {"zip_code", "62701"},
        {"telephone", "555-0150"},    {"territory", "NORTH"},     {"date_opened", "07/04/86"},
        {"salesperson", "1"},         {"ship_via", "UPS"},        {"freight_zone", "3"},
        {"terms", "2% 10 NET 30"},    {"discount_percent", "2"},  {"due_days", "30"},
        {"credit_limit", "5000"},     {"print_statement", "Y"},   {"finance_charge", "N"},
        {"tax_code_1", "7"},          {"tax_code_2", "0"},        {"tax_code_3", "2"},
        {"balance", "1200.5"},        {"unapplied_credit", "25"}, {"last_payment_date", "06/15/86"},
        {"last_statement_balance", "900"}, {"cost_ptd", "60"},    {"finance_charges_ytd", "30"},
        {"first_open_item", "0"},
    };
    for (const auto& [field, value] : expected) EXPECT_EQ(added.at(field), value) << field;
    // The record, an entry in each of its four indexes and the file header agree.
    EXPECT_TRUE(company.consistent());

    session->type(TAB);
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("C100\r");
    ASSERT_TRUE(row_shows(*session, NAME_ROW, "Smith, John")) << session->screen().text();
    const auto& screen = session->screen();
    EXPECT_NE(screen.row(NUMBER_ROW).find("C100"), std::string::npos);
    EXPECT_NE(screen.row(NUMBER_ROW).find("07/04/86"), std::string::npos);
    EXPECT_NE(screen.row(7).find("Springfield, IL"), std::string::npos);
    EXPECT_NE(screen.row(10).find("5000.00"), std::string::npos);
    EXPECT_NE(screen.row(CODES_ROW).find("7   0   2   0"), std::string::npos);
    EXPECT_NE(screen.row(18).find("60.00"), std::string::npos);
}

TEST(CustomerMasterE2E, EmptyKeysWalkInKeyOrderAndTypedKeysFindTheirFirstMatch) {
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));

    // Enter on the empty key shows one customer after the other, then message 5 past the last;
    // the walk then begins again at the first.
    for (const char* name : {"Zephyr Anchors", "Beacon Chandlery", "Marlin Coral Works"}) {
        session->type("\r");
        ASSERT_TRUE(row_shows(*session, NAME_ROW, name)) << session->screen().text();
    }
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(5))) << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Zephyr Anchors")) << session->screen().text();

    // A typed prefix finds the first number that begins with it; a text no number begins with
    // gives message 33, and Enter then shows the customer whose number follows it.
    session->type("B\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Beacon Chandlery")) << session->screen().text();
    session->type("BX\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(33))) << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Marlin Coral Works")) << session->screen().text();
    EXPECT_NE(session->screen().row(NUMBER_ROW).find("C300"), std::string::npos);
}

// An import takes no customer without a number, as Add takes none; a name that holds terminal
// controls (a window title and a clear-screen sequence) is shown with blanks for its escapes,
// and no sequence of it reaches the terminal (its bell, which starts none, may ring).
TEST(CustomerMasterE2E, ImportedTextNeverReachesTheTerminalAsControls) {
    Company company(CUSTOMERS);
    const std::string name = "Quill\x1b]0;owned\x07\x1b[2J Ltd";
    const std::string csv = company.installation.home() + "customers.csv";
    std::ofstream(csv) << "customer_number,name\n" << "Q900,\"" << name << "\"\n";
    std::ofstream(csv + ".blank") << "customer_number,name\nQ901,Fine\n\"  \",Nobody\n";

    const test::CommandOutcome blank = company.kvutil({"import", "01", "1", csv + ".blank"});
    EXPECT_EQ(blank.status, 1);
    EXPECT_NE(blank.err.find("row 2 (line 3): the primary key is blank; nothing was written"),
              std::string::npos)
        << blank.err;
    EXPECT_EQ(company.customers().count("Q901"), 0u);
    const test::CommandOutcome taken = company.kvutil({"import", "01", "1", csv});
    ASSERT_EQ(taken.status, 0) << taken.err;

    auto session = company.start(1);
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("Q900\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Quill ]0;owned [2J Ltd"))
        << session->screen().text();
    EXPECT_EQ(session->output().find("\x1b]0;"), std::string::npos);
    EXPECT_EQ(session->output().find("\x1b[2J Ltd"), std::string::npos);
}

TEST(CustomerMasterE2E, AtSwitchesFromKeyToKeyEachKeepingItsPlace) {
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("\r\r");  // by number: A100, then B200
    ASSERT_TRUE(row_shows(*session, NAME_ROW, "Beacon Chandlery"));

    // Key 2, the name: its walk starts at the first name.
    session->type("@\r");
    ASSERT_TRUE(at_field(*session, NAME_ROW, KEY_COL)) << session->screen().text();
    session->type("\r");
    ASSERT_TRUE(row_shows(*session, NAME_ROW, "Beacon Chandlery"));

    // Key 3, the telephone: 555-0100 first.
    session->type("@\r");
    ASSERT_TRUE(at_field(*session, TELEPHONE_ROW, KEY_COL)) << session->screen().text();
    session->type("\r");
    ASSERT_TRUE(row_shows(*session, NAME_ROW, "Zephyr Anchors"));

    // Back to key 1: its field shows where it stopped, and the walk goes on from there.
    session->type("@\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL)) << session->screen().text();
    EXPECT_NE(session->screen().row(NUMBER_ROW).find("B200__"), std::string::npos)
        << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Marlin Coral Works"));
    // Key 2 kept its place as well: its field shows Beacon over the Marlin record, and the walk
    // by name goes on after Beacon.
    session->type("@\r");
    ASSERT_TRUE(at_field(*session, NAME_ROW, KEY_COL));
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Beacon Chandlery__")) << session->screen().text();
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Marlin Coral Works"));
    EXPECT_NE(session->screen().row(NUMBER_ROW).find("C300"), std::string::npos);
}

TEST(CustomerMasterE2E, APickFromTheLookUpListIsWhereTheWalkGoesOn) {
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "v");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    // F1 explains the key; any key closes the help.
    session->type(k::f1);
    ASSERT_TRUE(session->wait_for("Customer number: up to six letters or digits."))
        << session->screen().text();
    session->type("\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));

    // The list by number, with the names beside; the second line is picked and taken as typed.
    // Page Down and Page Up move as the arrows do.
    session->type(k::f6);
    ASSERT_TRUE(session->wait_for("B200  |Beacon Chandlery")) << session->screen().text();
    session->type(k::down + PAGE_DOWN + PAGE_UP + "\r\r");
    ASSERT_TRUE(row_shows(*session, NAME_ROW, "Beacon Chandlery")) << session->screen().text();
    // An empty key goes on after the picked customer.
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "Marlin Coral Works")) << session->screen().text();
}

TEST(CustomerMasterE2E, AddRefusesTakenAndBlankNumbersAndRepeatedCodesAndNKeepsTheValues) {
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "A");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));

    session->type("A100\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(100))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));

    // Codes 7, 0, 2, 7: message 74 once group 10 is done, with the cursor on the fourth code.
    session->type("N100\rNew Customer\r;\r;\r;\rY\rN\r7\r0\r2\r7\r;\r");
    ASSERT_TRUE(row_shows(*session, MESSAGE_ROW, message(74))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, CODES_ROW, FOURTH_CODE_COL));
    session->type("0\r;\r;\r");

    // N to the question: group 8 again, at its first field, with every value kept.
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL));
    session->type("N\r");
    ASSERT_TRUE(at_field(*session, NAME_ROW, KEY_COL)) << session->screen().text();
    EXPECT_NE(session->screen().row(NAME_ROW).find("New Customer"), std::string::npos);
    EXPECT_NE(session->screen().row(CODES_ROW).find("7   0   2   0"), std::string::npos);
    session->type("\r;\r;\r;\r;\r;\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL));
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));

    const auto customers = company.customers();
    EXPECT_EQ(customers.size(), 4u);
    ASSERT_EQ(customers.count("N100"), 1u);
    EXPECT_EQ(customers.at("N100").at("name"), "New Customer");
    EXPECT_EQ(customers.at("N100").at("tax_code_1"), "7");
    EXPECT_EQ(customers.at("N100").at("tax_code_4"), "0");
    EXPECT_TRUE(company.consistent());
}

TEST(CustomerMasterE2E, DeleteRefusesLinkedCustomersWhateverSureModeAndWarnsAboutAmounts) {
    Company company(LINKED_CUSTOMERS);
    auto session = company.start(1);

    // Sure mode off: the refusals still hold. D400 has open items and budget records: the open
    // items are named.
    choose(*session, "T");
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, MENU_SURE_OFF));
    choose(*session, "D");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    const std::pair<const char*, int> refusals[] = {{"D400", 156}, {"D500", 157}, {"D600", 158}};
    for (const auto& [number, refusal] : refusals) {
        session->type(std::string(number) + "\r");
        EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(refusal)))
            << number << "\n" << session->screen().text();
        EXPECT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    }
    // A warning does not stop the deletion: with sure mode off it is done at once.
    session->type("D800\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(160))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type(TAB);

    // Sure mode on: the unapplied credit is named (not the finance charges it has too), N keeps
    // the customer and Y deletes it.
    choose(*session, "T");
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, MENU_SURE_ON));
    choose(*session, "D");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("D700\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(159))) << session->screen().text();
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL));
    session->type("N\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("D700\r");
    ASSERT_TRUE(at_field(*session, PROMPT_ROW, SURE_COL));
    session->type("Y\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    EXPECT_EQ(session->screen().row(MESSAGE_ROW).find(message(160)), std::string::npos);

    const auto customers = company.customers();
    for (const char* kept : {"D400", "D500", "D600"}) EXPECT_EQ(customers.count(kept), 1u) << kept;
    for (const char* gone : {"D700", "D800"}) EXPECT_EQ(customers.count(gone), 0u) << gone;
    EXPECT_TRUE(company.consistent());
}

// Home, End and Insert edit the field; keys the profile does not name ring the bell and type
// nothing, and Page Up does nothing in a field.
TEST(CustomerMasterE2E, HomeEndAndInsertEditAFieldAndUnknownKeysTypeNothing) {
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("c100\r");
    ASSERT_TRUE(at_field(*session, NAME_ROW, KEY_COL)) << session->screen().text();
    const int bells = session->times_written("\a");
    const std::string f12 = "\x1b[24~", ctrl_right = "\x1b[1;5C";
    session->type("Smith" + HOME + INSERT + "John " + END + f12 + ctrl_right + PAGE_UP + "!");
    EXPECT_TRUE(row_shows(*session, NAME_ROW, "John Smith!_")) << session->screen().text();
    EXPECT_TRUE(at_field(*session, NAME_ROW, KEY_COL + 11));
    EXPECT_EQ(session->times_written("\a"), bells + 2);
}

// A date that does not exist is refused like every other invalid value; the user stays on it.
TEST(CustomerMasterE2E, ImpossibleDateIsRefusedAndTheFieldAsksAgain) {
    constexpr int DATE_OPENED_COL = 61;
    Company company(CUSTOMERS);
    auto session = company.start(1);
    choose(*session, "a");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("c100\rSmith\r;\r");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, DATE_OPENED_COL)) << session->screen().text();
    session->type("02/30/86\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(62))) << session->screen().text();
    EXPECT_TRUE(at_field(*session, NUMBER_ROW, DATE_OPENED_COL)) << session->screen().text();
    // Taken: the salesperson below is asked next.
    session->type("02/28/86\r");
    EXPECT_TRUE(at_field(*session, NAME_ROW, DATE_OPENED_COL)) << session->screen().text();
    EXPECT_TRUE(row_shows(*session, NUMBER_ROW, "02/28/86"));
}

TEST(CustomerMasterE2E, DeleteNeedsTheCompanysDeleteAuthorization) {
    Company company(LINKED_CUSTOMERS);
    ASSERT_EQ(company.kvutil({"auth", "01", "delete=4321"}).status, 0);
    auto session = company.start(1);

    choose(*session, "D");
    ASSERT_TRUE(session->wait_for("Enter Company 01's Authorization For Delete:"))
        << session->screen().text();
    session->type("1234\r");
    EXPECT_TRUE(row_shows(*session, MESSAGE_ROW, message(22))) << session->screen().text();
    // Back on the menu, without a key to delete by.
    choose(*session, "D");
    ASSERT_TRUE(session->wait_for("Enter Company 01's Authorization For Delete:"));
    // A typo is taken back with backspace, its X with it.
    session->type("439\x7f");
    ASSERT_TRUE(row_shows(*session, PROMPT_ROW, "Delete:XX")) << session->screen().text();
    EXPECT_FALSE(session->screen().contains("Delete:XXX"));
    session->type("21\r");
    EXPECT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL)) << session->screen().text();
}

TEST(CustomerMasterE2E, FirstStartSetsUpTheControlRecordAndLaterStartsLeaveIt) {
    Company company(CUSTOMERS);
    EXPECT_EQ(company.control_record(), "") << "the demo records leave it as new";
    company.start(1);
    const std::string set_up = company.control_record();
    EXPECT_NE(set_up.find("cost_decimals 2"), std::string::npos) << set_up;
    EXPECT_NE(set_up.find("amount_decimals 2"), std::string::npos) << set_up;
    EXPECT_NE(set_up.find("control_set_up 1"), std::string::npos) << set_up;

    // An operator gives costs three decimals (field 5: record 0, after the 16-byte file header).
    {
        std::fstream file(company.customer_file(),
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(16);
        file.put(3);
    }
    auto session = company.start(1);
    const std::string kept = company.control_record();
    EXPECT_NE(kept.find("cost_decimals 3"), std::string::npos) << kept;
    EXPECT_NE(kept.find("amount_decimals 2"), std::string::npos) << kept;
    // The setting reaches the screen: A100's period cost of 575.6 shows three decimals.
    choose(*session, "V");
    ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    session->type("A100\r");
    EXPECT_TRUE(row_shows(*session, 18, "575.600")) << session->screen().text();
}

TEST(CustomerMasterE2E, AConsoleChangingACustomerHoldsItAgainstTheOthers) {
    Company company(CUSTOMERS);
    auto changing = company.start(1);
    auto other = company.start(2);

    choose(*changing, "C");
    ASSERT_TRUE(at_field(*changing, NUMBER_ROW, KEY_COL));
    changing->type("B200\r");
    ASSERT_TRUE(at_field(*changing, NAME_ROW, KEY_COL)) << changing->screen().text();

    choose(*other, "V");
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, KEY_COL));
    other->type("B200\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << other->screen().text();
    other->type("A100\r");  // other customers are free
    EXPECT_TRUE(row_shows(*other, NAME_ROW, "Zephyr Anchors")) << other->screen().text();
    other->type(TAB);
    choose(*other, "C");
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, KEY_COL));
    other->type("B200\r");
    EXPECT_TRUE(row_shows(*other, MESSAGE_ROW, message(6))) << other->screen().text();
    EXPECT_TRUE(at_field(*other, NUMBER_ROW, KEY_COL));

    // Once written, the customer is free again and shows the change.
    changing->type(briefly("Beacon Ship Chandlery"));
    ASSERT_TRUE(at_field(*changing, PROMPT_ROW, SURE_COL));
    changing->type("Y\r");
    ASSERT_TRUE(at_field(*changing, NUMBER_ROW, KEY_COL));
    other->type("B200\r");
    EXPECT_TRUE(at_field(*other, NAME_ROW, KEY_COL)) << other->screen().text();
    EXPECT_NE(other->screen().row(NAME_ROW).find("Beacon Ship Chandlery"), std::string::npos);
    // Backing out of the name gives the customer up again (the checker reads every record).
    other->type(TAB);
    ASSERT_TRUE(at_field(*other, NUMBER_ROW, KEY_COL));
    EXPECT_TRUE(company.consistent());
}

TEST(CustomerMasterE2E, TwoConsolesAddingTheSameNumberAddItOnce) {
    Company company(CUSTOMERS);
    auto first = company.start(1);
    auto second = company.start(2);
    // Both pass the number check before either writes.
    for (PtySession* session : {first.get(), second.get()}) {
        choose(*session, "A");
        ASSERT_TRUE(at_field(*session, NUMBER_ROW, KEY_COL));
    }
    first->type("Z900\r" + briefly("First Console"));
    second->type("Z900\r" + briefly("Second Console"));
    ASSERT_TRUE(at_field(*first, PROMPT_ROW, SURE_COL)) << first->screen().text();
    ASSERT_TRUE(at_field(*second, PROMPT_ROW, SURE_COL)) << second->screen().text();

    first->type("Y\r");
    ASSERT_TRUE(at_field(*first, NUMBER_ROW, KEY_COL));
    EXPECT_EQ(first->screen().row(MESSAGE_ROW).find(message(100)), std::string::npos);
    second->type("Y\r");
    EXPECT_TRUE(row_shows(*second, MESSAGE_ROW, message(100))) << second->screen().text();
    EXPECT_TRUE(at_field(*second, NUMBER_ROW, KEY_COL));

    const auto customers = company.customers();
    EXPECT_EQ(customers.size(), 4u);
    ASSERT_EQ(customers.count("Z900"), 1u);
    EXPECT_EQ(customers.at("Z900").at("name"), "First Console");
    EXPECT_TRUE(company.consistent());
}

}  // namespace
}  // namespace kv
