// Indexes built at once from their keys: the shape of small trees, and for trees of every size a
// structure the checker passes, every key found, both walks in order, and additions and
// deletions afterwards that keep it so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>

#include "base/result_codes.h"
#include "records/btree.h"
#include "tests/records/index_fixture.h"

namespace kv::test {
namespace {

constexpr int KEY_LENGTH = 8;

Key key_of(uint32_t field, uint32_t record) {
    Key key(KEY_LENGTH, 0);
    store_be32(key.data(), field);
    store_be32(key.data() + 4, record);
    return key;
}

uint32_t record_of(const Key& key) { return load_be32(key.data() + KEY_LENGTH - 4); }

// The keys handed to the build: each twice, in a shuffled order.
std::vector<uint8_t> given_keys(const std::set<Key>& keys) {
    std::vector<Key> doubled(keys.begin(), keys.end());
    doubled.insert(doubled.end(), keys.begin(), keys.end());
    std::shuffle(doubled.begin(), doubled.end(), std::mt19937(7));
    std::vector<uint8_t> bytes;
    for (const Key& key : doubled) bytes.insert(bytes.end(), key.begin(), key.end());
    return bytes;
}

int16_t build(const IndexFile& index, const std::set<Key>& keys, int32_t* built) {
    const std::vector<uint8_t> bytes = given_keys(keys);
    return btree_build(bytes.data(), static_cast<int32_t>(keys.size() * 2), index.handle, built);
}

// The keys find_key gives walking from the lowest up (or from the highest down).
std::vector<Key> walk(const IndexFile& index, int16_t mode) {
    std::vector<Key> seen;
    Key key(KEY_LENGTH, mode == KEY_NEXT ? 0x00 : 0xFF);
    int32_t record = find_key(key.data(), KEY_LENGTH, mode, index.handle);
    for (; record > 0; record = find_key(key.data(), KEY_LENGTH, mode, index.handle)) {
        EXPECT_EQ(static_cast<uint32_t>(record), record_of(key));
        seen.push_back(key);
        if (seen.size() > 100000) break;
    }
    EXPECT_EQ(record, -RC_KEY_NOT_FOUND);
    return seen;
}

void expect_holds(const IndexFile& index, const std::set<Key>& model) {
    for (const std::string& line : index.structure()) ADD_FAILURE() << line;
    EXPECT_EQ(walk(index, KEY_NEXT), std::vector<Key>(model.begin(), model.end()));
    EXPECT_EQ(walk(index, KEY_PREVIOUS), std::vector<Key>(model.rbegin(), model.rend()));
}

struct BuildCase {
    const char* name;
    int count;
    int16_t max_keys;
    int32_t capacity;
    bool same_field;   // every key the same but for the record number
    const char* tree;  // the shape built, where it is small enough to read; else nullptr
};

class BulkBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BulkBuild, GivesATreeEveryOperationWorksOn) {
    const BuildCase& c = GetParam();
    DataFixture data;
    IndexShape shape;
    shape.max_keys = c.max_keys;
    shape.capacity = c.capacity;
    IndexFile index{data, shape};
    // Keys 10, 20, 30 ...; or field 7 with records 1, 2, 3 ...
    const auto key_at = [&](uint32_t i) { return c.same_field ? key_of(7, i) : make_key(10 * i); };
    std::set<Key> model;
    for (int i = 1; i <= c.count; ++i) model.insert(key_at(static_cast<uint32_t>(i)));

    int32_t built = -1;
    ASSERT_EQ(build(index, model, &built), 0);
    EXPECT_EQ(built, c.count);
    if (c.tree != nullptr) {
        EXPECT_EQ(index.dump(), c.tree);
    }
    const IndexHeader header = index.header();
    EXPECT_NE(header.damaged, INDEX_DAMAGED);
    EXPECT_TRUE(header.change_count != 0 && header.change_count % 2 == 0)
        << "the count moves on past the new file's and ends even: " << header.change_count;
    expect_holds(index, model);
    for (const Key& key : model) {
        Key wanted = key;
        EXPECT_EQ(find_key(wanted.data(), KEY_LENGTH, KEY_PREFIX, index.handle),
                  static_cast<int32_t>(record_of(key)));
    }

