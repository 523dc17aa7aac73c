// `kvutil rebuild-index` of a customer file of 100,000 records against SQLite's CREATE INDEX of
// the same two indexes on the same records: the code (unique) and the name. The record layer's
// side runs the rebuild kvutil runs, from opening the files to the last index header, and is
// checked afterwards by the company check; the SQLite side times CREATE UNIQUE INDEX on the code
// and CREATE INDEX on the name of a table that holds the customers and no index, dropping them
// again between runs. Fastest of three runs each. The case runs in a child process of its own,
// so that its installation and company leave the record cases' environment as it was.
//
//   record_bench --benchmark_filter=rebuild_index
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "bench/customer_store.h"
#include "bench/system_calls.h"
#include "files/message_file.h"
#include "files/registry_file.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/record_runs.h"
#include "records/registry.h"
#include "sources/company_data.h"
#include "sources/dictionary_source.h"
#include "sources/source_text.h"
#include "system/file_control.h"
#include "system/process.h"
#include "tools/company_check.h"
#include "tools/company_setup.h"
#include "tools/index_rebuild.h"

namespace kv::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The dictionary below repeats this number as the capacity of file 1 and sizes files 2 and 3 to
// suit it, so a larger count needs larger capacities there as well. Customer codes run up to this
// number, and their six digits leave room for it.
constexpr int32_t CUSTOMERS = 100000;
constexpr int RUNS = 3;
// Divides the system calls into calls per key; it has to agree with the index files that rebuild()
// looks for, "02" and "03".
constexpr int INDEXES = 2;
constexpr int CUSTOMER_FILE = 1;
// Not 01: the record cases keep their own company 01 open, and the child inherits its files.
constexpr const char* COMPANY = "03";

// The record cases' customer: the same fields, and indexes of the same shape (17 and 13 keys a
// node, as the installation's customer file has them).
constexpr const char* DICTIONARY = R"(
application KVAR
file 1 "Customers" data length 128 path 1 capacity 100000
  index 2 P
  index 3 S
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 10 code T 6 P
    field 11 name T 30 S
    field 12 address T 30
    field 13 city T 20
    field 14 phone T 14
    field 15 region T 4
    field 16 balance D 8
    field 17 credit_limit D 8
file 2 "Customers by code" index length 244 path 1 capacity 25064 keys 17 height 8
  key 10
file 3 "Customers by name" index length 500 path 1 capacity 33397 keys 13 height 8
  key 11
)";

// What the child hands back through its pipe.
struct Outcome {
    // Stays false until both sides have finished, so an outcome left early counts as failed.
    bool done = false;
    double ours_ms = 0;
    double sqlite_ms = 0;
    double calls_per_key = 0;
    long memory_kb = 0;  // how far the rebuilds raised the process's peak resident memory
    // A plain array and not a std::string, because the struct crosses the pipe as raw bytes and a
    // pointer into the child's heap would mean nothing to the parent.
    char error[200] = {};
};

// Returns false so that a caller can record the reason and leave in one statement. A text longer
// than 199 characters is cut, and a later call replaces the earlier text.
bool fail(Outcome* outcome, const std::string& what) {
    std::snprintf(outcome->error, sizeof outcome->error, "%s", what.c_str());
    return false;
}

// Runs `run` up to RUNS times and stops at the first failure. `*ok` must be true on entry, or
// nothing runs and the result is 0. A failed run's time may be the one returned, so look at `*ok`
// before using it.
template <class Run>
double fastest_ms(Run run, bool* ok) {
    double best = 0;
    for (int i = 0; i < RUNS && *ok; ++i) {
        const Clock::time_point start = Clock::now();
        *ok = run();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The first run sets the minimum whatever it took; starting from 0 alone would let no time
        // be smaller.
        if (i == 0 || ms < best) best = ms;
    }
    return best;
}

// --- the record layer's side ---------------------------------------------------------------------

