// Several consoles changing one customer file at once, each in a process of its own: adds,
// renames and deletes in a random order, with consoles of different os types and with one
// console killed at a random point. Each console logs what it is about to change and what has
// been committed; afterwards every committed change must be in the files, no look-up may give a
// record that does not hold the key, and a rebuild must leave a company the checker passes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "system/file_control.h"
#include "records/record_ops.h"
#include "system/sys_service.h"
#include "tests/support/kvutil_fixture.h"
#include "tools/index_rebuild.h"

namespace kv::test {
namespace {

constexpr const char* CUSTOMERS_DICTIONARY = R"(
application KVAR
file 1 "Customers" data length 48 path 1 capacity 600
  index 2 P
  index 3 S
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 10 code T 6 P
    field 11 name T 10 S
file 2 "Customers by code" index length 64 path 1 capacity 900 keys 4 height 8
  key 10
file 3 "Customers by name" index length 80 path 1 capacity 900 keys 4 height 8
  key 11
)";
constexpr int CUSTOMERS = 1;
constexpr uint16_t F_CODE = 10, F_NAME = 11;
constexpr int CODE_CHARS = 6, NAME_CHARS = 10;

// One console: its os type, the letter its customer codes begin with, how many changes it
// makes and the seed of its choices.
struct Console {
    int16_t os_type;
    char letter;
    int changes;
    unsigned seed;
};

std::string padded(const std::string& text, size_t width) {
    return (text + std::string(width, ' ')).substr(0, width);
}

std::string field_text(uint16_t field, int width, int16_t handle) {
    char text[16] = {};
    get_field(RECORD_DATA, field, text, handle);
    return padded(text, static_cast<size_t>(width));
}

// Appends one line with a single write, so that a line is either in the log or not.
void log_line(int log, const std::string& line) {
    const std::string text = line + "\n";
    if (write(log, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
}

int16_t lock_waiting(int32_t record, int16_t handle) {
    int16_t rc;
    while ((rc = lock_record(record, handle)) == RC_LOCKED) usleep(200);
    return rc;
}

// The changes of one console, in a forked child that never returns. A change that fails is
// logged as such and its customer left alone from then on: after another console was killed,
// a failure may leave that change half made.
[[noreturn]] void run_console(const Company& company, const Console& console,
                              const std::string& log_path, int go) {
    for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle) clear_file_control(handle);
    ctx.os_type = console.os_type;
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    OpenDataFile files;
    std::string error;
    if (log < 0 || open_data_file(company, CUSTOMERS, 0, &files, &error) != 0) _exit(3);
    char byte = 0;
    if (read(go, &byte, 1) != 1) _exit(5);
    std::mt19937 random(console.seed);
    std::map<std::string, int32_t> mine;  // code -> record of this console's live customers
    int next_code = 0;
    const int16_t data = files.data;
    for (int change = 0; change < console.changes; ++change) {
        const int pick = static_cast<int>(random() % 10);
        const std::string name = padded("N" + std::to_string(random() % 100000), NAME_CHARS);
        if (mine.empty() || pick < 5) {
            char code[16];
            std::snprintf(code, sizeof code, "%c%05d", console.letter, next_code++);
            log_line(log, std::string("I A ") + code + " " + name);
            clear_record_buffer(RECORD_DATA, data);
            put_field(RECORD_DATA, F_CODE, code, data);
            put_field(RECORD_DATA, F_NAME, name.c_str(), data);
            int32_t record = 0;
            const int16_t rc = record_op(RECORD_DATA, &record, data, OP_ADD);
            log_line(log, (rc == RC_OK ? "C A " : "F A ") + std::string(code) + " " + name +
                              " " + std::to_string(record));
            if (rc == RC_OK) mine[code] = record;
            continue;
        }
        auto chosen = mine.begin();
        std::advance(chosen, static_cast<long>(random() % mine.size()));
        const std::string code = chosen->first;
        int32_t record = chosen->second;
        mine.erase(chosen);
        const bool rename = pick < 8;
        log_line(log, (rename ? "I P " : "I D ") + code + " " + name);
        int16_t rc = lock_waiting(record, data);
        if (rc == RC_OK) rc = record_op(RECORD_DATA, &record, data, OP_GET);
        if (rc == RC_OK && rename) {
            put_field(RECORD_DATA, F_NAME, name.c_str(), data);
            rc = record_op(RECORD_DATA, &record, data, OP_PUT);
            unlock_record(record, data);
        } else if (rc == RC_OK) {
            rc = record_op(RECORD_DATA, &record, data, OP_DELETE);
        }
        log_line(log, std::string(rc == RC_OK ? "C " : "F ") + (rename ? "P " : "D ") + code +
                          " " + name);
        if (rc == RC_OK && rename) mine[code] = record;
    }
    _exit(0);
}

// What the logs say of one customer: its committed state, and the state of a change that was
// begun and not committed (the console was killed, or the change failed), if any.
struct Expected {
    std::optional<std::string> committed;  // the name; none when deleted or never added
    bool in_doubt = false;
    std::optional<std::string> doubtful;  // the name the change in doubt would give
};

std::map<std::string, Expected> read_logs(const std::vector<std::string>& paths) {
    std::map<std::string, Expected> customers;
    for (const std::string& path : paths) {
        std::ifstream log(path);
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream words(line);
            std::string stage, letter, code;
            words >> stage >> letter >> code;
            const std::string name = line.substr(stage.size() + letter.size() + code.size() + 3,
                                                 NAME_CHARS);
            Expected& customer = customers[code];
            const std::optional<std::string> after =
                letter == "D" ? std::nullopt : std::optional<std::string>(name);
            if (stage == "I") {
                customer.in_doubt = true;
                customer.doubtful = after;
            } else if (stage == "C") {
                customer.in_doubt = false;
                customer.committed = after;
            }
        }
    }
    return customers;
}

// Looks every customer up by code: a record found must hold the code, and its name must be one
// the logs allow. With `complete`, a committed customer must be found and a deleted one not.
void expect_lookups(const Company& company, const std::map<std::string, Expected>& customers,
                    bool complete, const char* when) {
    OpenDataFile files;
    std::string error;
    ASSERT_EQ(open_data_file(company, CUSTOMERS, 0, &files, &error), 0) << error;
    const int16_t by_code = index_handle(files, 0);
    for (const auto& [code, expected] : customers) {
        uint8_t key[INDEX_KEY_MAX] = {};
        std::memcpy(key, code.data(), CODE_CHARS);
        int32_t record = find_key(key, CODE_CHARS, KEY_PREFIX, by_code);
        std::optional<std::string> found;
        if (record > 0) {
            ASSERT_EQ(record_op(RECORD_DATA, &record, files.data, OP_GET), 0);
            ASSERT_EQ(field_text(F_CODE, CODE_CHARS, files.data), code)
                << when << ": the look-up of " << code << " gave record " << record;
            found = field_text(F_NAME, NAME_CHARS, files.data);
        }
        const bool allowed =
            found == expected.committed || (expected.in_doubt && found == expected.doubtful);
        if (complete || found.has_value()) {
            EXPECT_TRUE(allowed) << when << ": customer " << code << " is "
                                 << found.value_or("absent") << ", committed "
                                 << expected.committed.value_or("absent");
        }
    }
}

class Consoles : public ::testing::Test {
protected:
    Consoles() : fixture(CUSTOMERS_DICTIONARY) {}