    // Every third built key deleted, then new keys between the built ones all along.
    for (int i = 1; i <= c.count; i += 3) {
        Key gone = key_at(static_cast<uint32_t>(i));
        ASSERT_EQ(btree_delete(gone.data(), index.handle), 0) << i;
        model.erase(key_at(static_cast<uint32_t>(i)));
    }
    for (int i = 0; i <= c.count; i += 4) {
        const Key added = c.same_field ? key_of(7, static_cast<uint32_t>(c.count + 1 + i))
                                       : make_key(10 * static_cast<uint32_t>(i) + 5);
        ASSERT_EQ(btree_insert(added.data(), index.handle), 0) << i;
        model.insert(added);
    }
    expect_holds(index, model);
}

// M = 4 fills a node with 3 keys, M = 5 with 4, M = 13 with 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulkBuild,
    ::testing::Values(
        BuildCase{"NoKey", 0, 4, 64, false, "[]"},
        BuildCase{"OneKey", 1, 4, 64, false, "[10]"},
        BuildCase{"OneFullNode", 4, 4, 64, false, "[10 20 30 40]"},
        BuildCase{"OneMoreThanOneNode", 5, 4, 64, false, "[[10 20] 30 [40 50]]"},
        BuildCase{"LeavesAtTheFill", 7, 4, 64, false, "[[10 20 30] 40 [50 60 70]]"},
        BuildCase{"OneMoreThanTheFill", 8, 4, 64, false, "[[10 20] 30 [40 50] 60 [70 80]]"},
        BuildCase{"FullRootAboveLeaves", 19, 4, 64, false,
                  "[[10 20 30] 40 [50 60 70] 80 [90 100 110] 120 [130 140 150] 160 "
                  "[170 180 190]]"},
        BuildCase{"ThreeLevels", 20, 4, 64, false, nullptr},
        BuildCase{"ManyNodesPerWrite", 3000, 13, 900, false, nullptr},
        BuildCase{"OddMaximumSameField", 500, 5, 400, true, nullptr},
        // Three quarters full would take about 100 nodes: the nodes are filled instead.
        BuildCase{"FullNodesWhereTheFillHasNoRoom", 300, 4, 90, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures: an index that is not empty is refused as it is; a tree the file cannot hold, or one
// whose nodes or final header cannot be written, leaves the index marked damaged.
TEST(BulkBuildFailure, RefusesAnIndexInUseAndMarksTheDamageOfATreeNotWrittenWhole) {
    struct Case {
        const char* name;
        int count;
        int32_t capacity;
        int16_t max_height;
        bool in_use;
        int failing_write;  // the nth write of the build fails with a full disk; 0: none
        int16_t result;
        bool damaged;
    };
    // The build writes the header with the damaged mark, its nodes in one run, the header.
    const Case cases[] = {
        {"in use", 5, 64, 8, true, 0, RC_INDEX_DAMAGED, false},
        {"too few nodes", 300, 70, 8, false, 0, RC_FILE_FULL, true},
        {"too high", 30, 64, 2, false, 0, RC_INDEX_DAMAGED, true},
        {"nodes not written", 300, 200, 8, false, 2, RC_DISK_FULL, true},
        {"header not written", 300, 200, 8, false, 3, RC_DISK_FULL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFixture data;
        IndexShape shape;
        shape.capacity = c.capacity;
        shape.max_height = c.max_height;
        IndexFile index{data, shape};
        if (c.in_use) {
            ASSERT_EQ(index.insert(1), 0);
        }
        const std::string before = index.dump();
        std::set<Key> keys;
        for (int i = 1; i <= c.count; ++i) keys.insert(make_key(10 * static_cast<uint32_t>(i)));
        if (c.failing_write > 0) data.fake.fail_call(FakeOs::Call::write, c.failing_write, ENOSPC);
        int32_t built = -1;
        EXPECT_EQ(build(index, keys, &built), c.result);
        data.fake.clear_faults();
        EXPECT_EQ(built, 0);
        EXPECT_EQ(index.header().damaged == INDEX_DAMAGED, c.damaged);
        if (!c.damaged) {
            EXPECT_EQ(index.dump(), before);
        }
    }
}

}  // namespace
}  // namespace kv::test
