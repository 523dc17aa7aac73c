// Memory and time of `kvutil import` and `kvutil export` of the customer file as the CSV grows:
// each command runs as a child process on an installation of its own. Its peak resident memory
// comes from the rusage that wait4 gives back and counts the pages of the files it read through
// their mappings, which grow with the files; its own memory (resident and backed by no file) is
// looked at every millisecond while it runs. Min of three runs of each size (the most memory of
// them). The CSV is held a row and a block at a time, so an export's own memory stays flat; an
// import's grows only by the nodes the record layer keeps of the indexes it adds keys to, up to
// INDEX_MEMORY_BYTES for all of them together (records/index_memory.h).
//
//   record_bench --benchmark_filter=csv_transfer
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/customer_store.h"

namespace kv::bench {

namespace {

constexpr int RUNS = 3;

// The customer file's fields the CSV fills, from a sample customer.
constexpr const char* CSV_HEADING =
    "customer_number,name,address_1,city_state,telephone,territory,balance,credit_limit\n";

std::string csv_row(const Customer& customer) {
    char row[256];
    std::snprintf(row, sizeof row, "%s,%s,%s,%s,%s,%s,%.2f,%.2f\n", customer.code, customer.name,
                  customer.address, customer.city, customer.phone, customer.region,
                  customer.balance, customer.credit_limit);
    return row;
}

bool write_customers_csv(const std::string& path, int32_t rows) {
    std::ofstream csv(path, std::ios::binary);
    csv << CSV_HEADING;
    for (int32_t index = 0; index < rows; ++index) csv << csv_row(sample_customer(index, 0));
    return static_cast<bool>(csv);
}

// How one child ended.
struct ChildRun {
    bool done = false;  // exit status 0
    double seconds = 0;
    long peak_kb = 0;       // resident, the pages of the files it mapped included
    long anonymous_kb = 0;  // the most of its own memory seen while it ran
};

// The resident memory of process `pid` that no file backs (RssAnon) once it runs kvutil; 0 before
// (the child of the fork shares the bench's pages until it executes kvutil) or when unreadable.
long anonymous_resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    if (!std::getline(status, line) || line.find("kvutil") == std::string::npos) return 0;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return 0;
}

// Waits for the child, looking at its own memory every millisecond meanwhile.
pid_t wait_watching(pid_t pid, int* status, rusage* usage, long* anonymous_kb) {
    pid_t ended;
    while ((ended = wait4(pid, status, WNOHANG, usage)) == 0) {
        *anonymous_kb = std::max(*anonymous_kb, anonymous_resident_kb(pid));
        usleep(1000);
    }
    return ended;
}

std::string kvutil_path() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kvutil").string();
}

// Runs kvutil with `arguments`, its output to /dev/null.
ChildRun run_kvutil(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "kvutil");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string program = kvutil_path();
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The record cases point these at their own store.
        for (const char* variable : {"VUSER", "VFILES", "VPROGS"}) unsetenv(variable);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait_watching(pid, &status, &usage, &run.anonymous_kb) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_kb = usage.ru_maxrss;
    return run;
}

// Nodes enough for an index of `records` keys, `keys` to a node, however the splits fall.
std::string node_capacity(int file, int32_t records, int keys) {
    return std::to_string(file) + "=" + std::to_string(records / (keys / 2) * 2 + 64);
}

// A fresh installation with company 01 holding room for `rows` customers.
bool make_installation(const std::string& home, int32_t rows) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (!run_kvutil({"install", home}).done) return false;
    return run_kvutil({"--home", home, "company", "add", "01", "Bench", "--capacity",
                             "1=" + std::to_string(rows), "--capacity", node_capacity(2, rows, 17),
                             "--capacity", node_capacity(3, rows, 13), "--capacity",
                             node_capacity(4, rows, 10), "--capacity", node_capacity(5, rows, 15)})
        .done;
}

int64_t line_count(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n');
}

struct Best {
    ChildRun import_run{true, 1e30, 0, 0};
    ChildRun export_run{true, 1e30, 0, 0};

    // The least time and the most memory of the runs.
    static void keep(ChildRun* best, const ChildRun& run) {
        best->done = best->done && run.done;
        best->seconds = std::min(best->seconds, run.seconds);
        best->peak_kb = std::max(best->peak_kb, run.peak_kb);
        best->anonymous_kb = std::max(best->anonymous_kb, run.anonymous_kb);
    }
};

void bench_csv_transfer(benchmark::State& state) {
    const auto rows = static_cast<int32_t>(state.range(0));
    const char* tmp = std::getenv("TMPDIR");
    std::string directory =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvcsv.XXXXXX";
    if (mkdtemp(directory.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string csv = directory + "/customers.csv";
    const std::string exported = directory + "/exported.csv";
    const std::string home = directory + "/home/";
    Best best;
    for (auto _ : state) {
        if (!write_customers_csv(csv, rows)) {
            state.SkipWithError("the CSV cannot be written");
            break;
        }
        for (int run = 0; run < RUNS; ++run) {
            if (!make_installation(home, rows)) {
                state.SkipWithError("the installation cannot be made");
                break;
            }
            Best::keep(&best.import_run, run_kvutil({"--home", home, "import", "01", "1", csv}));
            Best::keep(&best.export_run,
                       run_kvutil({"--home", home, "export", "01", "1", "--output", exported}));
            if (line_count(exported) != rows + 1) {
                state.SkipWithError("the export does not hold every imported row");
                break;
            }
        }
        state.SetIterationTime(best.import_run.seconds + best.export_run.seconds);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    if (!best.import_run.done || !best.export_run.done) {
        state.SkipWithError("an import or export failed");
        return;
    }
    state.counters["import_s"] = best.import_run.seconds;
    state.counters["import_peak_MB"] = static_cast<double>(best.import_run.peak_kb) / 1024.0;
    state.counters["export_s"] = best.export_run.seconds;
    state.counters["export_peak_MB"] = static_cast<double>(best.export_run.peak_kb) / 1024.0;
    state.counters["import_own_MB"] = static_cast<double>(best.import_run.anonymous_kb) / 1024.0;
    state.counters["export_own_MB"] = static_cast<double>(best.export_run.anonymous_kb) / 1024.0;
}

BENCHMARK(bench_csv_transfer)
    ->Name("csv_transfer")
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

}  // namespace kv::bench
