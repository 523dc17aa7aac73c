// Record locks of the os types that lock by name: the held lock table, the lock names and what
// another process sees of each os type's lock.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/platform/child_process.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::in_child;

// With ten-byte records the offsets in the tests are easy to follow: record 5 covers bytes 50 to
// 59, and the 2000-byte data file holds records 0 to 199.
constexpr int16_t RECORD_LENGTH = 10;

// Judges a slot by the first byte of its name alone: an empty name means a free slot, whatever the
// other fields hold.
int used_slots() {
    int used = 0;
    for (int slot = 0; slot < HELD_LOCK_SLOTS; ++slot) used += held_lock_table()[slot].name[0] != 0;
    return used;
}

class RecordLocksTest : public ::testing::Test {
protected:
    RecordLocksTest() {
        reset_run_context();
        // Set after the reset and before the first service call, so that the start-up checks do
        // not run inside a test.
        ctx.checks_done = true;
        clear_held_locks();
        fake.set_env("VUSER", dir.prefix());
        // The temporary stream is destroyed at the end of this statement, so the file is written
        // and closed before open_data_file opens it.
        std::ofstream(dir.path("CUST.DAT")) << std::string(2000, 'r');
        handle = open_data_file();
    }
    // The locks are released while the handle they were taken through is still open; closing first
    // would leave release_all_locks with a dead handle.
    ~RecordLocksTest() override {
        release_all_locks();
        svc_close(handle);
        clear_file_control(handle);
    }

    // Opens the data file as file 3 of application KVAR, company 01.
    int16_t open_data_file() {
        // svc_open takes a writable path, so it gets a local copy rather than a constant.
        std::string path = dir.path("CUST.DAT");
        int16_t opened = -1;
        EXPECT_EQ(svc_open(path.data(), OPEN_SHARED, &opened), RC_OK);
        // These fields supply the parts of the lock name and the record length. Parent and child
        // must fill them alike, or their locks would not meet on the same name and bytes.
        FileControl& file = file_control(opened);
        file.record_length = RECORD_LENGTH;
        file.file_number = 3;
        std::strcpy(file.app_code, "KVAR");
        std::strcpy(file.company_code, "01");
        return opened;
    }

    // What another process gets for SVC_LOCK and SVC_READ of the record, with its own handle,
    // an empty lock table and its own os type (this one's unless given).
    std::vector<int> seen_elsewhere(int32_t record, int16_t os_type = 0) {
        // The lambda runs on the child's copy of memory, so its changes to ctx and the lock table
        // do not reach the test. The result holds the lock result, the read result and the child's
        // used slots, in that order.
        return in_child([&] {
            if (os_type != 0) ctx.os_type = os_type;
            // The child starts with a copy of the parent's entries. Left in place, they would make
            // the parent's lock look like the child's own, and a lock already held is granted
            // again.
            clear_held_locks();
            int16_t theirs = open_data_file();
            char buffer[RECORD_LENGTH];
            // Reading comes before locking, so that the read result shows the effect of the
            // parent's lock and not of one the child has just taken.
            int16_t read = svc_read(buffer, record, RECORD_LENGTH, theirs);
            int16_t locked = lock_record(record, theirs);
            return std::vector<int>{locked, read, used_slots()};
        });
    }

    // Declared first and so destroyed last: the directory outlives the fake that works on its
    // files.
    test::TempDir dir;
    FakeOs fake;
    int16_t handle = -1;
};

TEST_F(RecordLocksTest, LockNameIsApplicationCompanyFileAndRecord) {
    // The expected name is KVAR, company 01, file 3 as two digits and record 27 as ten digits. The
    // offset is the record number times the record length, 27 * 10 = 270.
    ctx.os_type = 8;
    ASSERT_EQ(lock_record(27, handle), RC_OK);
    const HeldLock& held = held_lock_table()[0];
    EXPECT_STREQ(held.name, "KVAR01030000000027");
    EXPECT_EQ(held.handle, handle);
    EXPECT_EQ(held.offset, 270);
    EXPECT_EQ(held.length, RECORD_LENGTH);
}

// For each os type: does the lock keep another process from reading?
struct OsTypeCase {
    int16_t os_type;
    bool refuses_reads;
};

class NamedLockOsTypes : public RecordLocksTest,
                         public ::testing::WithParamInterface<OsTypeCase> {};

TEST_P(NamedLockOsTypes, SecondLockIsGrantedAndOneUnlockFreesTheRecord) {
    const OsTypeCase& c = GetParam();
    ctx.os_type = c.os_type;
    ASSERT_EQ(lock_record(5, handle), RC_OK);
    EXPECT_EQ(lock_record(5, handle), RC_OK);
    // The repeated lock found its own entry instead of taking a second slot, which is why a single
    // unlock is enough below.
    EXPECT_EQ(used_slots(), 1);

    std::vector<int> held = seen_elsewhere(5);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0], RC_LOCKED) << "lock elsewhere";
    EXPECT_EQ(held[1], c.refuses_reads ? RC_LOCKED : RC_OK) << "read elsewhere";
    EXPECT_EQ(held[2], 0) << "a refused lock leaves no entry";
    EXPECT_EQ(seen_elsewhere(6)[0], RC_OK) << "the next record is free";

    EXPECT_EQ(unlock_record(5, handle), RC_OK);
    EXPECT_EQ(used_slots(), 0);
    // After the unlock the child gets both the lock and the read, and the 1 is the entry for its
    // own new lock.
    EXPECT_EQ(seen_elsewhere(5), (std::vector<int>{RC_OK, RC_OK, 1}));
}

