// The walk of the reports over the records of a file numbered by their slot.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/result_codes.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "reports/report_program.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/foreign_lock.h"

namespace kv {
namespace {

constexpr uint16_t NAME = 19;

struct RecordWalkTest : ::testing::Test, test::FormFixture {
    RecordWalkTest() {
        handle = open_data_file({{NAME, 'T', 30}});
        for (const char* name : {"One", "Two", "Three"}) {
            clear_record_buffer(RECORD_DATA, handle);
            EXPECT_EQ(put_field(RECORD_DATA, NAME, name, handle), 0);
            int32_t record = 0;
            EXPECT_EQ(record_op(RECORD_DATA, &record, handle, OP_ADD), 0);
        }
    }

    std::vector<int32_t> walk_all() {
        RecordWalk walk;
        EXPECT_EQ(start_record_walk(&walk, handle, 1, 32767), 0);
        std::vector<int32_t> seen;
        for (int32_t record; (record = next_record_in_use(&walk)) != 0;) seen.push_back(record);
        return seen;
    }

    int16_t handle = -1;
};

// Record 2 or the file header (record 0), held by another console for a moment while the report
// walks: the walk waits for it and sees every record.
TEST_F(RecordWalkTest, WaitsForARecordOrTheHeaderAnotherConsoleHoldsInsteadOfEndingTheReport) {
    for (int32_t held_record : {2, 0}) {
        SCOPED_TRACE(held_record);
        test::ForeignLock held(dir.path(file_name(test::TEST_FILE)), held_record, 64);
        ASSERT_TRUE(held.locked());
        std::thread other_console([&held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.release();
        });
        const std::vector<int32_t> seen = walk_all();
        other_console.join();
        EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_FALSE(message_shown(0, RC_LOCKED));
    }
}

}  // namespace
}  // namespace kv
