// Record operations of several processes on one data file: each process opens the files itself
// after the fork, so that its locks are its own.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "records/btree.h"
#include "records/record_ops.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/records/customer_files.h"
#include "tests/support/data_fixture.h"
#include "tools/checker.h"

namespace kv::test {

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        close(fd[0]);
        close(fd[1]);
    }
    // The reading side closes its copy of the writing end, so that it sees the end of the
    // pipe when the writer dies instead of waiting for ever.
    void close_writing_end() {
        close(fd[1]);
        fd[1] = -1;
    }
    void send(const void* bytes, size_t size) const {
        ASSERT_EQ(write(fd[1], bytes, size), static_cast<ssize_t>(size));
    }
    // False when the other side closed the pipe before sending all of it.
    bool receive(void* bytes, size_t size) const {
        size_t got = 0;
        while (got < size) {
            const ssize_t n = read(fd[0], static_cast<char*>(bytes) + got, size - got);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    void signal() const {
        const char byte = 1;
        send(&byte, 1);
    }
    bool wait() const {
        char byte;
        return receive(&byte, 1);
    }
};

// Runs `body` in a child process that never returns into the test runner.
pid_t run_in_child(const std::function<void()>& body) {
    const pid_t child = fork();
    if (child != 0) return child;
    try {
        body();
    } catch (...) {
        _exit(2);
    }
    _exit(0);
}

int exit_status(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child inherits the parent's open files; it forgets them so that find_open_file finds the
// files it opens itself, whose locks are its own.
void forget_inherited_files() {
    for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle) clear_file_control(handle);
}

struct AddResult {
    int16_t rc;
    int32_t record;
};

TEST(RecordOpsConcurrency, TwoProcessesAddingAtOnceGetDifferentSlots) {
    constexpr int PER_PROCESS = 15;
    DataFixture fx;
    install_customer_files(fx, 2 * PER_PROCESS + 5);
    Pipe ready, go, results;
    auto add_several = [](const CustomerFiles& files, char prefix, const Pipe* report,
                          std::vector<AddResult>* kept) {
        for (int i = 0; i < PER_PROCESS; ++i) {
            char code[8];
            std::snprintf(code, sizeof code, "%c%02d", prefix, i);
            AddResult result{};
            result.rc = add_customer(files.data, code, code, "EAST", &result.record);
            if (report != nullptr) report->send(&result, sizeof result);
            if (kept != nullptr) kept->push_back(result);
        }
    };
    const pid_t child = run_in_child([&] {
        const CustomerFiles files = open_customer_files();
        ready.signal();
        go.wait();
        add_several(files, 'B', &results, nullptr);
    });
    ready.close_writing_end();
    results.close_writing_end();
    const CustomerFiles files = open_customer_files();
    ASSERT_TRUE(ready.wait());
    go.signal();
    std::vector<AddResult> added;
    add_several(files, 'A', nullptr, &added);
    for (int i = 0; i < PER_PROCESS; ++i) {
        AddResult result{};
        ASSERT_TRUE(results.receive(&result, sizeof result)) << "child add " << i;
        added.push_back(result);
    }
    EXPECT_EQ(exit_status(child), 0);

    std::set<int32_t> slots;
    for (const AddResult& result : added) {
        EXPECT_EQ(result.rc, RC_OK);
        slots.insert(result.record);
    }
    EXPECT_EQ(slots.size(), 2u * PER_PROCESS);
    EXPECT_EQ(*slots.begin(), 1);
    EXPECT_EQ(*slots.rbegin(), 2 * PER_PROCESS);
    const FileHeader header = header_on_disk(files.data);
    EXPECT_EQ(header.live_count, 2 * PER_PROCESS);
    EXPECT_EQ(header.highest_used, 2 * PER_PROCESS);
    EXPECT_EQ(header.next_free, 2 * PER_PROCESS + 1);
    EXPECT_EQ(find_record(files.by_code, "B14"), added[2 * PER_PROCESS - 1].record);
    EXPECT_EQ(check_customer_files(files), Findings{});
}

// A fake whose retry pauses are counted where another process can see them.
class CountedPauses : public FakeOs {
public:
    explicit CountedPauses(int* shared) : shared_(shared) {}
    void sleep_ms(int ms) override {
        __atomic_add_fetch(shared_, 1, __ATOMIC_SEQ_CST);
        FakeOs::sleep_ms(ms);
    }

private:
    int* shared_;
};

// Another console in a child process, whose retry pauses the test can wait for: `body` runs
// with the child's own open files under a fake that counts its pauses in shared memory.
class WatchedConsole {
public:
    WatchedConsole(const DataFixture& fx, const std::function<void(const CustomerFiles&, FakeOs&)>& body) {
        pauses_ = static_cast<int*>(
            mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(pauses_, MAP_FAILED);
        *pauses_ = 0;
        child_ = run_in_child([&] {
            CountedPauses os(pauses_);
            for (const char* name : {"VUSER", "VPROGS", "VFILES"}) os.set_env(name, fx.vuser());
            forget_inherited_files();
            body(open_customer_files(), os);
        });
    }
    ~WatchedConsole() { munmap(pauses_, sizeof(int)); }

    // True once the child has been refused and paused (false when it has not within 30 s).
    bool wait_until_paused() const {
        for (int polls = 0; polls < 30000; ++polls) {
            if (__atomic_load_n(pauses_, __ATOMIC_SEQ_CST) > 0) return true;
            usleep(1000);
        }
        return false;
    }
    int finish() const { return exit_status(child_); }

private:
    int* pauses_ = nullptr;
    pid_t child_ = -1;
};

struct ReadReport {
    int16_t nowait_rc = -1;
    bool nowait_silent = false;
    int16_t wait_rc = -1;
    char name[16] = {};
};

TEST(RecordOpsConcurrency, GetWaitsForALockedRecordAndGetNowaitRefusesAtOnce) {
    DataFixture fx;
    install_customer_files(fx, 10);
    const CustomerFiles files = open_customer_files();
    int32_t record = 0;
    ASSERT_EQ(add_customer(files.data, "C1", "SMITH", "EAST", &record), RC_OK);
    ASSERT_EQ(lock_record(record, files.data), RC_OK);
    Pipe report;
    const WatchedConsole other(fx, [&](const CustomerFiles& mine, FakeOs& os) {
        ReadReport result;
        int32_t wanted = record;
        result.nowait_rc = record_op(RECORD_DATA, &wanted, mine.data, OP_GET_NOWAIT);
        result.nowait_silent = os.take_output().empty() && !ctx.message_pending;
        result.wait_rc = record_op(RECORD_DATA, &wanted, mine.data, OP_GET);
        std::snprintf(result.name, sizeof result.name, "%s", customer_name(mine.data).c_str());
        report.send(&result, sizeof result);
    });
    report.close_writing_end();
    // Once the other console has been refused and waits, the record changes and is released.
    ASSERT_TRUE(other.wait_until_paused());
    set_customer(files.data, "C1", "JONES", "EAST");
    ASSERT_EQ(record_op(RECORD_DATA, &record, files.data, OP_PUT), RC_OK);
    unlock_record(record, files.data);

    ReadReport result;
    ASSERT_TRUE(report.receive(&result, sizeof result));
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(result.nowait_rc, RC_LOCKED);
    EXPECT_TRUE(result.nowait_silent);
    EXPECT_EQ(result.wait_rc, RC_OK);
    EXPECT_STREQ(result.name, "JONES     ");
}

// Adds and deletes hold record 0 from before they read the file header until it is written.
TEST(RecordOpsConcurrency, AnAddWaitsWhileAnotherConsoleHoldsTheFileHeader) {
    DataFixture fx;
    install_customer_files(fx, 10);
    const CustomerFiles files = open_customer_files();
    ASSERT_EQ(lock_record(0, files.data), RC_OK);
    Pipe report;
    const WatchedConsole other(fx, [&](const CustomerFiles& mine, FakeOs&) {
        AddResult result{};
        result.rc = add_customer(mine.data, "C2", "JONES", "WEST", &result.record);
        report.send(&result, sizeof result);
    });
    report.close_writing_end();
    ASSERT_TRUE(other.wait_until_paused());
    int32_t record = 0;
    ASSERT_EQ(add_customer(files.data, "C1", "SMITH", "EAST", &record), RC_OK);  // releases record 0
    AddResult result{};
    ASSERT_TRUE(report.receive(&result, sizeof result));
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(record, 1);
    EXPECT_EQ(result.rc, RC_OK);
    EXPECT_EQ(result.record, 2);
    EXPECT_EQ(header_on_disk(files.data).live_count, 2);
    EXPECT_EQ(check_customer_files(files), Findings{});
}

// A console that holds a record may be between rewriting it and replacing its keys: a look-up
// takes the entry as it is while the record is held, and passes over it once it is not.
TEST(RecordOpsConcurrency, ALookUpTakesAnEntryAsItIsWhileAnotherConsoleHoldsItsRecord) {
    DataFixture fx;
    install_customer_files(fx, 10);
    const CustomerFiles files = open_customer_files();
    int32_t record = 0;
    ASSERT_EQ(add_customer(files.data, "C1", "SMITH", "EAST", &record), RC_OK);
    Pipe ready, done;
    const pid_t child = run_in_child([&] {
        forget_inherited_files();
        const CustomerFiles theirs = open_customer_files();
        if (lock_record(record, theirs.data) != RC_OK) _exit(3);
        ready.signal();
        done.wait();
    });
    ready.close_writing_end();
    ASSERT_TRUE(ready.wait());
    // The name as the other console's rewrite leaves it before its name key follows.
    constexpr int NAME_OFFSET = 6;
    const long length = file_control(files.data).record_length;
    DataFixture::patch(customer_file_path(fx), length * record + NAME_OFFSET,
                       {'J', 'O', 'N', 'E', 'S'});
    EXPECT_EQ(find_record(files.by_name, "SMITH"), record);
    EXPECT_FALSE(fx.any_message());
    done.signal();
    EXPECT_EQ(exit_status(child), 0);
    EXPECT_EQ(find_record(files.by_name, "SMITH"), -RC_KEY_NOT_FOUND);
    EXPECT_TRUE(fx.message_shown(PLACE_BTREE_INSERT, RC_INDEX_DAMAGED));
}

// On an os type whose locks are names, a locked record stays readable: only the refused lock
// tells the add that another console is adding into that free slot.
TEST(RecordOpsConcurrency, AddPassesOverAFreeSlotThatAnotherConsoleHasLocked) {
    constexpr int16_t NAMED_LOCKS = 7;
    DataFixture fx;
    install_customer_files(fx, 10);
    Pipe ready, done;
    const pid_t child = run_in_child([&] {
        ctx.os_type = NAMED_LOCKS;
        const CustomerFiles files = open_customer_files();
        if (lock_record(1, files.data) != RC_OK) _exit(3);
        ready.signal();
        done.wait();
    });
    ready.close_writing_end();
    ctx.os_type = NAMED_LOCKS;
    const CustomerFiles files = open_customer_files();
    ASSERT_TRUE(ready.wait());
    int32_t record = 0;
    EXPECT_EQ(add_customer(files.data, "C1", "SMITH", "EAST", &record), RC_OK);
    done.signal();
    EXPECT_EQ(exit_status(child), 0);
    EXPECT_EQ(record, 2);
    EXPECT_EQ(find_record(files.by_code, "C1"), 2);
}

}  // namespace
}  // namespace kv::test
