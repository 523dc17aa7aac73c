// The customer list of a large company printed to a file, against SQLite writing the same text
// from the same customers in the same order. The list runs through the program's own printout
// (the routine its dialogue calls once format, selections and a file are chosen); the SQLite side
// formats each customer's lines, the page headings, the page fill and the totals in SQL and
// writes the rows it steps through to a file. Both files must come out byte for byte the same.
// Each side runs three times; the fastest run counts.
//
//   record_bench --benchmark_filter=customer_list
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "bench/customer_store.h"
#include "bench/system_calls.h"
#include "frame/customer_file.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/customer_list.h"
#include "reports/report_format.h"
#include "reports/report_output.h"
#include "sources/company_data.h"
#include "sources/dictionary_source.h"
#include "system/process.h"
#include "tools/company_setup.h"
#include "tools/installation.h"

namespace kv::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t LIST_CUSTOMERS = 100000;
constexpr int RUNS = 3;
// Not 01: the record benchmark keeps its own company 01 open meanwhile.
constexpr const char* COMPANY = "02";
constexpr const char* COMPANY_NAME = "Harbourside Supply Co.";
constexpr const char* WORKING_DATE = "12/24/26";
constexpr uint8_t PROGRAM_NUMBER = 9;
constexpr uint8_t FULL_LIST_FORMAT = 1;

// The page of the list's format: 66 lines of 80 columns and "\r\n", 6 at the foot left free;
// the heading, each customer and the totals take 6 lines.
constexpr int PAGE_LINES = 66;
constexpr int BOTTOM_LINES = 6;
constexpr int SECTION_LINES = 6;
constexpr int LINE_WIDTH = 80;
constexpr int LINE_BYTES = LINE_WIDTH + 2;
constexpr int CUSTOMERS_PER_PAGE = (PAGE_LINES - BOTTOM_LINES - SECTION_LINES) / SECTION_LINES;
// The blank lines that end a page full of customers.
constexpr int FULL_PAGE_FILL = PAGE_LINES - SECTION_LINES - CUSTOMERS_PER_PAGE * SECTION_LINES;

// --- the customers -------------------------------------------------------------------------------

// The amounts of a customer record the list prints, by field number, in the order of the
// customer's `amounts`: balance, last statement, high balance, then period and year to date of
// sales, cost, payments, discounts, credits and finance charges.
constexpr uint16_t AMOUNT_FIELDS[] = {47, 64, 65, 169, 28, 29, 30, 31, 32, 170, 33, 34, 35, 36, 37};
constexpr int AMOUNTS = static_cast<int>(std::size(AMOUNT_FIELDS));

struct ListedCustomer {
    char number[7];
    char name[31];
    char address_1[26];
    char address_2[26];
    char city_state[26];
    char zip[11];
    char contact[21];
    char telephone[17];
    char territory[9];
    double amounts[AMOUNTS];
};

// Whole cents from the customer's mix: a balance of either sign, some figures zero (printed
// blank), others credits (a "-" after them).
double cents(uint32_t mix, int which) {
    const uint32_t spread = mix * (2654435761U + static_cast<uint32_t>(which) * 40503U);
    if (spread % 5 == 0) return 0;
    const double value = static_cast<double>((spread >> 8) % 200000) / 100.0;
    return spread % 7 == 0 ? -value : value;
}

ListedCustomer listed_customer(int32_t index) {
    const Customer sample = sample_customer(index, 0);
    ListedCustomer customer{};
    std::snprintf(customer.number, sizeof customer.number, "%s", sample.code);
    std::snprintf(customer.name, sizeof customer.name, "%s", sample.name);
    std::snprintf(customer.address_1, sizeof customer.address_1, "%.25s", sample.address);
    if (index % 3 == 0)
        std::snprintf(customer.address_2, sizeof customer.address_2, "Unit %d", index % 40 + 1);
    std::snprintf(customer.city_state, sizeof customer.city_state, "%.18s, %.4s", sample.city,
                  sample.region);
    std::snprintf(customer.zip, sizeof customer.zip, "%05d", (index * 37) % 100000);
    std::snprintf(customer.contact, sizeof customer.contact, "Buyer %d", index % 500);
    std::snprintf(customer.telephone, sizeof customer.telephone, "%s", sample.phone);
    std::snprintf(customer.territory, sizeof customer.territory, "%s", sample.region);
    const uint32_t mix = static_cast<uint32_t>(std::strtoul(sample.name, nullptr, 16));
    for (int i = 0; i < AMOUNTS; ++i) customer.amounts[i] = cents(mix, i);
    return customer;
}

