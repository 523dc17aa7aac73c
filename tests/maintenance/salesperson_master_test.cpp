// The rate table of a salesperson: the place of a code in its chain, and the thresholds that
// must grow with the code.
#include "maintenance/salesperson_master.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "maintenance/maintenance.h"
#include "maintenance/record_chain.h"
#include "records/field_access.h"
#include "records/record_chains.h"
#include "records/record_ops.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/foreign_lock.h"

namespace kv {
namespace {

struct RateTableTest : ::testing::Test, test::FormFixture {
    RateTableTest() {
        rates = open_data_file({{RATE_OWNER, 'L', 4},
                                {RATE_NEXT, 'L', 4},
                                {RATE_PREVIOUS, 'L', 4},
                                {RATE_CODE, 'Y', 1},
                                {RATE_PERCENT, 'D', 8},
                                {RATE_THRESHOLD, 'D', 8}});
        chain = chain_on(rates, RATE_CHAIN);
    }

    int32_t add(uint8_t code, double threshold) {
        EXPECT_FALSE(find_rate_place(chain, code));
        clear_record_buffer(RECORD_DATA, rates);
        put_numeric_field(RECORD_DATA, RATE_CODE, code, rates);
        put_numeric_field(RECORD_DATA, RATE_THRESHOLD, threshold, rates);
        EXPECT_EQ(link_chain_record(chain, true), 0);
        return chain.current;
    }

    int16_t rates = -1;
    RecordChain chain;
};

TEST_F(RateTableTest, TheThresholdsThatAreNotZeroGrowWithTheCode) {
    EXPECT_FALSE(rate_threshold_conflict(chain, 4, 3000)) << "an empty table takes any";
    add(1, 0);
    add(2, 1000);
    add(3, 5000);
    struct Case {
        int code;
        double threshold;
        bool conflict;
    };
    const Case cases[] = {
        {4, 3000, true},   // below code 3's
        {4, 5000, true},   // equal is not above
        {4, 8000, false},
        {0, 500, false},   // below the lowest with a threshold
        {0, 1000, true},
        {1, 999, false},   // code 1 changed: its own 0 is left out
        {1, 1000, true},
        {2, 4000, false},  // code 2 changed: between 0 (none) and 5000
        {2, 6000, true},
        {3, 1000, true},   // code 3 changed down to code 2's
        {3, 1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " threshold " << c.threshold);
        EXPECT_EQ(rate_threshold_conflict(chain, static_cast<uint8_t>(c.code), c.threshold),
                  c.conflict);
    }
}

// Another console holds the rate file's header for a moment while it adds a rate of its own:
// the check waits for it and still meets every rate of the table.
TEST_F(RateTableTest, TheThresholdCheckWaitsWhileAnotherConsoleHoldsTheRateFileHeader) {
    add(2, 1000);
    add(3, 5000);
    test::ForeignLock held(dir.path(file_name(test::TEST_FILE)), 0, 64);
    ASSERT_TRUE(held.locked());
    std::thread other_console([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.release();
    });
    EXPECT_TRUE(rate_threshold_conflict(chain, 4, 3000));
    other_console.join();
}

TEST_F(RateTableTest, TheRatePlaceFollowsTheCodesAndFindsATakenOne) {
    const int32_t one = add(1, 0);
    const int32_t five = add(5, 0);
    add(255, 0);
    EXPECT_TRUE(find_rate_place(chain, 5));
    EXPECT_FALSE(find_rate_place(chain, 0));
    EXPECT_EQ(chain.insertion, 0);
    EXPECT_FALSE(find_rate_place(chain, 4));
    EXPECT_EQ(chain.insertion, one);
    EXPECT_FALSE(find_rate_place(chain, 200));
    EXPECT_EQ(chain.insertion, five);
}

}  // namespace
}  // namespace kv
