// The customer list KVAR09 as a user meets it, in a pseudo-terminal on an installation made with
// kvutil (install, company add, demo): the list printed to a file, to the screen with its pauses
// and to printers mapped to a file or a command; the ranges and orders; labels with the
// alignment check; the interrupt key during a printout; and a format read record by record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "platform/posix_os.h"
#include "base/value_text.h"
#include "files/report_format_file.h"
#include "tests/support/file_contents.h"
#include "tests/support/installation.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::column;
using test::PtySession;
using test::settle;
using test::TempDir;
using test::trimmed;

constexpr int TERMINAL = 4;
constexpr const char* COMPANY_NAME = "Harbourside Supply Co.";
constexpr const char* ACTION_MENU = "Select- Quit,Print:";
constexpr const char* PAUSE = "Please Enter RTN To Continue:";
constexpr const char* INTERRUPT_PROMPT = "Select- Continue,Abort Print,Module Menu:";
constexpr int PAGE_LENGTH = 66;
constexpr int SECTION_LINES = 6;  // of the list's heading, detail and totals

enum : int { LIST = 1, LABELS = 2, TELEPHONES = 3 };

std::string source_dir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string() +
           "/install/";
}

std::string file_text(const std::string& path) {
    const std::vector<uint8_t> bytes = test::file_contents(path);
    return {bytes.begin(), bytes.end()};
}

// The lines of a printout, each without its "\r\n"; false when a line lacks the ending.
bool printout_lines(const std::string& text, std::vector<std::string>* lines) {
    lines->clear();
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return false;
        lines->push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return true;
}

// The demo customers as the demo source gives them: field name to value text.
using Customer = std::map<std::string, std::string>;

std::vector<Customer> demo_customers() {
    std::ifstream in(source_dir() + "demo/company01.src");
    std::vector<Customer> customers;
    std::string line;
    int file = 0;
    bool in_record = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') continue;
        if (word == "file") {
            words >> file;
            in_record = false;
        } else if (word == "header") {
            in_record = false;
        } else if (word == "record") {
            in_record = file == 1;
            if (in_record) customers.emplace_back();
        } else if (in_record) {
            std::string value;
            std::getline(words >> std::ws, value);
            if (value.size() >= 2 && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            customers.back()[word] = value;
        }
    }
    return customers;
}

std::string amount_text(double amount, int decimals = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, amount);
    return text;
}

std::string amount_total(const std::vector<Customer>& customers, const std::string& field) {
    double total = 0;
    for (const Customer& customer : customers) {
        const auto found = customer.find(field);
        if (found != customer.end()) total += std::stod(found->second);
    }
    return amount_text(total);
}

// What company 01 is filled with: the demo data, the demo data with lines of its source
// replaced, or nothing.
struct DemoData {
    bool filled = true;
    std::vector<std::pair<std::string, std::string>> replaced_lines;
};

// An installation with company 01 filled as asked; printers 2 and 3 print into files of the
// installation, printer 3 through a command.
class ListInstallation {
public:
    explicit ListInstallation(const DemoData& demo) {
        EXPECT_EQ(test::run_kvutil({"install", home()}).status, 0);
        EXPECT_EQ(test::run_kvutil({"--home", home(), "company", "add", "01", COMPANY_NAME}).status, 0);
        if (!demo.filled) return;
        std::string source = file_text(source_dir() + "demo/company01.src");
        for (const auto& [line, replacement] : demo.replaced_lines) {
            const size_t at = source.find(line);
            EXPECT_NE(at, std::string::npos) << line;
            if (at != std::string::npos) source.replace(at, line.size(), replacement);
        }
        test::write_file(path("DEMO.SRC"), source);
        EXPECT_EQ(test::run_kvutil({"--home", home(), "demo", "01", path("DEMO.SRC")}).status, 0);
    }

    std::string home() const { return dir.path("ar/"); }
    std::string path(const std::string& name) const { return home() + name; }

    std::unique_ptr<PtySession> start_list() const {
        const std::map<std::string, std::string> env = {
            {"VUSER", home() + "user/"},      {"VFILES", home() + "files/"},
            {"VPROGS", home() + "programs/"}, {"TERMNO", std::to_string(TERMINAL)},
            {"LPT1", "|cat >/dev/null; exit 3"}, {"COM1", "/dev/full"},
            {"COM2", "|exec sleep 600"},
            {"LPT2", path("LPT2.OUT")},       {"LPT3", "|cat >> " + path("PIPE.OUT")}};
        return std::make_unique<PtySession>(home() + "programs/KVAR0102.EXE",
                                            std::vector<std::string>{"KVAR0902.OVR"}, env, home());
    }