INSTANTIATE_TEST_SUITE_P(ByOsType, NamedLockOsTypes,
                         ::testing::Values(OsTypeCase{6, true}, OsTypeCase{7, false},
                                           OsTypeCase{8, false}, OsTypeCase{9, true},
                                           OsTypeCase{23, true}),
                         [](const auto& info) {
                             return "os" + std::to_string(info.param.os_type);
                         });

// Consoles of one installation may be given different os types: a lock taken under any of
// them is refused to a process under any other.
TEST_F(RecordLocksTest, ALockExcludesProcessesOfEveryOtherOsType) {
    // The inner loop covers the holder's own os type too, so 36 pairs of holder and asker are
    // tried.
    const int16_t os_types[] = {5, 6, 7, 8, 9, 23};
    for (int16_t holder : os_types) {
        ctx.os_type = holder;
        ASSERT_EQ(lock_record(5, handle), RC_OK);
        for (int16_t other : os_types)
            EXPECT_EQ(seen_elsewhere(5, other)[0], RC_LOCKED)
                << "held under " << holder << ", asked under " << other;
        unlock_record(5, handle);
        // Asks under a type that differs from the holder's: 7 if the holder was 5, otherwise 5.
        EXPECT_EQ(seen_elsewhere(5, holder == 5 ? 7 : 5)[0], RC_OK) << "released under " << holder;
    }
}

TEST_F(RecordLocksTest, TableHoldsAHundredLocksAndRefusesTheNext) {
    ctx.os_type = 8;
    for (int32_t record = 1; record <= HELD_LOCK_SLOTS; ++record) {
        ASSERT_EQ(lock_record(record, handle), RC_OK) << record;
    }
    // A copy of the full table, compared byte by byte after one refused and one repeated lock,
    // neither of which may alter an entry.
    std::vector<HeldLock> before(held_lock_table(), held_lock_table() + HELD_LOCK_SLOTS);
    EXPECT_EQ(lock_record(HELD_LOCK_SLOTS + 1, handle), RC_LOCKED);
    EXPECT_EQ(lock_record(HELD_LOCK_SLOTS, handle), RC_OK) << "one it holds is still granted";
    EXPECT_EQ(std::memcmp(before.data(), held_lock_table(), sizeof(HeldLock) * HELD_LOCK_SLOTS), 0)
        << "the full table is unchanged";
    unlock_record(HELD_LOCK_SLOTS, handle);
    EXPECT_EQ(lock_record(HELD_LOCK_SLOTS + 1, handle), RC_OK) << "a freed slot is used again";
}

TEST_F(RecordLocksTest, AnyRefusalOfTheSystemRemovesTheEntry) {
    // The two faults carry different error codes under two os types, yet lock_record answers
    // RC_LOCKED to both and must leave no slot behind.
    ctx.os_type = 9;
    fake.fail_call(FakeOs::Call::lock, 1, EBADF, 6);
    EXPECT_EQ(lock_record(2, handle), RC_LOCKED);
    ctx.os_type = 7;
    fake.fail_call(FakeOs::Call::lock, 1, EIO, 31);
    EXPECT_EQ(lock_record(2, handle), RC_LOCKED);
    EXPECT_EQ(used_slots(), 0);
}

TEST_F(RecordLocksTest, ReleaseAllLocksFreesEveryRecord) {
    // One os type whose locks refuse reads elsewhere (9) and one whose locks do not (7). The empty
    // table alone would not prove the system locks gone, so a child asks for each record as well.
    for (int16_t os_type : {7, 9}) {
        ctx.os_type = os_type;
        for (int32_t record : {1, 2, 3}) ASSERT_EQ(lock_record(record, handle), RC_OK);
        release_all_locks();
        EXPECT_EQ(used_slots(), 0);
        for (int32_t record : {1, 2, 3}) {
            EXPECT_EQ(seen_elsewhere(record)[0], RC_OK)
                << "os type " << os_type << ", record " << record;
        }
    }
}

TEST_F(RecordLocksTest, UnlockRecordIgnoresFailures) {
    ctx.os_type = 5;
    // The fault has to last for both calls below: unlock_record hides it, while svc_unlock hands
    // it back as a result code.
    fake.fail_always(FakeOs::Call::unlock, EBADF, 6);
    EXPECT_EQ(unlock_record(1, handle), RC_OK);
    EXPECT_EQ(svc_unlock(1, RECORD_LENGTH, handle), RC_BAD_HANDLE);
}

}  // namespace
}  // namespace kv
