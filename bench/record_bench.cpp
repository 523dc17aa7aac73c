// Throughput and latency of the record layer against SQLite doing the same work one record at a
// time: add, find and read, a key-order walk, a rewrite of the secondary key, delete. Google
// Benchmark runs every case with a fixed number of operations; a summary table then sets the two
// sides side by side. Every case checks that it did its work (records found, order kept, counts).
//
//   record_bench [--records=N] [--sqlite-synchronous=OFF|NORMAL|FULL] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bench/customer_store.h"
#include "bench/system_calls.h"

namespace kv::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Customer codes have six digits.
constexpr int32_t MAX_RECORDS = 999999;

// The record count fixes the size of both stores, the iterations of each case and the length of
// the sample and order vectors, so it must be final before run builds them.
struct Options {
    int32_t records = 20000;
    // Handed to both stores on opening; the record layer's open reads only the directory and the
    // capacity, so this has no effect on that side.
    std::string synchronous = "OFF";
};
Options options;

// One side of the comparison and what it holds at the moment.
struct Side {
    const CustomerStore* store;
    bool filled = false;       // holds every sample customer
    int32_t generation = 0;    // of the names it holds
};
// The cases update these entries as they run and the registered benchmarks hold references to
// them, so the array has to live as long as the run.
Side sides[] = {{&RECORD_LAYER_STORE}, {&SQLITE_STORE}};

// Entry i is sample_customer(i, 0), which lets the two orders below index it directly.
std::vector<Customer> samples;        // generation 0
std::vector<int32_t> add_order;       // sample indexes in the order they are added
std::vector<int32_t> lookup_order;    // and looked up, rewritten and deleted