    // The formats of the installation, changed by `change`, as the company's own format file.
    void company_formats(const std::function<void(std::vector<ReportFormat>&)>& change) const {
        std::vector<ReportFormat> formats;
        ASSERT_EQ(read_report_format_file(home() + "files/KVAR00PL.DAT", &formats), 0);
        change(formats);
        ASSERT_EQ(write_report_format_file(home() + "user/KVAR01PL.DAT", formats), 0);
    }

    TempDir dir;
};

ReportFormat& format_of(std::vector<ReportFormat>& formats, int number) {
    for (ReportFormat& format : formats)
        if (format.program == 9 && format.number == number) return format;
    throw std::runtime_error("no such format");
}

class CustomerListE2E : public ::testing::Test {
protected:
    explicit CustomerListE2E(const DemoData& demo = {}) : installation(demo) {}

    void SetUp() override {
        session = installation.start_list();
        ASSERT_TRUE(at_action_menu()) << screen();
    }

    std::string screen() const { return session->screen().text(); }

    bool at_action_menu() {
        return settle(*session, [&] { return session->screen().row(22).starts_with(ACTION_MENU); });
    }
    bool cursor_at(int r, int c) {
        return settle(*session, [&] {
            return session->screen().cursor_row() == r && session->screen().cursor_col() == c;
        });
    }
    // Row `r` shows `text` from column `col` on.
    bool shows(int r, size_t col, const std::string& text) {
        return settle(*session, [&] {
            const std::string row = session->screen().row(r);
            return row.size() >= col + text.size() && row.compare(col, text.size(), text) == 0;
        });
    }

    // Print, the format's number, then the selections typed field by field (each ending with
    // Return; ";" ends the group).
    void choose(int format, const std::string& selections = ";\r") {
        session->type("p\r");
        ASSERT_TRUE(shows(7, 4, "3  Telephone List")) << screen();
        session->type(std::to_string(format) + "\r");
        ASSERT_TRUE(cursor_at(5, 49)) << screen();
        session->type(selections);
    }
    void answer_device(const std::string& keys) {
        ASSERT_TRUE(shows(22, 0, "Select- Screen,Printer")) << screen();
        session->type(keys);
    }
    // The device question answered with a file: its path, named as typed.
    std::string to_file(const std::string& name, const std::string& typed_ahead = "") {
        answer_device("F\r");
        EXPECT_TRUE(shows(22, 0, "File Name")) << screen();
        session->type(name + "\r" + typed_ahead);
        return installation.path(name);
    }
    void to_printer(const std::string& device_answer, int printer) {
        answer_device(device_answer + "\r");
        ASSERT_TRUE(shows(22, 0, "Printer No.")) << screen();
        session->type(std::to_string(printer) + "\r");
    }

    // Prints `format` to a new file with the selections; the lines printed.
    std::vector<std::string> print_to_file(int format, const std::string& selections = ";\r") {
        choose(format, selections);
        const std::string path = to_file("list" + std::to_string(++files_printed) + ".txt");
        EXPECT_TRUE(at_action_menu()) << screen();
        std::vector<std::string> lines;
        EXPECT_TRUE(printout_lines(file_text(path), &lines));
        return lines;
    }

    ListInstallation installation;
    std::unique_ptr<PtySession> session;
    int files_printed = 0;
};

// The customer numbers of the detail lines of a telephone list, in the order printed.
std::vector<std::string> listed_numbers(const std::vector<std::string>& lines) {
    std::vector<std::string> numbers;
    for (const std::string& line : lines)
        if (line.size() > 8 && line[0] == 'H' && line[1] == '0')
            numbers.push_back(line.substr(0, 6));
    return numbers;
}