// An installation in `home` with the company made from the dictionary above.
bool make_company(const std::string& home, Company* company, Outcome* outcome) {
    // `home` has to end in a slash, since the directory and file names are joined straight onto
    // it.
    const std::string data_dir = home + "DATA/";
    std::filesystem::create_directories(data_dir);
    // The last argument replaces values that are already set, such as those the child inherited
    // from the record cases.
    for (const char* variable : {"VUSER", "VFILES", "VPROGS"}) setenv(variable, home.c_str(), 1);
    std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
    std::snprintf(ctx.company_code, sizeof ctx.company_code, "%s", COMPANY);
    ctx.message_pending = true;
    const std::string directories[] = {data_dir, home};
    if (write_path_table((home + PATH_TABLE_NAME).c_str(), directories) != 0 ||
        write_message_file(home + "UTMESSAG.DAT", {}) != 0)
        return fail(outcome, "the installation could not be written");
    startup_checks();
    std::vector<SourceLine> lines;
    Dictionary dictionary;
    std::string error;
    if (!parse_source(DICTIONARY, "customers.src", &lines, &error) ||
        !compile_dictionary(lines, &dictionary, &error))
        return fail(outcome, error);
    CompanySetup setup;
    setup.descriptor = plain_descriptor("KVAR", COMPANY, "Customers", 0, 16, program_path_number());
    std::vector<std::string> report;
    // The company has to exist on disk before it can be loaded, so the order matters; either step
    // leaves its reason in `error`.
    if (add_company(dictionary, setup, &report, &error) != 0 ||
        load_company("KVAR", COMPANY, company, &error) != 0)
        return fail(outcome, error);
    return true;
}

// Fills the record buffer of `handle` with one customer and writes nothing to the file;
// fill_customers appends the buffer afterwards. Gives back the first failing field's code, or 0.
int16_t put_customer(const Customer& customer, int16_t handle) {
    // The numbers are those of record 2 in DICTIONARY and must change with it. Texts pass their
    // array and amounts the address of the double, so each pointer must suit the type the
    // dictionary gives the field.
    const struct {
        uint16_t field;
        const void* value;
    } fields[] = {{10, customer.code},    {11, customer.name},  {12, customer.address},
                  {13, customer.city},    {14, customer.phone}, {15, customer.region},
                  {16, &customer.balance}, {17, &customer.credit_limit}};
    // Cleared first, so that nothing of the previous customer stays in the buffer.
    clear_record_buffer(RECORD_DATA, handle);
    for (const auto& field : fields) {
        const int16_t rc = put_field(RECORD_DATA, field.field, field.value, handle);
        if (rc != 0) return rc;
    }
    return 0;
}

// Writes customer i into record i + 1, straight into the data file, and its header's counts;
// the indexes are left empty for the rebuilds to fill.
bool fill_customers(const Company& company, Outcome* outcome) {
    OpenDataFile file;
    std::string error;
    if (open_data_file(company, CUSTOMER_FILE, 0, &file, &error) != 0) return fail(outcome, error);
    // Fetched once for the whole loop: each put_customer refills the buffer at this address, and
    // append_record takes the record from it.
    const uint8_t* buffer = find_field(RECORD_DATA, 0, file.data)->location;
    const auto length = static_cast<int16_t>(file_control(file.data).record_length);
    RecordRun run;
    int16_t rc = start_record_run(&run, file.data, length, 1);
    // From here a failure leaves `rc` set and each later step tests it, so the remaining work is
    // skipped but the file is still closed and the code reported.
    for (int32_t i = 0; i < CUSTOMERS && rc == 0; ++i) {
        rc = put_customer(sample_customer(i, 0), file.data);
        if (rc == 0) rc = append_record(&run, buffer);
    }
    // The run is flushed before the header is given its counts, so a failed flush leaves the
    // header alone.
    if (rc == 0) rc = flush_record_run(&run);
    std::vector<std::string> report;
    if (rc == 0) rc = repair_data_header(file.data, CUSTOMERS, &report);
    close_data_file(&file);
    return rc == 0 || fail(outcome, "writing the customers failed with " + std::to_string(rc));
}