    // Runs the consoles at once; kills console `victim` (when not negative) after `delay_us`.
    // The log of each console, and whether each that was not killed ended well.
    std::vector<std::string> run(const std::vector<Console>& consoles, int victim = -1,
                                 int delay_us = 0) {
        std::vector<std::string> logs;
        std::vector<pid_t> children;
        int go[2];
        EXPECT_EQ(pipe(go), 0);
        std::fflush(nullptr);
        for (const Console& console : consoles) {
            logs.push_back(fixture.fx.root.path(std::string("CONSOLE") + console.letter + ".LOG"));
            const pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                run_console(fixture.company, console, logs.back(), go[0]);
            }
            children.push_back(child);
        }
        close(go[0]);
        const std::string start(consoles.size(), 'g');
        EXPECT_EQ(write(go[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
        close(go[1]);
        if (victim >= 0) {
            usleep(static_cast<useconds_t>(delay_us));
            kill(children[static_cast<size_t>(victim)], SIGKILL);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            waitpid(children[i], &status, 0);
            if (static_cast<int>(i) == victim) continue;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "console " << consoles[i].letter << " ended with status " << status;
        }
        return logs;
    }

    void rebuild() {
        std::vector<std::string> report;
        std::string error;
        EXPECT_EQ(rebuild_indexes(fixture.company, CUSTOMERS, 0, &report, &error), 0) << error;
    }

    CompanyFixture fixture;
};

// Whatever os type each console was given, their locks exclude each other: no change is lost
// and the files agree without a rebuild.
TEST_F(Consoles, OfMixedOsTypesLoseNoChange) {
    const std::vector<Console> consoles = {
        {5, 'A', 120, 1}, {7, 'B', 120, 2}, {8, 'C', 120, 3}, {23, 'D', 120, 4}, {8, 'E', 120, 5}};
    const auto customers = read_logs(run(consoles));
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
    expect_lookups(fixture.company, customers, true, "without a rebuild");
}

// A console killed at a random point leaves at most its one change in doubt: before the rebuild
// no look-up gives a record that does not hold the key; after it the checker passes and every
// committed change is there.
TEST_F(Consoles, OneKilledAtARandomPointLosesNoCommittedChange) {
    std::mt19937 random(18);
    for (unsigned round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const char letter = static_cast<char>('F' + 4 * round);
        const std::vector<Console> consoles = {{5, letter, 150, 10 * round + 1},
                                               {23, static_cast<char>(letter + 1), 150, 10 * round + 2},
                                               {7, static_cast<char>(letter + 2), 150, 10 * round + 3},
                                               {8, static_cast<char>(letter + 3), 150, 10 * round + 4}};
        const int victim = static_cast<int>(random() % consoles.size());
        const auto customers =
            read_logs(run(consoles, victim, static_cast<int>(2000 + random() % 40000)));
        expect_lookups(fixture.company, customers, false, "before the rebuild");
        rebuild();
        for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
        expect_lookups(fixture.company, customers, true, "after the rebuild");
    }
}

}  // namespace
}  // namespace kv::test