TEST_F(CustomerListE2E, FileHoldsEveryCustomerInNumberOrderAndTheTotalsOfTheirAmounts) {
    const std::vector<std::string> lines = print_to_file(LIST);
    const std::vector<Customer> customers = demo_customers();
    ASSERT_EQ(customers.size(), 8u);

    // One page of the format's length, its heading first.
    ASSERT_EQ(lines.size(), static_cast<size_t>(PAGE_LENGTH));
    EXPECT_EQ(lines[0].substr(0, 25), std::string("01 ") + COMPANY_NAME);
    EXPECT_EQ(column(lines[0], 71, 10), "Page     1");
    EXPECT_EQ(column(lines[1], 31, 20), "CUSTOMER MASTER LIST");
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 80u) << line;

    std::vector<std::string> expected_numbers;
    for (const Customer& customer : customers)
        expected_numbers.push_back(customer.at("customer_number"));
    std::sort(expected_numbers.begin(), expected_numbers.end());
    bool some_second_address = false;
    for (size_t i = 0; i < expected_numbers.size(); ++i) {
        SCOPED_TRACE(expected_numbers[i]);
        const size_t top = SECTION_LINES * (i + 1);
        const std::string& detail = lines[top];
        EXPECT_EQ(detail.substr(0, 6), expected_numbers[i]);
        const auto customer = std::find_if(
            customers.begin(), customers.end(),
            [&](const Customer& c) { return c.at("customer_number") == expected_numbers[i]; });
        const auto field = [&](const char* name) {
            const auto found = customer->find(name);
            return found != customer->end() ? found->second : "";
        };
        // Every address line, and beside them the balances, each with its name.
        EXPECT_EQ(column(detail, 9, 30), field("name"));
        EXPECT_EQ(column(lines[top + 1], 9, 25), field("address_1"));
        EXPECT_EQ(column(lines[top + 2], 9, 25), field("address_2"));
        some_second_address = some_second_address || !field("address_2").empty();
        EXPECT_EQ(column(lines[top + 3], 9, 25), field("city_state"));
        EXPECT_EQ(column(lines[top + 3], 35, 10), field("zip_code"));
        EXPECT_EQ(column(lines[top + 1], 62, 7), "Balance");
        const std::string balance = field("balance");
        EXPECT_EQ(column(lines[top + 1], 69, 12), amount_text(balance.empty() ? 0 : std::stod(balance)));
        EXPECT_EQ(column(lines[top + 2], 55, 14), "Last Statement");
        EXPECT_EQ(column(lines[top + 3], 57, 12), "High Balance");
        EXPECT_EQ(column(lines[top + 4], 1, 5), "PTD");
        EXPECT_EQ(column(lines[top + 5], 1, 5), "YTD");
    }
    EXPECT_TRUE(some_second_address) << "the demo shows a second address line";

    // The totals follow the last customer, each figure under its heading or beside its name:
    // the text ends over (or before) the last digit, the column after it kept for a credit's
    // sign.
    const size_t totals = SECTION_LINES * (customers.size() + 1);
    EXPECT_EQ(lines[totals], std::string(80, '='));
    EXPECT_EQ(column(lines[totals + 1], 1, 24), "Customers Printed      8");
    EXPECT_EQ(column(lines[totals + 1], 69, 12), amount_total(customers, "balance"));
    EXPECT_EQ(column(lines[totals + 2], 69, 12), amount_total(customers, "last_statement_balance"));
    EXPECT_EQ(column(lines[totals + 3], 69, 12), amount_total(customers, "high_balance"));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[totals + 1][78])));
    EXPECT_EQ(lines[totals + 1][79], ' ');
    const char* const ptd[] = {"sales_ptd",     "cost_ptd",    "payments_ptd",
                               "discounts_ptd", "credits_ptd", "finance_charges_ptd"};
    const char* const ytd[] = {"sales_ytd",     "cost_ytd",    "payments_ytd",
                               "discounts_ytd", "credits_ytd", "finance_charges_ytd"};
    const char* const headings[] = {"Sales", "Cost", "Payments", "Discounts", "Credits", "Fin Chg"};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(ptd[i]);
        const size_t start = 9 + 12 * i;
        EXPECT_EQ(column(lines[totals + 4], start, 12), amount_total(customers, ptd[i]));
        EXPECT_EQ(column(lines[totals + 5], start, 12), amount_total(customers, ytd[i]));
        const size_t last_digit = start + 10;  // counted from 1
        const std::string heading = headings[i];
        EXPECT_EQ(lines[4].substr(last_digit - heading.size(), heading.size()), heading);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[totals + 4][last_digit - 1])));
        EXPECT_EQ(lines[totals + 4][last_digit], ' ');
    }
    for (size_t i = totals + SECTION_LINES; i < lines.size(); ++i) EXPECT_EQ(trimmed(lines[i]), "");
}

TEST_F(CustomerListE2E, PageBreaksRepeatTheHeadingAndNeverSplitACustomer) {
    // 26 lines a page: the heading and three customers (24 lines) fit, a fourth does not.
    installation.company_formats([](std::vector<ReportFormat>& formats) {
        format_of(formats, LIST).page_length = 26;
        format_of(formats, LIST).bottom_lines = 0;
    });
    const std::vector<std::string> lines = print_to_file(LIST);
    ASSERT_EQ(lines.size(), 3u * 26) << "three pages filled to their length";
    const std::vector<std::string> numbers = {"H00100", "H00110", "H00120", "H00130",
                                              "H00140", "H00150", "H00160", "H00170"};
    size_t next = 0;
    for (size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const size_t top = page * 26;
        EXPECT_EQ(column(lines[top], 71, 10), "Page     " + std::to_string(page + 1));
        EXPECT_EQ(column(lines[top + 1], 31, 20), "CUSTOMER MASTER LIST");
        // Each customer's six lines stand together below the heading.
        for (size_t at = top + SECTION_LINES;
             at < top + 26 && next < numbers.size() && lines[at].starts_with(numbers[next]);
             at += SECTION_LINES) {
            EXPECT_LE(at + SECTION_LINES, top + 26u);
            EXPECT_EQ(trimmed(lines[at + 4]).substr(0, 3), "PTD");
            ++next;
        }
        EXPECT_EQ(next, std::min<size_t>(3 * (page + 1), numbers.size()));
    }
    // The totals on the last page, after its two customers.
    EXPECT_EQ(lines[2 * 26 + 3 * SECTION_LINES], std::string(80, '='));
    EXPECT_EQ(column(lines[2 * 26 + 3 * SECTION_LINES + 1], 1, 24), "Customers Printed      8");
}