// The text fields by field number, in the customer's order.
struct TextField {
    uint16_t number;
    size_t offset;
};
constexpr TextField TEXT_FIELDS[] = {
    {18, offsetof(ListedCustomer, number)},     {19, offsetof(ListedCustomer, name)},
    {20, offsetof(ListedCustomer, address_1)},  {21, offsetof(ListedCustomer, address_2)},
    {22, offsetof(ListedCustomer, city_state)}, {23, offsetof(ListedCustomer, zip)},
    {24, offsetof(ListedCustomer, contact)},    {25, offsetof(ListedCustomer, telephone)},
    {26, offsetof(ListedCustomer, territory)},
};

const char* text_of(const ListedCustomer& customer, const TextField& field) {
    return reinterpret_cast<const char*>(&customer) + field.offset;
}

// --- the record layer's side ---------------------------------------------------------------------

// The environment the record benchmark's own installation runs in, kept while this case
// sets up and uses another.
struct SavedEnvironment {
    std::string directories[3];
    char app_code[sizeof ctx.app_code];
    char company_code[sizeof ctx.company_code];
    uint8_t program_number;
    bool message_pending;
};
constexpr const char* DIRECTORY_VARIABLES[] = {"VUSER", "VFILES", "VPROGS"};

SavedEnvironment save_environment() {
    SavedEnvironment saved{};
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(DIRECTORY_VARIABLES[i]);
        saved.directories[i] = value != nullptr ? value : "";
    }
    std::memcpy(saved.app_code, ctx.app_code, sizeof saved.app_code);
    std::memcpy(saved.company_code, ctx.company_code, sizeof saved.company_code);
    saved.program_number = ctx.program_number;
    saved.message_pending = ctx.message_pending;
    return saved;
}

void restore_environment(const SavedEnvironment& saved) {
    for (int i = 0; i < 3; ++i) setenv(DIRECTORY_VARIABLES[i], saved.directories[i].c_str(), 1);
    std::memcpy(ctx.app_code, saved.app_code, sizeof ctx.app_code);
    std::memcpy(ctx.company_code, saved.company_code, sizeof ctx.company_code);
    ctx.program_number = saved.program_number;
    ctx.message_pending = saved.message_pending;
}

// The installation made from install/, with a company whose files hold `customers`.
int16_t make_company(const std::string& home, int32_t customers, std::string* error) {
    const InstallLayout layout = install_layout(home);
    for (int i = 0; i < 3; ++i) {
        const std::string* directory[] = {&layout.user, &layout.files, &layout.programs};
        setenv(DIRECTORY_VARIABLES[i], directory[i]->c_str(), 1);
    }
    // Failures come back as results; no message waits for a key.
    ctx.message_pending = true;
    std::vector<std::string> report;
    int16_t rc = make_installation(layout, {KV_INSTALL_SOURCES, "", "", false}, &report, error);
    if (rc != 0) return rc;
    startup_checks();

    Dictionary dictionary;
    rc = read_dictionary_registry(application_dictionary_path(layout.files, "KVAR"), &dictionary,
                                  error);
    if (rc != 0) return rc;
    CompanySetup setup;
    setup.descriptor =
        plain_descriptor("KVAR", COMPANY, COMPANY_NAME, 0, 16, program_path_number());
    // Index nodes enough for splits that leave every node half full.
    const int32_t nodes = customers / 4 + 64;
    setup.capacities = {{1, customers}, {2, nodes}, {3, nodes}, {4, nodes}, {5, nodes}};
    return add_company(dictionary, setup, &report, error);
}

int16_t put_customer(const ListedCustomer& customer, int16_t handle) {
    clear_record_buffer(RECORD_DATA, handle);
    for (const TextField& field : TEXT_FIELDS) {
        const int16_t rc = put_field(RECORD_DATA, field.number, text_of(customer, field), handle);
        if (rc != 0) return rc;
    }
    for (int i = 0; i < AMOUNTS; ++i) {
        const int16_t rc = put_field(RECORD_DATA, AMOUNT_FIELDS[i], &customer.amounts[i], handle);
        if (rc != 0) return rc;
    }
    return 0;
}