// One timed run. A zero return code is not enough: the report must also name both indexes with the
// full key count, for example "KVAR0302.DAT: rebuilt with 100000 keys". The comparison is exact,
// so a change to the tool's wording has to be made here too.
bool rebuild(const Company& company, Outcome* outcome) {
    std::vector<std::string> report;
    std::string error;
    if (rebuild_indexes(company, CUSTOMER_FILE, 0, &report, &error) != 0)
        return fail(outcome, error);
    for (const char* index : {"02", "03"}) {
        const std::string line = std::string("KVAR") + COMPANY + index + ".DAT: rebuilt with " +
                                 std::to_string(CUSTOMERS) + " keys";
        if (std::find(report.begin(), report.end(), line) == report.end())
            return fail(outcome, "the rebuild did not say: " + line);
    }
    return true;
}

// The highest resident size the process has reached so far, in KB on Linux. It does not fall when
// memory is released.
long peak_resident_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Makes and fills the company first and takes the starting figures only then, so that neither the
// calls nor the memory of the setup are charged to the rebuilds.
bool run_ours(const std::string& home, Outcome* outcome) {
    Company company;
    if (!make_company(home, &company, outcome) || !fill_customers(company, outcome)) return false;
    bool ok = true;
    const int64_t calls = system_calls();
    const long peak_before = peak_resident_kb();
    outcome->ours_ms = fastest_ms([&] { return rebuild(company, outcome); }, &ok);
    // A difference of two peaks: if the rebuilds stay below what the setup already reached, it is
    // 0 even though they used memory.
    outcome->memory_kb = peak_resident_kb() - peak_before;
    // The count spans all the runs, not just the fastest, so it is divided by 3 * 2 * 100000 =
    // 600000 keys; 6000 calls would give 0.01.
    outcome->calls_per_key = static_cast<double>(system_calls() - calls) /
                             static_cast<double>(RUNS * INDEXES * CUSTOMERS);
    if (!ok) return false;
    // Done once, after the last rebuild and outside the measured part; only the first finding is
    // passed on.
    const Findings findings = check_company(company);
    return findings.empty() || fail(outcome, "the check after the rebuild: " + findings[0]);
}

// --- the SQLite side -----------------------------------------------------------------------------

bool sqlite_failed(sqlite3* db, Outcome* outcome) {
    // The message belongs to the connection, so it is copied into the outcome before another call
    // or the close can replace it.
    return fail(outcome, std::string("SQLite: ") + sqlite3_errmsg(db));
}

// Takes several statements separated by semicolons; SQLite stops at the first that fails, and its
// message goes into the outcome.
bool execute(sqlite3* db, const char* sql, Outcome* outcome) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ||
           sqlite_failed(db, outcome);
}

// The customers in a table without an index, in the order of the record layer's records.
bool fill_table(sqlite3* db, Outcome* outcome) {
    // The journal mode comes before BEGIN because it cannot be changed inside a transaction. BEGIN
    // stays open on return, so all the inserts share one transaction instead of committing row by
    // row.
    if (!execute(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                 "CREATE TABLE customers(code TEXT NOT NULL, name TEXT NOT NULL, address TEXT,"
                 " city TEXT, phone TEXT, region TEXT, balance REAL, credit_limit REAL);"
                 "BEGIN;",
                 outcome))
        return false;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO customers VALUES(?, ?, ?, ?, ?, ?, ?, ?)", -1,
                           &insert, nullptr) != SQLITE_OK)
        return sqlite_failed(db, outcome);
    bool ok = true;
    for (int32_t i = 0; i < CUSTOMERS && ok; ++i) {
        const Customer customer = sample_customer(i, 0);
        int column = 1;
        // Parameters count from 1 and follow the column order of CREATE TABLE. SQLITE_TRANSIENT
        // has SQLite copy each text, as `customer` is gone after this pass while the bindings
        // outlast it.
        for (const char* text : {customer.code, customer.name, customer.address, customer.city,
                                 customer.phone, customer.region})
            sqlite3_bind_text(insert, column++, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, column++, customer.balance);
        sqlite3_bind_double(insert, column++, customer.credit_limit);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A stepped statement must be reset before it can be bound and run again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // COMMIT runs only if all rows went in; otherwise the open transaction is rolled back when
    // run_sqlite closes the database.
    return (ok || sqlite_failed(db, outcome)) && execute(db, "COMMIT;", outcome);
}