TEST_F(CustomerListE2E, ScreenPausesEveryTwentyLinesAndAtTheEnd) {
    choose(LIST);
    answer_device("S\r");
    // The heading and the first customers, then the pause before the 21st line.
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(PAUSE) == 1; })) << screen();
    EXPECT_TRUE(session->screen().contains("CUSTOMER MASTER LIST")) << screen();
    EXPECT_TRUE(session->screen().contains("H00110  Cormorant Boatworks")) << screen();
    EXPECT_FALSE(session->screen().contains("H00130")) << screen();

    session->type("\r");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(PAUSE) == 2; })) << screen();
    EXPECT_TRUE(session->screen().contains("H00140  North Cove Yacht Club")) << screen();
    EXPECT_FALSE(session->screen().contains("Customers Printed")) << screen();

    session->type("\r");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(PAUSE) == 3; })) << screen();
    EXPECT_TRUE(session->screen().contains("Customers Printed      8")) << screen();
    session->type("\r");
    ASSERT_TRUE(at_action_menu()) << screen();
    EXPECT_EQ(session->times_written(PAUSE), 3);
    EXPECT_TRUE(shows(3, 2, "Report Formats")) << "the program's screen drawn again";
}

// The printer on the terminal's port gets the lines as the report writes them: each ended by
// one CR LF, not by a CR the terminal added before the line feed.
TEST_F(CustomerListE2E, AuxPortGetsEachLineEndedByOneCarriageReturnAndLineFeed) {
    choose(TELEPHONES);
    answer_device("A\r");
    ASSERT_TRUE(at_action_menu()) << screen();
    const std::string& out = session->output();
    const size_t on = out.find("\x1b[5i");
    const size_t off = out.find("\x1b[4i", on);
    ASSERT_TRUE(on != std::string::npos && off != std::string::npos) << out;
    const std::string port = out.substr(on + 4, off - on - 4);
    EXPECT_NE(port.find("CUSTOMER TELEPHONE LIST"), std::string::npos) << port;
    EXPECT_NE(port.find("Customers Printed      8"), std::string::npos) << port;
    EXPECT_EQ(port.find("\r\r"), std::string::npos) << testing::PrintToString(port);
    for (size_t at = port.find('\n'); at != std::string::npos; at = port.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && port[at - 1] == '\r') << "a line feed alone at " << at;
}

// At a pause of a screen listing "S" offers the interrupt's choices: Continue goes on to the next
// pause, Abort Print starts the report again.
TEST_F(CustomerListE2E, InterruptKeyAtAScreenPauseOffersTheChoices) {
    choose(LIST);
    answer_device("S\r");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(PAUSE) == 1; })) << screen();
    session->type("S");
    ASSERT_TRUE(session->wait_for(INTERRUPT_PROMPT)) << screen();
    session->type("C");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(PAUSE) == 2; })) << screen();
    EXPECT_TRUE(session->screen().contains("H00140  North Cove Yacht Club")) << screen();
    session->type("s");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(INTERRUPT_PROMPT) == 2; }))
        << screen();
    // The screen output ends with its last pause, then the report starts again.
    session->type("A");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(PAUSE) == 3; })) << screen();
    EXPECT_FALSE(session->screen().contains("Customers Printed")) << screen();
    session->type("\r");
    ASSERT_TRUE(at_action_menu()) << screen();
}

// A printer another console holds: after Y the program says it waits, and a key stops the
// waiting and asks for the device again.
TEST_F(CustomerListE2E, WaitingForABusyPrinterIsShownAndAKeyStopsIt) {
    const int held = ::open(installation.path("LPT2.OUT").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SHARE_SENTINEL_OFFSET;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(held, F_SETLK, &lock), 0);

    choose(TELEPHONES);
    to_printer("P", 2);
    ASSERT_TRUE(shows(22, 0, "Do You Want To Wait")) << screen();
    session->type("Y\r");
    ASSERT_TRUE(shows(22, 0, "Waiting For Printer 2 - Touch Any Key To Stop")) << screen();
    session->type("x");
    EXPECT_TRUE(shows(22, 0, "Select- Screen,Printer")) << screen();
    ::close(held);
}