// Two decimal places for costs and for the other amounts, as a company's set-up leaves them.
int16_t set_decimal_places(int16_t handle) {
    constexpr uint8_t DECIMALS = 2;
    int32_t control_record = 0;
    int16_t rc = record_op(RECORD_HEADER, &control_record, handle, OP_GET);
    if (rc == 0) rc = put_field(RECORD_HEADER, CONTROL_COST_DECIMALS, &DECIMALS, handle);
    if (rc == 0) rc = put_field(RECORD_HEADER, CONTROL_AMOUNT_DECIMALS, &DECIMALS, handle);
    if (rc == 0) rc = record_op(RECORD_HEADER, &control_record, handle, OP_PUT);
    return rc;
}

// Adds the customers through the record operations, every index kept, in an order unrelated to
// their numbers.
int16_t fill_customers(const std::vector<ListedCustomer>& customers, std::string* error) {
    Company company;
    int16_t rc = load_company("KVAR", COMPANY, &company, error);
    if (rc != 0) return rc;
    OpenDataFile file;
    rc = open_data_file(company, 1, 0, &file, error);
    if (rc != 0) return rc;
    rc = set_decimal_places(file.data);
    const auto count = static_cast<int32_t>(customers.size());
    for (int32_t i = 0; i < count && rc == 0; ++i) {
        const int32_t scattered = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % count);
        rc = put_customer(customers[static_cast<size_t>(scattered)], file.data);
        int32_t record = 0;
        if (rc == 0) rc = record_op(RECORD_DATA, &record, file.data, OP_ADD);
    }
    if (rc != 0) *error = "adding a customer failed";
    close_data_file(&file);
    return rc;
}

// A keyboard on which nothing is typed: the printout looks at it as often as it would at a
// console's, and finds no key (an input that has ended would end the process).
class QuietKeyboard {
public:
    QuietKeyboard() : saved_(dup(STDIN_FILENO)) {
        if (pipe(pipe_) == 0) dup2(pipe_[0], STDIN_FILENO);
    }
    ~QuietKeyboard() {
        dup2(saved_, STDIN_FILENO);
        for (const int fd : {saved_, pipe_[0], pipe_[1]})
            if (fd >= 0) close(fd);
    }
    QuietKeyboard(const QuietKeyboard&) = delete;
    QuietKeyboard& operator=(const QuietKeyboard&) = delete;

private:
    int saved_;
    int pipe_[2] = {-1, -1};
};

// What the program's start leaves for its printout: its identity, the company's name and the
// working date for the page heading, and the customer file with its indexes open.
struct ListProgram {
    CustomerReportFiles files;
    OpenRequest requests[CUSTOMER_REPORT_FILE_REQUESTS + 1] = {};
};

int16_t start_list_program(ListProgram* program) {
    std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
    std::snprintf(ctx.company_code, sizeof ctx.company_code, "%s", COMPANY);
    ctx.program_number = PROGRAM_NUMBER;
    std::memset(ctx.company_descriptor + DESCRIPTOR_NAME_OFFSET, ' ', 30);
    std::memcpy(ctx.company_descriptor + DESCRIPTOR_NAME_OFFSET, COMPANY_NAME,
                std::strlen(COMPANY_NAME));
    std::memcpy(ctx.terminal_record + TR_WORKING_DATE, WORKING_DATE, std::strlen(WORKING_DATE) + 1);
    request_customer_report_files(program->files, program->requests);
    // Negative numbers: a failed open comes back instead of leaving for the module menu.
    for (int i = 0; i < CUSTOMER_REPORT_FILE_REQUESTS; ++i)
        program->requests[i].file_number = static_cast<int16_t>(-program->requests[i].file_number);
    return open_files("KVAR", COMPANY, program->requests);
}

// The list in number order of every customer into the file, as the dialogue leaves it when the
// full list's format and device "F" with that file name are chosen.
int16_t print_list(const ListProgram& program, const std::string& path) {
    std::FILE* emptied = std::fopen(path.c_str(), "wb");
    if (emptied == nullptr) return RC_BAD_PATH;
    std::fclose(emptied);
    PrintSettings& settings = print_settings();
    settings.selected_format = FULL_LIST_FORMAT;
    const int16_t rc = load_report_format();
    if (rc != 0) return rc;
    report_control().device = DEVICE_FILE;
    std::snprintf(settings.output_file_name, sizeof settings.output_file_name, "%s", path.c_str());
    report_control().output_handle = OUTPUT_FILE_SELECTED;
    settings.line_count = 0;

    CustomerListChoices choices;
    select_every_customer(choices.customers);
    print_customer_list(program.files, choices);
    end_output();
    close_output();
    free_report_format();
    return 0;
}

