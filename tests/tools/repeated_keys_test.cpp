// The search for keys repeated across rows: the earliest row that repeats a key is found
// whether the keys stay in one run in memory or are spilled in many runs and merged.
#include "tools/repeated_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::test {
namespace {

struct Given {
    uint8_t slot;
    std::string key;
    int32_t row;
};

struct Case {
    const char* name;
    std::vector<Given> keys;
    int32_t row;  // of the first repeat, 0: none
    uint8_t slot;
    std::string key;
};

TEST(RepeatedKeysTest, TheEarliestRowThatRepeatsAKeyIsFoundInOneRunOrAcrossMany) {
    const Case cases[] = {
        {"two repeats, the later key first",
         {{0, "A", 1}, {0, "B", 2}, {0, "C", 3}, {0, "D", 4}, {0, "B", 5}, {0, "A", 6}},
         5, 0, "B"},
        {"a key three times", {{0, "X", 1}, {0, "Y", 2}, {0, "X", 3}, {0, "X", 4}}, 3, 0, "X"},
        {"one row repeating in two slots",
         {{0, "A", 1}, {1, "B", 1}, {1, "B", 2}, {0, "A", 2}}, 2, 0, "A"},
        {"the same key in two slots", {{0, "A", 1}, {1, "A", 2}}, 0, 0, ""},
        {"a key and its prefix", {{0, "AB", 1}, {0, "ABC", 2}, {0, "A", 3}}, 0, 0, ""},
        {"keys with nul bytes", {{0, std::string("A\0B", 3), 1}, {0, std::string("A\0C", 3), 2},
                                 {0, std::string("A\0B", 3), 3}}, 3, 0, std::string("A\0B", 3)},
        {"none", {}, 0, 0, ""},
    };
    for (const size_t run_entries : {size_t{2}, size_t{4096}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(run_entries));
            RepeatedKeys keys;
            keys.run_entries = run_entries;
            for (const Given& given : c.keys)
                ASSERT_EQ(add_key(&keys, given.slot, given.key, given.row, given.row + 1), 0);
            KeyRepeat repeat;
            ASSERT_EQ(first_repeat(&keys, &repeat), 0);
            EXPECT_EQ(repeat.row, c.row);
            if (c.row == 0) continue;
            EXPECT_EQ(repeat.line, c.row + 1);
            EXPECT_EQ(repeat.slot, c.slot);
            EXPECT_EQ(repeat.key, c.key);
        }
    }
}

}  // namespace
}  // namespace kv::test