// Output that does not reach its printer, through a command that takes it and fails, a device
// that takes nothing or a command that does not end (stopped after 5 seconds without
// progress): the list says so in a window, which the screen drawn anew after the printout
// cannot wipe, and only then returns to its menu.
TEST_F(CustomerListE2E, APrintoutThatDoesNotReachThePrinterIsShownAsLost) {
    struct Case {
        int printer;
        const char* device;
    };
    for (const Case c : {Case{1, "LPT1"}, Case{4, "COM1"}, Case{5, "COM2"}}) {
        SCOPED_TRACE(c.device);
        choose(TELEPHONES);
        to_printer("P", c.printer);
        ASSERT_TRUE(session->wait_for("The printout did not all reach the printer.", 10000))
            << screen();
        // The window's lines may come in more than one write.
        EXPECT_TRUE(session->wait_for(std::string("Printer: ") + c.device)) << screen();
        EXPECT_TRUE(session->wait_for("Message Number: 66/ 98")) << screen();
        ASSERT_TRUE(session->wait_for("Touch any key to continue")) << screen();
        EXPECT_FALSE(session->screen().row(22).starts_with(ACTION_MENU)) << screen();
        session->type("\r");
        ASSERT_TRUE(at_action_menu()) << screen();
    }
}

// A sample label that does not reach the printer is shown as lost before the alignment is
// asked again.
TEST_F(CustomerListE2E, ASampleThatDoesNotReachThePrinterIsShownAsLost) {
    choose(LABELS, "\r\rH00100\r;\r");
    ASSERT_TRUE(shows(19, 30, "Labels Per Customer")) << screen();
    session->type("\r");
    to_printer("P", 1);
    ASSERT_TRUE(shows(22, 55, "Alignment Correct N (Y/N)")) << screen();
    session->type("\r");  // N: a row of samples
    ASSERT_TRUE(session->wait_for("The printout did not all reach the printer.")) << screen();
    ASSERT_TRUE(session->wait_for("Touch any key to continue")) << screen();
    session->type(" ");
    ASSERT_TRUE(
        settle(*session, [&] { return session->times_written("Alignment Correct") == 2; }));
}

// A file the user names keeps its name as typed; one in a directory that does not exist is
// refused with its name and the reason, and the name is asked again.
TEST_F(CustomerListE2E, ReportFileKeepsItsNameAndABadDirectoryIsNamed) {
    choose(TELEPHONES);
    to_file("nowhere/List.txt");
    ASSERT_TRUE(session->wait_for("The report file cannot be written.")) << screen();
    // The window's second line may follow its first in a later write.
    EXPECT_TRUE(session->wait_for("nowhere/List.txt: No such file or directory")) << screen();
    session->type("\r");
    ASSERT_TRUE(shows(22, 0, "File Name")) << screen();
    session->type("List.txt\r");
    ASSERT_TRUE(at_action_menu()) << screen();
    EXPECT_TRUE(std::filesystem::exists(installation.path("List.txt")));
    EXPECT_FALSE(std::filesystem::exists(installation.path("LIST.TXT")));
}

TEST_F(CustomerListE2E, NameOutsideItsRangeIsSkippedInsideTheNumberRange) {
    // Numbers H00110 to H00150, names from B to O: Anchor and Pelletier and Seaside lie
    // outside the names.
    const std::vector<std::string> lines = print_to_file(TELEPHONES, "\rH00110\rH00150\rB\rO\r;\r");
    EXPECT_EQ(listed_numbers(lines), (std::vector<std::string>{"H00110", "H00140"}));
    EXPECT_EQ(column(lines[7], 1, 24), "Customers Printed      2");
}

TEST_F(CustomerListE2E, OrderTwoWalksTheNameIndex) {
    const std::vector<std::string> lines = print_to_file(TELEPHONES, "2\r;\r");
    std::vector<std::string> names;
    for (const std::string& line : lines)
        if (line.starts_with("H0")) names.push_back(column(line, 9, 30));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Anchor & Oar Chandlery", "Bayfront Marina", "Cormorant Boatworks",
                         "Gull Island Ferry Co.", "North Cove Yacht Club", "Pelletier, Marc",
                         "Seaside Fisheries Ltd.", "Tidewater Kayak Rentals"}));
}