// --- the SQLite side -----------------------------------------------------------------------------

int16_t sqlite_failure(sqlite3* db, std::string* error) {
    *error = std::string("SQLite: ") + sqlite3_errmsg(db);
    return RC_BAD_PATH;
}

int16_t execute(sqlite3* db, const char* sql, std::string* error) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0
                                                                        : sqlite_failure(db, error);
}

constexpr const char* AMOUNT_COLUMNS[] = {
    "balance",     "last_statement", "high_balance", "sales_ptd",    "cost_ptd",
    "payments_ptd", "discounts_ptd", "credits_ptd",  "charges_ptd", "sales_ytd",
    "cost_ytd",    "payments_ytd",   "discounts_ytd", "credits_ytd", "charges_ytd",
};

int16_t fill_sqlite(const std::string& path, const std::vector<ListedCustomer>& customers,
                    std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return sqlite_failure(db, error);
    std::string create =
        "CREATE TABLE customer (number TEXT NOT NULL, name TEXT, address_1 TEXT, address_2 TEXT, "
        "city_state TEXT, zip TEXT, contact TEXT, telephone TEXT, territory TEXT";
    for (const char* column : AMOUNT_COLUMNS) create += std::string(", ") + column + " REAL";
    create += ");";
    std::string insert = "INSERT INTO customer VALUES (?";
    for (int i = 1; i < static_cast<int>(std::size(TEXT_FIELDS)) + AMOUNTS; ++i) insert += ", ?";
    insert += ")";
    int16_t rc = execute(db, "PRAGMA synchronous=OFF;", error);
    if (rc == 0) rc = execute(db, create.c_str(), error);
    if (rc == 0) rc = execute(db, "BEGIN;", error);
    sqlite3_stmt* statement = nullptr;
    if (rc == 0 && sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        rc = sqlite_failure(db, error);
    const auto count = static_cast<int32_t>(customers.size());
    for (int32_t i = 0; i < count && rc == 0; ++i) {
        const ListedCustomer& customer =
            customers[static_cast<size_t>((static_cast<int64_t>(i) * 7919) % count)];
        int column = 1;
        for (const TextField& field : TEXT_FIELDS)
            sqlite3_bind_text(statement, column++, text_of(customer, field), -1, SQLITE_STATIC);
        for (const double amount : customer.amounts)
            sqlite3_bind_double(statement, column++, amount);
        if (sqlite3_step(statement) != SQLITE_DONE) rc = sqlite_failure(db, error);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    if (rc == 0)
        rc = execute(db, "COMMIT; CREATE UNIQUE INDEX by_number ON customer(number);", error);
    sqlite3_close(db);
    return rc;
}

// SQL texts of the list's pieces. A line is 80 columns and "\r\n". An amount takes 12 columns:
// 11 for the figure, the last for a credit's "-".
std::string amount(const std::string& column) {
    return "printf('%11.2f%s', abs(" + column + "), CASE WHEN " + column +
           " < 0 THEN '-' ELSE ' ' END)";
}

std::string zero_blank(const std::string& column) {
    return "CASE WHEN " + column + " = 0 THEN printf('%12s', '') ELSE " + amount(column) + " END";
}

// The line of the period or year to date: its label and six figures.
std::string figures_line(const char* label, const std::string (&columns)[6],
                         std::string (*shown)(const std::string&)) {
    std::string line = std::string("'  ") + label + "   '";
    for (const std::string& column : columns) line += " || " + shown(column);
    return line;
}

constexpr const char* END_OF_LINE = " || char(13, 10) || ";

std::string page_heading(const std::string& page) {
    return "printf('%-2.2s %-30.30s%37sPage %5d', :company, :company_name, '', " + page + ")" +
           END_OF_LINE + "printf('%30sCUSTOMER MASTER LIST%22s%-8.8s', '', '', :date)" +
           END_OF_LINE + "printf('%80s', '')" + END_OF_LINE +
           "'Number  Name and Address                Telephone and Contact Territory         '" +
           END_OF_LINE +
           "'              Sales        Cost    Payments   Discounts     Credits     Fin Chg '" +
           END_OF_LINE + "replace(printf('%80s', ''), ' ', '-')" + END_OF_LINE;
}

const std::string PTD_COLUMNS[6] = {"sales_ptd",   "cost_ptd",    "payments_ptd",
                                    "discounts_ptd", "credits_ptd", "charges_ptd"};
const std::string YTD_COLUMNS[6] = {"sales_ytd",   "cost_ytd",    "payments_ytd",
                                    "discounts_ytd", "credits_ytd", "charges_ytd"};

// Every customer in number order, a row each: its six lines, led by the fill of the page before
// and the page heading when it starts a page.
std::string list_query() {
    const std::string per_page = std::to_string(CUSTOMERS_PER_PAGE);
    return "WITH listed AS (SELECT *, row_number() OVER (ORDER BY number) AS n FROM customer) "
           "SELECT CASE WHEN (n - 1) % " + per_page + " = 0 THEN "
           "(CASE WHEN n > 1 THEN :fill ELSE '' END) || " +
           page_heading("(n - 1) / " + per_page + " + 1") + "'' ELSE '' END || "
           "printf('%-6.6s  %-30.30s  %-16.16s      %-8.8s          ', number, name, telephone, "
           "territory)" + END_OF_LINE +
           "printf('        %-25.25s       %-20.20s Balance', address_1, contact) || " +
           amount("balance") + END_OF_LINE +
           "printf('        %-25.25s                     Last Statement', address_2) || " +
           amount("last_statement") + END_OF_LINE +
           "printf('        %-25.25s %-10.10s            High Balance', city_state, zip) || " +
           amount("high_balance") + END_OF_LINE + figures_line("PTD", PTD_COLUMNS, zero_blank) +
           END_OF_LINE + figures_line("YTD", YTD_COLUMNS, zero_blank) +
           " || char(13, 10) FROM listed ORDER BY n";
}

// The totals after the last customer, on a page of their own when the last page is full, and
// the fill of the last page.
std::string totals_query() {
    const std::string per_page = std::to_string(CUSTOMERS_PER_PAGE);
    std::string sums = "count(*) AS n";
    for (const char* column : AMOUNT_COLUMNS)
        sums += std::string(", total(") + column + ") AS " + column;
    const std::string last_page = "(n % " + per_page + ")";
    // The last page holds the heading, its customers and the totals, then blank lines.
    const std::string fill_lines = "(" + std::to_string(PAGE_LINES - 2 * SECTION_LINES) + " - " +
                                   std::to_string(SECTION_LINES) + " * " + last_page + ")";
    return "SELECT CASE WHEN " + last_page + " = 0 THEN :fill || " +
           page_heading("n / " + per_page + " + 1") + "'' ELSE '' END || "
           "replace(printf('%80s', ''), ' ', '=')" + END_OF_LINE +
           "printf('Customers Printed %6d%37sBalance', n, '') || " + amount("balance") +
           END_OF_LINE + "printf('%54sLast Statement', '') || " + amount("last_statement") +
           END_OF_LINE + "printf('%56sHigh Balance', '') || " + amount("high_balance") +
           END_OF_LINE + figures_line("PTD", PTD_COLUMNS, amount) + END_OF_LINE +
           figures_line("YTD", YTD_COLUMNS, amount) + END_OF_LINE +
           "substr(:blank_page, 1, " + fill_lines + " * " + std::to_string(LINE_BYTES) +
           ") FROM (SELECT " + sums + " FROM customer)";
}

// The texts the queries take: the heading's company and date, the blank lines that fill a page.
void bind_texts(sqlite3_stmt* statement, const std::string& blank_page) {
    const struct {
        const char* name;
        const char* text;
        int length;
    } texts[] = {
        {":company", COMPANY, -1},
        {":company_name", COMPANY_NAME, -1},
        {":date", WORKING_DATE, -1},
        {":fill", blank_page.data(), FULL_PAGE_FILL * LINE_BYTES},
        {":blank_page", blank_page.data(), static_cast<int>(blank_page.size())},
    };
    for (const auto& text : texts) {
        const int at = sqlite3_bind_parameter_index(statement, text.name);
        if (at > 0) sqlite3_bind_text(statement, at, text.text, text.length, SQLITE_STATIC);
    }
}

// Steps through the query's rows, writing each one's text to the file as it comes.
int16_t write_rows(sqlite3* db, const std::string& sql, const std::string& blank_page,
                   std::FILE* out, std::string* error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return sqlite_failure(db, error);
    bind_texts(statement, blank_page);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        std::fwrite(text, 1, static_cast<size_t>(sqlite3_column_bytes(statement, 0)), out);
    }
    sqlite3_finalize(statement);
    return step == SQLITE_DONE ? 0 : sqlite_failure(db, error);
}

// What the sqlite3 shell does with the two queries and its output in a file.
int16_t print_with_sqlite(const std::string& db_path, const std::string& path,
                          std::string* error) {
    std::string blank_page;
    for (int line = 0; line < PAGE_LINES; ++line)
        blank_page += std::string(LINE_WIDTH, ' ') + "\r\n";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return sqlite_failure(db, error);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    int16_t rc = out != nullptr ? 0 : RC_BAD_PATH;
    if (rc == 0) rc = write_rows(db, list_query(), blank_page, out, error);
    if (rc == 0) rc = write_rows(db, totals_query(), blank_page, out, error);
    if (out != nullptr) std::fclose(out);
    sqlite3_close(db);
    return rc;
}

// --- the case ------------------------------------------------------------------------------------

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Run>
double fastest_ms(Run run, int16_t* rc) {
    double best = 0;
    for (int i = 0; i < RUNS && *rc == 0; ++i) {
        const Clock::time_point start = Clock::now();
        *rc = run();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

void bench_customer_list(benchmark::State& state) {
    const auto customers_count = static_cast<int32_t>(state.range(0));
    const char* tmp = std::getenv("TMPDIR");
    std::string home =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvlist.XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    home += "/";
    const SavedEnvironment saved = save_environment();
    std::vector<ListedCustomer> customers;
    for (int32_t i = 0; i < customers_count; ++i) customers.push_back(listed_customer(i));

    std::string error;
    int16_t rc = make_company(home, customers_count, &error);
    if (rc == 0) rc = fill_customers(customers, &error);
    if (rc == 0) rc = fill_sqlite(home + "customers.db", customers, &error);
    ListProgram program;
    if (rc == 0 && (rc = start_list_program(&program)) != 0) error = "opening the customer file";

    const std::string ours = home + "LIST.TXT";
    const std::string theirs = home + "sqlite.txt";
    double ours_ms = 0, sqlite_ms = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        if (rc != 0) break;
        const QuietKeyboard keyboard;
        const int64_t calls_before = system_calls();
        ours_ms = fastest_ms([&] { return print_list(program, ours); }, &rc);
        calls = (system_calls() - calls_before) / RUNS;
        if (rc != 0 && error.empty()) error = "the customer list failed with " + std::to_string(rc);
        if (rc == 0)
            sqlite_ms = fastest_ms(
                [&] { return print_with_sqlite(home + "customers.db", theirs, &error); }, &rc);
    }
    close_files(program.requests);
    restore_environment(saved);
    // Two files that differ are kept to be compared; anything else goes.
    if (rc == 0 && file_text(ours) != file_text(theirs)) {
        state.SkipWithError(("the two files differ: " + ours + " and " + theirs).c_str());
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (rc != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double ratio = sqlite_ms > 0 ? ours_ms / sqlite_ms : 0;
    const double calls_per_customer =
        static_cast<double>(calls) / static_cast<double>(customers_count);
    state.counters["customers"] = customers_count;
    state.counters["ours_ms"] = ours_ms;
    state.counters["sqlite_ms"] = sqlite_ms;
    state.counters["ours_over_sqlite"] = ratio;
    state.counters["calls_per_customer"] = calls_per_customer;
    std::printf("customer list of %d customers to a file, fastest of %d: ours %.1f ms, sqlite3 "
                "%.1f ms, ours/sqlite3 %.2f, %.2f system calls per customer\n",
                customers_count, RUNS, ours_ms, sqlite_ms, ratio, calls_per_customer);
}

BENCHMARK(bench_customer_list)
    ->Name("customer_list")
    ->Arg(LIST_CUSTOMERS)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace kv::bench