// Gives the numbers 0 to count - 1 in a random order that depends only on the seed, so both sides
// work through the same sequence.
std::vector<int32_t> shuffled(int32_t count, uint32_t seed) {
    std::vector<int32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

// Per-operation latencies of one case, in microseconds.
struct Latencies {
    std::vector<double> us;
    Clock::time_point last = Clock::now();

    void start() { last = Clock::now(); }
    // One clock reading both ends this lap and starts the next, so consecutive laps leave no gap
    // between them. The push_back comes after the reading: in a walk its cost falls into the
    // following lap, while the other cases call start() again first.
    void lap() {
        const Clock::time_point now = Clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
    }
    // Reorders the latencies, which is harmless to later calls because only their values matter,
    // not their sequence.
    double percentile(double p) {
        if (us.empty()) return 0;
        // The position is rounded down: of 20000 latencies the 0.99 percentile is at 0.99 * 19999
        // = 19799.01, so entry 19799 in ascending order. Subtracting 1 keeps p = 1 inside the
        // vector.
        const auto at = us.begin() + static_cast<long>(p * static_cast<double>(us.size() - 1));
        // Only the wanted position has to be right, so a partial ordering does instead of a full
        // sort.
        std::nth_element(us.begin(), at, us.end());
        return *at;
    }
};

// The system calls of the timed part of a case (the record layer's side only).
struct CallCount {
    // Read when the object is made, which is why each case declares it after its preparation and
    // directly before the loop.
    int64_t start = system_calls();
};

void report(benchmark::State& state, Latencies& latencies, int64_t operations,
            const CallCount& calls) {
    // The library turns this into the items_per_second counter, which SummaryReporter later reads
    // by that name.
    state.SetItemsProcessed(operations);
    if (operations > 0)
        state.counters["calls_per_op"] =
            static_cast<double>(system_calls() - calls.start) / static_cast<double>(operations);
    state.counters["p50_us"] = latencies.percentile(0.50);
    state.counters["p99_us"] = latencies.percentile(0.99);
}

// Turns a store's non-zero result into a benchmark error and tells the caller to leave. The error
// marks the run, so it stays out of the summary and makes the exit status 1.
bool failed(benchmark::State& state, const Side& side, const char* what, int16_t rc) {
    if (rc == 0) return false;
    const std::string message = std::string(side.store->name) + ": " + what + " failed with " +
                                std::to_string(rc);
    state.SkipWithError(message.c_str());
    return true;
}

bool holds(benchmark::State& state, const Side& side, int32_t expected) {
    // Starts at a value no expected count can equal.
    int32_t customers = -1;
    if (failed(state, side, "count", side.store->count(&customers))) return false;
    if (customers == expected) return true;
    const std::string message = std::string(side.store->name) + " holds " + std::to_string(customers) +
                                " customers, not " + std::to_string(expected);
    state.SkipWithError(message.c_str());
    return false;
}

// Stops at the first failure, so the side may then hold only part of the customers; callers set
// filled only after a result of 0.
int16_t add_all(Side& side) {
    for (const int32_t index : add_order) {
        const int16_t rc = side.store->add(samples[static_cast<size_t>(index)]);
        if (rc != 0) return rc;
    }
    return 0;
}

// Every sample customer, as an earlier case left them or added afresh (outside the timing).
bool ensure_filled(benchmark::State& state, Side& side) {
    if (side.filled) return true;
    side.generation = 0;
    // A case that broke off may have left some customers behind, and adding the samples on top of
    // them would meet codes already present.
    if (failed(state, side, "clear", side.store->clear())) return false;
    if (failed(state, side, "fill", add_all(side))) return false;
    side.filled = true;
    return true;
}

void bench_add(benchmark::State& state, Side& side) {
    // Cleared before the store is touched: if the case breaks off, the next one fills the side
    // afresh instead of trusting a partial store.
    side.filled = false;
    if (failed(state, side, "clear", side.store->clear())) return;
    Latencies latencies;
    // Needs no bounds check, because register_cases fixes the iterations at options.records, the
    // length of add_order.
    size_t next = 0;
    const CallCount calls;
    for (auto _ : state) {
        latencies.start();
        const int16_t rc = side.store->add(samples[static_cast<size_t>(add_order[next++])]);
        latencies.lap();
        if (failed(state, side, "add", rc)) return;
    }
    // Only a complete count lets the later cases take this store over as filled.
    if (!holds(state, side, options.records)) return;
    side.filled = true;
    side.generation = 0;
    report(state, latencies, state.iterations(), calls);
}

void bench_get(benchmark::State& state, Side& side) {
    if (!ensure_filled(state, side)) return;
    Latencies latencies;
    size_t next = 0;
    Customer found;
    const CallCount calls;
    for (auto _ : state) {
        // Picked before the lap starts, so fetching the sample does not count towards the latency.
        const Customer& wanted = samples[static_cast<size_t>(lookup_order[next++])];
        latencies.start();
        const int16_t rc = side.store->get(wanted.code, &found);
        latencies.lap();
        if (failed(state, side, "find and read", rc)) return;
        // Checked after the lap and on every look-up, so a wrong record ends the case rather than
        // passing as a fast read.
        if (!same_customer(found, wanted)) {
            state.SkipWithError("a look-up read another customer");
            return;
        }
    }
    report(state, latencies, state.iterations(), calls);
}

// What visit_in_walk carries from one customer to the next; the latencies go on growing over all
// iterations, while the count and the previous name start again with each walk.
struct Walk {
    Latencies latencies;
    int32_t visited = 0;
    bool in_order = true;
    char previous[sizeof Customer::name] = {};
};

void visit_in_walk(const Customer& customer, void* context) {
    auto& walk = *static_cast<Walk*>(context);
    // The lap runs from the previous visit to this one, so it covers the store's step to the next
    // record and the reading of it.
    walk.latencies.lap();
    // Equal names are accepted; only a name lower than the one before breaks the order.
    if (std::strcmp(walk.previous, customer.name) > 0) walk.in_order = false;
    // The name is copied because the store may reuse the customer object for the next record, as
    // the record layer's walk does.
    std::memcpy(walk.previous, customer.name, sizeof walk.previous);
    ++walk.visited;
}

void bench_walk(benchmark::State& state, Side& side) {
    if (!ensure_filled(state, side)) return;
    Walk walk;
    const CallCount calls;
    for (auto _ : state) {
        walk.visited = 0;
        // An empty name sorts before or equal to every other, so the first customer cannot fail
        // the order check.
        walk.previous[0] = '\0';
        walk.latencies.start();
        if (failed(state, side, "walk", side.store->walk_by_name(visit_in_walk, &walk))) return;
        if (walk.visited != options.records || !walk.in_order) {
            state.SkipWithError("the walk missed customers or left name order");
            return;
        }
    }
    // Each visited record counts as one operation: 3 walks over 20000 records make 60000, which
    // puts the figures on the same per-record footing as the other cases.
    report(state, walk.latencies, state.iterations() * options.records, calls);
}

void bench_rename(benchmark::State& state, Side& side) {
    if (!ensure_filled(state, side)) return;
    // Every rewrite moves on to a new generation, so a repeated case does not ask for the names of
    // the generation it wrote last.
    const int32_t generation = ++side.generation;
    // The new customers are made ahead of the loop to keep their construction out of the timing.
    // They stay in sample index order, so lookup_order applies to them as well.
    std::vector<Customer> renamed(static_cast<size_t>(options.records));
    for (int32_t index = 0; index < options.records; ++index)
        renamed[static_cast<size_t>(index)] = sample_customer(index, generation);
    Latencies latencies;
    size_t next = 0;
    const CallCount calls;
    for (auto _ : state) {
        const Customer& customer = renamed[static_cast<size_t>(lookup_order[next++])];
        latencies.start();
        const int16_t rc = side.store->rename(customer.code, customer.name);
        latencies.lap();
        if (failed(state, side, "rewrite", rc)) return;
    }
    Customer found;
    // The loop has run at least once, since the record count is 1 or more; next - 1 is therefore
    // the position of the last rewrite.
    const Customer& last = renamed[static_cast<size_t>(lookup_order[next - 1])];
    if (failed(state, side, "read back", side.store->get(last.code, &found))) return;
    if (std::strcmp(found.name, last.name) != 0) state.SkipWithError("a rewrite did not last");
    report(state, latencies, state.iterations(), calls);
}

void bench_delete(benchmark::State& state, Side& side) {
    if (!ensure_filled(state, side)) return;
    // Dropped before the first delete, as from then on the store no longer holds every sample,
    // whether or not the case finishes.
    side.filled = false;
    Latencies latencies;
    size_t next = 0;
    const CallCount calls;
    for (auto _ : state) {
        const char* code = samples[static_cast<size_t>(lookup_order[next++])].code;
        latencies.start();
        const int16_t rc = side.store->remove(code);
        latencies.lap();
        if (failed(state, side, "delete", rc)) return;
    }
    // Successful results alone would not show that the records are gone, so the store must also
    // count none.
    if (!holds(state, side, 0)) return;
    report(state, latencies, state.iterations(), calls);
}

struct Case {
    const char* name;
    const char* description;
    void (*run)(benchmark::State& state, Side& side);
    bool whole_walks;  // an iteration is a walk over every record, not one operation
};

// In this order each case uses what the one before left: add fills the store, get and walk read
// it, rewrite changes the names and delete empties it. A case run alone through a filter fills its
// side through ensure_filled.
constexpr Case CASES[] = {
    {"add", "add a record (A), two keys", bench_add, false},
    {"get", "find the code, read (G)", bench_get, false},
    {"walk", "walk by name, per record", bench_walk, true},
    {"rewrite", "rewrite the name key (P)", bench_rename, false},
    {"delete", "find the code, delete (D)", bench_delete, false},
};

constexpr int WALKS = 3;

void register_cases() {
    for (const Case& c : CASES) {
        // Both sides of a case are registered next to each other, so they run one after the other
        // under similar conditions.
        for (Side& side : sides) {
            const std::string name = std::string(c.name) + "/" + side.store->name;
            // The lambda keeps references to the case and the side, which is sound because both
            // arrays have static storage. The iterations are fixed, as the cases index the order
            // vectors without a bounds check, and real time makes the rates count time spent
            // waiting for the disk as well.
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&c, &side](benchmark::State& state) { c.run(state, side); })
                ->Iterations(c.whole_walks ? WALKS : options.records)
                ->Repetitions(1)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

struct Measured {
    double per_second = 0;
    double p50_us = 0;
    double p99_us = 0;
    double calls_per_op = 0;
};

// Keeps the throughput and latencies of every finished case for the summary, and prints the
// usual console report as well.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved report stays plain text.
    SummaryReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, Measured> results;  // by "case/side"
    bool any_failed = false;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            any_failed = any_failed || run.error_occurred;
            // Failed runs have no usable figures, and aggregates such as means would overwrite
            // those of the run itself.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // The function name is the registered "case/side" without the suffixes the library
            // adds for iterations and real time, so print_summary can build the same key.
            Measured& measured = results[run.run_name.function_name];
            measured.per_second = counter(run, "items_per_second");
            measured.p50_us = counter(run, "p50_us");
            measured.p99_us = counter(run, "p99_us");
            measured.calls_per_op = counter(run, "calls_per_op");
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    static double counter(const Run& run, const char* name) {
        const auto found = run.counters.find(name);
        // A counter that was not set reads as 0 instead of failing the report.
        return found != run.counters.end() ? found->second.value : 0;
    }
};

void print_summary(const std::map<std::string, Measured>& results) {
    std::printf("\n%d customers of 128 bytes, a primary key (code) and a secondary key (name).\n",
                options.records);
    for (const Side& side : sides) std::printf("  %s: %s.\n", side.store->name, side.store->guarantee);
    std::printf("  SQLite synchronous=%s. Ratio = record layer / SQLite (above 1: the record layer "
                "is faster).\n", options.synchronous.c_str());
    std::printf("  Calls: system calls of the record layer per operation (transfers, locks, lock "
                "tests, opens, closes; reads out of a file's mapping are none).\n\n");
    std::printf("%-32s %12s %12s %7s %17s %17s %10s\n", "operation", "ours/s", "SQLite/s", "ratio",
                "ours p50/p99 us", "SQLite p50/p99 us", "ours calls");
    // Going through CASES rather than the results keeps the table in a fixed order and leaves out
    // other benchmarks run in the same process.
    for (const Case& c : CASES) {
        const std::string stem = std::string(c.name) + "/";
        const auto ours = results.find(stem + RECORD_LAYER_STORE.name);
        const auto theirs = results.find(stem + SQLITE_STORE.name);
        // A filter or a failure can leave out one side, and a row needs both.
        if (ours == results.end() || theirs == results.end()) continue;
        const Measured& a = ours->second;
        const Measured& b = theirs->second;
        std::printf("%-32s %12.0f %12.0f %7.2f %8.1f/%-8.1f %8.1f/%-8.1f %10.2f\n", c.description,
                    a.per_second, b.per_second, b.per_second > 0 ? a.per_second / b.per_second : 0.0,
                    a.p50_us, a.p99_us, b.p50_us, b.p99_us, a.calls_per_op);
    }
}

// Takes this program's own flags out of argv; false after a message when one is wrong.
bool take_options(int* argc, char** argv) {
    // Position 0 is the program's name and stays; the arguments that are not ours move down behind
    // it.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--records=")) {
            // Text that is not a number comes back as 0 and is refused by the range check.
            options.records = std::atoi(argv[i] + std::strlen("--records="));
            if (options.records < 1 || options.records > MAX_RECORDS) {
                std::fprintf(stderr, "--records must be 1 to %d\n", MAX_RECORDS);
                return false;
            }
        } else if (argument.starts_with("--sqlite-synchronous=")) {
            options.synchronous = argument.substr(std::strlen("--sqlite-synchronous="));
            if (options.synchronous != "OFF" && options.synchronous != "NORMAL" &&
                options.synchronous != "FULL") {
                std::fprintf(stderr, "--sqlite-synchronous must be OFF, NORMAL or FULL\n");
                return false;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return true;
}

int open_sides(const std::string& directory) {
    const StoreOptions store_options{directory, options.records, options.synchronous};
    // Stops at the first store that fails; run then skips the benchmarks but still closes the
    // sides and removes the directory.
    for (const Side& side : sides) {
        const int16_t rc = side.store->open(store_options);
        if (rc != 0) {
            std::fprintf(stderr, "%s: the store could not be set up (%d)\n", side.store->name, rc);
            return rc;
        }
    }
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    // Has to come before the library sees the arguments, since ReportUnrecognizedArguments would
    // reject this program's own flags.
    if (!take_options(&argc, argv)) return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvbench.XXXXXX";
    // Replaces the six X's in place, so pattern holds the directory's real name from here on.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("record_bench: temporary directory");
        return 1;
    }
    for (int32_t index = 0; index < options.records; ++index) samples.push_back(sample_customer(index, 0));
    // Different seeds keep the look-ups from following the order in which the records were added.
    add_order = shuffled(options.records, 1);
    lookup_order = shuffled(options.records, 2);

    count_system_calls();
    int status = open_sides(pattern);
    if (status == 0) {
        register_cases();
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        print_summary(reporter.results);
        if (reporter.any_failed) status = 1;
    }
    // Closed before the directory that holds their files is removed.
    for (const Side& side : sides) side.store->close();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    // Whatever code a store returned, the process ends with 0 or 1; 2 is kept for wrong arguments.
    return status == 0 ? 0 : 1;
}

}  // namespace kv::bench

int main(int argc, char** argv) { return kv::bench::run(argc, argv); }