TEST_F(CustomerListE2E, LabelsThreeAcrossWithTwoEachFillTheRowsInTurn) {
    // Customers H00100 (A) and H00110 (B), two labels each, no alignment check on a file.
    choose(LABELS, "\r\rH00110\r;\r");
    ASSERT_TRUE(shows(19, 30, "Labels Per Customer")) << screen();
    session->type("2\r");
    const std::string path = to_file("labels.txt");
    ASSERT_TRUE(at_action_menu()) << screen();
    EXPECT_EQ(session->times_written("Alignment Correct"), 0);

    std::vector<std::string> lines;
    ASSERT_TRUE(printout_lines(file_text(path), &lines));
    // Two rows of six lines, without page headings or totals; the page is filled as any other.
    ASSERT_EQ(lines.size(), static_cast<size_t>(PAGE_LENGTH));
    const auto label = [&](size_t line, int place) {
        return column(lines[line], 1 + 27 * place, 26);
    };
    EXPECT_EQ(label(0, 0), "Bayfront Marina");
    EXPECT_EQ(label(0, 1), "Bayfront Marina");
    EXPECT_EQ(label(0, 2), "Cormorant Boatworks");
    EXPECT_EQ(label(1, 2), "Route 1, Box 40");
    // City and state with the ZIP code after them, on one line.
    EXPECT_EQ(label(3, 2), "Yarmouth, ME       04096");
    EXPECT_EQ(label(4, 2), "");
    EXPECT_EQ(label(6, 0), "Cormorant Boatworks");
    for (size_t line = 6; line < 12; ++line) {
        EXPECT_EQ(label(line, 1), "");
        EXPECT_EQ(label(line, 2), "");
    }
    for (size_t line = 12; line < lines.size(); ++line) EXPECT_EQ(trimmed(lines[line]), "");
}

TEST_F(CustomerListE2E, FirstNameFirstTurnsOnlyNamesWithACommaAfterTheLastName) {
    // Pelletier, Marc turns (its blank after the comma stays); Anchor & Oar has no comma.
    const std::vector<std::string> lines =
        print_to_file(TELEPHONES, "\rH00120\rH00130\r\r\r\r\r\r\rY\r");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4].substr(8, 30), "Anchor & Oar Chandlery        ");
    EXPECT_EQ(lines[5].substr(8, 30), " Marc Pelletier               ");
    // The file keeps the name as stored.
    const std::vector<std::string> again = print_to_file(TELEPHONES, "\rH00130\rH00130\r;\r");
    EXPECT_EQ(column(again[4], 9, 30), "Pelletier, Marc");
}

TEST_F(CustomerListE2E, PrintersMappedToAFileOrACommandGetTheSameLinesWithModeSequences) {
    const std::vector<std::string> file_lines = print_to_file(TELEPHONES);

    choose(TELEPHONES);
    to_printer("C", 2);
    ASSERT_TRUE(at_action_menu()) << screen();
    choose(TELEPHONES);
    to_printer("P", 3);
    ASSERT_TRUE(at_action_menu()) << screen();

    // Compressed on the dot-matrix printer: SI before the first line, DC2 after the last.
    const std::string compressed = file_text(installation.path("LPT2.OUT"));
    ASSERT_TRUE(compressed.starts_with("\x0f")) << compressed;
    ASSERT_TRUE(compressed.ends_with("\x12")) << compressed;
    std::vector<std::string> printed;
    ASSERT_TRUE(printout_lines(compressed.substr(1, compressed.size() - 2), &printed));
    ASSERT_EQ(printed.size(), file_lines.size());
    for (size_t i = 0; i < printed.size(); ++i) {
        // A blank line goes to a printer as its ending only.
        EXPECT_EQ(printed[i], trimmed(file_lines[i]).empty() ? "" : file_lines[i]) << i;
    }
    std::string piped;
    ASSERT_TRUE(settle(*session, [&] {
        piped = file_text(installation.path("PIPE.OUT"));
        return piped.size() == compressed.size() - 2;
    })) << piped.size();
    EXPECT_EQ(piped, compressed.substr(1, compressed.size() - 2));
}

TEST_F(CustomerListE2E, AlignmentCheckOnAPrinterPrintsSampleRowsUntilAnsweredYes) {
    choose(LABELS, "\r\rH00100\r;\r");
    ASSERT_TRUE(shows(19, 30, "Labels Per Customer")) << screen();
    session->type("\r");
    to_printer("P", 2);
    ASSERT_TRUE(shows(22, 55, "Alignment Correct N (Y/N)")) << screen();
    session->type("\r");  // N: a row of samples
    ASSERT_TRUE(
        settle(*session, [&] { return session->times_written("Alignment Correct") == 2; }));
    session->type("Y\r");
    ASSERT_TRUE(at_action_menu()) << screen();

    std::vector<std::string> lines;
    ASSERT_TRUE(printout_lines(file_text(installation.path("LPT2.OUT")), &lines));
    ASSERT_GE(lines.size(), 12u);
    const std::string name_samples =
        std::string(26, 'X') + " " + std::string(26, 'X') + " " + std::string(26, 'X');
    EXPECT_EQ(lines[0], name_samples);
    const std::string city_and_zip = std::string(18, 'X') + " " + std::string(7, 'X');
    EXPECT_EQ(trimmed(lines[3]), city_and_zip + " " + city_and_zip + " " + city_and_zip);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(column(lines[6], 1, 26), "Bayfront Marina");
    EXPECT_EQ(column(lines[6], 28, 26), "");
}