// No transaction is open here, so each CREATE INDEX commits on its own, and that commit is part of
// the measured time.
bool create_indexes(sqlite3* db, Outcome* outcome) {
    return execute(db,
                   "CREATE UNIQUE INDEX customers_by_code ON customers(code);"
                   "CREATE INDEX customers_by_name ON customers(name);",
                   outcome);
}

bool run_sqlite(const std::string& home, Outcome* outcome) {
    sqlite3* db = nullptr;
    if (sqlite3_open((home + "customers.db").c_str(), &db) != SQLITE_OK)
        return sqlite_failed(db, outcome);
    bool ok = fill_table(db, outcome);
    double best = 0;
    // Not done with fastest_ms, which would time the DROP as well. Here the clock is read before
    // the indexes are dropped, and each run starts from a table without them.
    for (int i = 0; i < RUNS && ok; ++i) {
        const Clock::time_point start = Clock::now();
        ok = create_indexes(db, outcome);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i == 0 || ms < best) best = ms;
        // Skipped when the creation failed, which keeps that error text in the outcome.
        ok = ok && execute(db, "DROP INDEX customers_by_code; DROP INDEX customers_by_name;",
                           outcome);
    }
    outcome->sqlite_ms = best;
    sqlite3_close(db);
    return ok;
}

// --- the case ------------------------------------------------------------------------------------

[[noreturn]] void run_child(const std::string& home, int result_pipe) {
    // The outcome is sent on failure too, so the error text reaches the parent. _exit leaves
    // without running the exit handlers and stdio flushes inherited from the benchmark process.
    Outcome outcome;
    outcome.done = run_ours(home, &outcome) && run_sqlite(home, &outcome);
    const ssize_t written = write(result_pipe, &outcome, sizeof outcome);
    _exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
}

bool run_in_child(const std::string& home, Outcome* outcome) {
    int result[2];
    if (pipe(result) != 0) return fail(outcome, "no pipe");
    // Output still buffered would be copied into the child by the fork and could then be written
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        run_child(home, result[1]);
    }
    // The parent must give up its own write end: while it is open, a child that dies without
    // writing would leave the read below waiting for ever.
    close(result[1]);
    // Blocks until the child has finished both sides. One read is enough: the struct is 240 bytes
    // with 8-byte longs, and a pipe does not split so small a write.
    const ssize_t got = read(result[0], outcome, sizeof *outcome);
    close(result[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof *outcome)) return fail(outcome, "the child ended early");
    return outcome->done;
}

void bench_rebuild_index(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    std::string home =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvrebuild.XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // Added only now, because mkdtemp needs the name to end in the X's it replaces.
    home += "/";
    Outcome outcome;
    bool ok = false;
    // One directory serves the whole loop, which fits the single iteration set at the registration
    // below.
    for (auto _ : state) ok = run_in_child(home, &outcome);
    std::error_code ignored;
    // Comes before the test of `ok`, so the files go after a failed case too; with an error code
    // passed, a failed removal does not throw.
    std::filesystem::remove_all(home, ignored);
    if (!ok) {
        state.SkipWithError(outcome.error);
        return;
    }
    state.counters["customers"] = CUSTOMERS;
    state.counters["ours_ms"] = outcome.ours_ms;
    state.counters["sqlite_ms"] = outcome.sqlite_ms;
    // Above 1 the record layer is the slower side: 300 ms against 200 ms gives 1.5.
    state.counters["ratio"] = outcome.sqlite_ms > 0 ? outcome.ours_ms / outcome.sqlite_ms : 0;
    state.counters["calls_per_key"] = outcome.calls_per_key;
    state.counters["memory_kb"] = static_cast<double>(outcome.memory_kb);
    std::printf("rebuild-index of %d customers (code and name), fastest of %d: ours %.1f ms, "
                "SQLite CREATE INDEX %.1f ms, ours/SQLite %.2f, %.3f system calls per key, "
                "peak memory %ld KB above its start\n",
                CUSTOMERS, RUNS, outcome.ours_ms, outcome.sqlite_ms,
                outcome.ours_ms / outcome.sqlite_ms, outcome.calls_per_key, outcome.memory_kb);
}

// The time the library itself reports covers the whole child, with filling and checking; the
// figures to compare are the counters.
BENCHMARK(bench_rebuild_index)
    ->Name("rebuild_index")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace kv::bench
