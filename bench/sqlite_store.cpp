// The customer store of SQLite, the reference: one table with the code as primary key and an
// index on the name, every statement its own transaction (autocommit) in WAL journal mode.
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench/customer_store.h"

namespace kv::bench {

namespace {

// The index on the name is not unique, so customers may share a name; it also lets the walk read
// rows in name order without sorting.
constexpr const char* SCHEMA =
    "CREATE TABLE customers(code TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT, city TEXT,"
    " phone TEXT, region TEXT, balance REAL, credit_limit REAL);"
    "CREATE INDEX customers_by_name ON customers(name);";

// The values index both the statement texts and the prepared statements, so their order must match
// STATEMENT_TEXTS. STATEMENTS comes last to serve as the count.
enum Statement { INSERT, SELECT_BY_CODE, UPDATE_NAME, DELETE_BY_CODE, WALK_BY_NAME, COUNT, STATEMENTS };

// This order is also relied on by the parameter numbers in store_add and the column numbers in
// take_customer; change all three together.
constexpr const char* COLUMNS = "code, name, address, city, phone, region, balance, credit_limit";

const std::string STATEMENT_TEXTS[STATEMENTS] = {
    std::string("INSERT INTO customers(") + COLUMNS + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
    std::string("SELECT ") + COLUMNS + " FROM customers WHERE code = ?",
    "UPDATE customers SET name = ? WHERE code = ?",
    "DELETE FROM customers WHERE code = ?",
    std::string("SELECT ") + COLUMNS + " FROM customers ORDER BY name",
    "SELECT count(*) FROM customers",
};

// The single connection shared by the functions below. The path and synchronous setting outlive a
// close, so that store_clear can open again with them.
struct Database {
    std::string path;
    std::string synchronous;
    sqlite3* db = nullptr;
    sqlite3_stmt* statements[STATEMENTS] = {};
};
Database database;

// SQLite's three success codes become 0 and other codes pass through, so adding a duplicate code
// yields SQLITE_CONSTRAINT, 19.
int16_t result_of(int rc) {
    return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW ? 0 : static_cast<int16_t>(rc);
}

void close_database() {
    // Statements are finalized first because sqlite3_close refuses a connection that still has
    // some. Finalizing null does nothing, so this also works after a partly failed open.
    for (sqlite3_stmt*& statement : database.statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    sqlite3_close(database.db);
    database.db = nullptr;
}

// The log and shared-memory files belong to the database and must go with it. Failure to remove is
// ignored, since the files may not exist yet.
void remove_database_files() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((database.path + suffix).c_str());
}

// Starts from an empty database each time, deleting what was at the path. Each step runs only if
// the previous ones succeeded, and the statements are prepared last because compiling them needs
// the table.
int16_t open_database() {
    remove_database_files();
    int rc = sqlite3_open_v2(database.path.c_str(), &database.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::string settings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=" + database.synchronous + ";";
    if (rc == SQLITE_OK) rc = sqlite3_exec(database.db, settings.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(database.db, SCHEMA, nullptr, nullptr, nullptr);
    for (int s = 0; s < STATEMENTS && rc == SQLITE_OK; ++s)
        rc = sqlite3_prepare_v3(database.db, STATEMENT_TEXTS[s].c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                &database.statements[s], nullptr);
    // SQLite usually hands back a handle even when opening fails, so it is closed on that path
    // too.
    if (rc != SQLITE_OK) close_database();
    return result_of(rc);
}

int16_t store_open(const StoreOptions& options) {
    database.path = options.directory + "/customers.db";
    database.synchronous = options.synchronous;
    return open_database();
}

// Closing comes first, so that no connection holds the files while open_database deletes and
// recreates them.
int16_t store_clear() {
    close_database();
    return open_database();
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay alive until
// the statement has been stepped. Callers bind again before each run.
void bind_text(sqlite3_stmt* statement, int column, const char* text) {
    sqlite3_bind_text(statement, column, text, -1, SQLITE_STATIC);
}

// Runs a prepared statement that returns no rows, expecting it to change one row.
int16_t change_one_row(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    // The reset makes the statement ready for its next run and leaves the change count read below
    // untouched. An update or delete that matches no row still ends in SQLITE_DONE, with a count
    // of 0.
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) return result_of(rc);
    return sqlite3_changes(database.db) == 1 ? 0 : STORE_KEY_NOT_FOUND;
}

template <size_t N>
void copy_column(sqlite3_stmt* statement, int column, char (&destination)[N]) {
    // A NULL column becomes an empty string, and text longer than N - 1 bytes is cut to fit.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    std::snprintf(destination, N, "%s", text != nullptr ? text : "");
}

// Copies the row out, because SQLite's column text is valid only until the next step or reset.
// Columns count from 0, whereas bound parameters count from 1.
void take_customer(sqlite3_stmt* statement, Customer* customer) {
    copy_column(statement, 0, customer->code);
    copy_column(statement, 1, customer->name);
    copy_column(statement, 2, customer->address);
    copy_column(statement, 3, customer->city);
    copy_column(statement, 4, customer->phone);
    copy_column(statement, 5, customer->region);
    customer->balance = sqlite3_column_double(statement, 6);
    customer->credit_limit = sqlite3_column_double(statement, 7);
}

int16_t store_add(const Customer& customer) {
    sqlite3_stmt* insert = database.statements[INSERT];
    bind_text(insert, 1, customer.code);
    bind_text(insert, 2, customer.name);
    bind_text(insert, 3, customer.address);
    bind_text(insert, 4, customer.city);
    bind_text(insert, 5, customer.phone);
    bind_text(insert, 6, customer.region);
    sqlite3_bind_double(insert, 7, customer.balance);
    sqlite3_bind_double(insert, 8, customer.credit_limit);
    return change_one_row(insert);
}

int16_t store_get(const char* code, Customer* found) {
    sqlite3_stmt* select = database.statements[SELECT_BY_CODE];
    bind_text(select, 1, code);
    const int rc = sqlite3_step(select);
    // The code is the primary key, so one step suffices. The row must be copied before the reset;
    // without a row, found stays unchanged.
    if (rc == SQLITE_ROW) take_customer(select, found);
    sqlite3_reset(select);
    return rc == SQLITE_DONE ? STORE_KEY_NOT_FOUND : result_of(rc);
}

int16_t store_rename(const char* code, const char* name) {
    sqlite3_stmt* update = database.statements[UPDATE_NAME];
    bind_text(update, 1, name);
    bind_text(update, 2, code);
    return change_one_row(update);
}

int16_t store_remove(const char* code) {
    sqlite3_stmt* remove = database.statements[DELETE_BY_CODE];
    bind_text(remove, 1, code);
    return change_one_row(remove);
}

// One customer object is refilled for each row, so a visitor that wants to keep it must copy it.
// An empty table gives no visits and returns 0.
int16_t store_walk_by_name(Visitor visit, void* context) {
    sqlite3_stmt* walk = database.statements[WALK_BY_NAME];
    Customer customer;
    int rc;
    while ((rc = sqlite3_step(walk)) == SQLITE_ROW) {
        take_customer(walk, &customer);
        visit(customer, context);
    }
    sqlite3_reset(walk);
    return result_of(rc);
}

// Stores -1 in customers if the count could not be read.
int16_t store_count(int32_t* customers) {
    sqlite3_stmt* count = database.statements[COUNT];
    const int rc = sqlite3_step(count);
    *customers = rc == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_reset(count);
    return result_of(rc);
}

}  // namespace

// The initializers are positional, so the functions must stay in the order of CustomerStore's
// members.
const CustomerStore SQLITE_STORE = {
    "SQLite",
    "each statement is an atomic transaction in WAL mode; with synchronous=OFF (the default "
    "here) a commit reaches the kernel but is not fsynced, as on the other side; NORMAL "
    "adds fsyncs at checkpoints, FULL at every commit",
    store_open, close_database, store_clear, store_add, store_get, store_rename,
    store_remove, store_walk_by_name, store_count,
};

}  // namespace kv::bench