TEST_F(CustomerListE2E, InterruptOffersContinueAndTwoExclamationMarksStopTheChecks) {
    choose(TELEPHONES);
    const std::string path = to_file("list.txt", "S");
    ASSERT_TRUE(session->wait_for(INTERRUPT_PROMPT)) << screen();
    session->type("C");
    ASSERT_TRUE(at_action_menu()) << screen();
    std::vector<std::string> lines;
    ASSERT_TRUE(printout_lines(file_text(path), &lines));
    EXPECT_EQ(listed_numbers(lines).size(), 8u) << "the printout went on to its end";

    // "!" twice: the S typed after them is not looked at during the printout.
    choose(TELEPHONES);
    to_file("again.txt", "!!S");
    ASSERT_TRUE(at_action_menu()) << screen();
    EXPECT_EQ(session->times_written(INTERRUPT_PROMPT), 1);
    ASSERT_TRUE(printout_lines(file_text(installation.path("again.txt")), &lines));
    EXPECT_EQ(listed_numbers(lines).size(), 8u);
}

TEST_F(CustomerListE2E, AbortPrintStartsTheListAgainAndModuleMenuLeavesForTheMenu) {
    choose(TELEPHONES);
    to_file("list.txt", "!x!S");
    ASSERT_TRUE(session->wait_for(INTERRUPT_PROMPT)) << "one ! then another key keeps the checks";
    session->type("A");
    ASSERT_TRUE(at_action_menu()) << screen();
    EXPECT_TRUE(shows(0, 55, "Ver.KVAR09:02.01")) << screen();

    choose(TELEPHONES);
    to_file("again.txt", "S");
    ASSERT_TRUE(settle(*session, [&] { return session->times_written(INTERRUPT_PROMPT) == 2; }))
        << screen();
    session->type("M");
    ASSERT_TRUE(session->wait_for("Select- Quit,Help,Date,New,#:")) << screen();
    EXPECT_TRUE(shows(0, 55, "Ver.KVAR00")) << screen();
}

TEST_F(CustomerListE2E, FormatReadRecordByRecordPrintsTheSameList) {
    const std::vector<std::string> in_full = print_to_file(LIST);
    // A section the program never prints, too large for the format to be held in memory.
    installation.company_formats([](std::vector<ReportFormat>& formats) {
        ReportFormat& list = format_of(formats, LIST);
        FormRecord header{};
        header[REPORT_SECTION] = 9;
        header[REPORT_KIND] = REPORT_HEADER;
        header[REPORT_SECTION_TYPE] = SECTION_NORMAL;
        header[REPORT_SECTION_LINES] = 255;
        list.records.push_back(header);
        for (int line = 1; line <= 255; ++line) {
            for (int column = 1; column <= 71; column += 10) {
                FormRecord text{};
                text[REPORT_SECTION] = 9;
                text[REPORT_LINE] = static_cast<uint8_t>(line);
                text[REPORT_KIND] = REPORT_ITEM_TEXT;
                text[REPORT_COLUMN] = static_cast<uint8_t>(column);
                text[REPORT_TEXT] = 'x';
                list.records.push_back(text);
            }
        }
    });
    EXPECT_EQ(print_to_file(LIST), in_full);
}

// The demo company with 0 decimal places for costs and 1 for the other amounts.
class RoundedTotalsE2E : public CustomerListE2E {
protected:
    RoundedTotalsE2E()
        : CustomerListE2E({true,
                           {{"  cost_decimals 2\n", "  cost_decimals 0\n"},
                            {"  amount_decimals 2\n", "  amount_decimals 1\n"}}}) {}
};

// The total of the field over the customers in customer-number order, rounded after each
// addition.
std::string rounded_total(const std::vector<Customer>& customers, const std::string& field,
                          int decimals) {
    std::vector<Customer> in_order = customers;
    std::sort(in_order.begin(), in_order.end(), [](const Customer& a, const Customer& b) {
        return a.at("customer_number") < b.at("customer_number");
    });
    double total = 0;
    for (const Customer& customer : in_order) {
        const auto found = customer.find(field);
        total += found != customer.end() ? std::stod(found->second) : 0;
        round_amount(&total, decimals, 'N');
    }
    return amount_text(total, decimals);
}

TEST_F(RoundedTotalsE2E, TotalsAreRoundedToTheControlRecordsDecimalPlaces) {
    const std::vector<std::string> lines = print_to_file(LIST);
    const std::vector<Customer> customers = demo_customers();
    const size_t totals = SECTION_LINES * (customers.size() + 1);
    ASSERT_GT(lines.size(), totals + 5);
    // Costs (setting 1) to whole amounts, the others (setting 2) to one decimal.
    // Shown with those decimals.
    const std::string expected_cost = rounded_total(customers, "cost_ptd", 0);
    EXPECT_EQ(column(lines[totals + 4], 21, 12), expected_cost);
    EXPECT_NE(std::stod(expected_cost), std::stod(amount_total(customers, "cost_ptd")))
        << "the demo shows the rounding";
    EXPECT_EQ(column(lines[totals + 5], 21, 12), rounded_total(customers, "cost_ytd", 0));
    EXPECT_EQ(column(lines[totals + 4], 9, 12), rounded_total(customers, "sales_ptd", 1));
    EXPECT_EQ(column(lines[totals + 1], 69, 12), rounded_total(customers, "balance", 1));
    EXPECT_EQ(column(lines[totals + 3], 69, 12), rounded_total(customers, "high_balance", 1));
    // A customer's figures show the same decimals: the cost 575.60 of the first as 576.
    EXPECT_EQ(column(lines[SECTION_LINES + 4], 21, 12), "576");
}

// The demo customers on a company whose control record was never set up, as a company made
// with kvutil company add and filled by kvutil import has it until the customer master starts.
class ControlRecordNotSetUpE2E : public CustomerListE2E {
protected:
    ControlRecordNotSetUpE2E()
        : CustomerListE2E({true,
                           {{"  cost_decimals 2\n  amount_decimals 2\n  control_set_up 1\n",
                             "  control_set_up 0\n"}}}) {}
};

// The list prints the decimals the control record takes when it is set up, not none at all.
TEST_F(ControlRecordNotSetUpE2E, ListPrintsTheFirstDecimalPlaces) {
    const std::vector<std::string> lines = print_to_file(LIST);
    const std::vector<Customer> customers = demo_customers();
    const size_t totals = SECTION_LINES * (customers.size() + 1);
    ASSERT_GT(lines.size(), totals + 5);
    EXPECT_EQ(column(lines[SECTION_LINES + 4], 21, 12), "575.60");
    EXPECT_EQ(column(lines[totals + 4], 21, 12), amount_total(customers, "cost_ptd"));
    EXPECT_EQ(column(lines[totals + 1], 69, 12), amount_total(customers, "balance"));
}

class EmptyCompanyE2E : public CustomerListE2E {
protected:
    EmptyCompanyE2E() : CustomerListE2E({false, {}}) {}
};

TEST_F(EmptyCompanyE2E, AnEmptyCompanyPrintsNothingAtAll) {
    EXPECT_TRUE(print_to_file(LIST).empty()) << "no page begun: neither headings nor totals";
    EXPECT_TRUE(std::filesystem::exists(installation.path("list1.txt")));
}

// The demo company with 200 more customers, so that a list is more than a pipe holds.
DemoData with_many_customers() {
    std::string customers;
    for (int number = 1; number <= 200; ++number) {
        const std::string digits = std::to_string(1000 + number).substr(1);
        customers += "record C-FILLER" + digits + "\n  customer_number Z00" + digits +
                     "\n  name \"Filler Customer " + digits + "\"\n  address_1 \"" + digits +
                     " Harbour Road\"\n  city_state \"Portland, ME\"\n";
    }
    return {true, {{"record C-BAYFRONT\n", customers + "record C-BAYFRONT\n"}}};
}

class ManyCustomersE2E : public CustomerListE2E {
protected:
    ManyCustomersE2E() : CustomerListE2E(with_many_customers()) {}

    // The list on printer 5, a command that never reads its input.
    void list_to_stalled_printer() {
        choose(LIST);
        to_printer("P", 5);
    }
};

// A printer command that never reads holds the list only for a while once its pipe is full:
// the list says the printout was lost and goes on.
TEST_F(ManyCustomersE2E, AListThatAPrinterCommandNeverReadsIsShownAsLost) {
    ASSERT_GT(print_to_file(LIST).size() * 80, 65536u) << "more than a pipe holds";
    list_to_stalled_printer();
    ASSERT_TRUE(session->wait_for("The printout did not all reach the printer.", 30000))
        << screen();
    EXPECT_TRUE(session->wait_for("Printer: COM2")) << screen();
    EXPECT_TRUE(session->wait_for("Message Number: 66/ 98")) << screen();
    ASSERT_TRUE(session->wait_for("Touch any key to continue")) << screen();
    session->type("\r");
    ASSERT_TRUE(at_action_menu()) << screen();
    EXPECT_FALSE(print_to_file(TELEPHONES).empty());
}

// A signal that comes while the list waits for the command to take its output ends the
// program as at any other time.
TEST_F(ManyCustomersE2E, ASignalWhileAPrinterCommandTakesNothingEndsTheProgram) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        if (!session) session = installation.start_list();
        ASSERT_TRUE(at_action_menu()) << screen();
        list_to_stalled_printer();
        usleep(1000000);  // the pipe fills at once; the list then waits on the command
        session->send_signal(signal);
        EXPECT_EQ(session->wait_exit(30000), 255) << screen();
        EXPECT_TRUE(session->wait_for("SIGNAL " + std::to_string(signal) + " CAUGHT!")) << screen();
        session.reset();
    }
}

}  // namespace
}  // namespace kv
