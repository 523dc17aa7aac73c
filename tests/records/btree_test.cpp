// The B-tree operations on small trees (M = 4, half = 2) whose exact shape is checked.
#include <gtest/gtest.h>

#include <cerrno>

#include "base/result_codes.h"
#include "records/btree.h"
#include "system/memory.h"
#include "tests/records/index_fixture.h"

namespace kv::test {
namespace {

class BtreeTest : public ::testing::Test {
protected:
    DataFixture data;
    IndexFile index{data, IndexShape{}};
};

TEST_F(BtreeTest, FirstInsertMakesNodeOneARootLeaf) {
    ASSERT_EQ(index.insert(10), 0);
    const IndexHeader h = index.header();
    EXPECT_EQ(h.root, 1);
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.nodes_in_use, 1);
    EXPECT_EQ(h.next_free, 2);
    EXPECT_EQ(index.dump(), "[10]");
    EXPECT_TRUE(index.structure().empty());
}

TEST_F(BtreeTest, FifthKeySplitsTheRootLeaf) {
    index.insert_all({10, 20, 30, 40, 50});
    EXPECT_EQ(index.dump(), "[[10 20] 30 [40 50]]");
    const IndexHeader h = index.header();
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.nodes_in_use, 3);
    EXPECT_EQ(h.root, 3);  // node 1 stays the left leaf, node 2 is the new right one
    // The split-off half leaves no stale bytes behind the two keys A kept.
    const std::vector<uint8_t> left = index.node(1);
    for (int i = 6 + 2 * 12; i < 6 + 5 * 12; ++i) EXPECT_EQ(left[static_cast<size_t>(i)], 0) << i;
    EXPECT_TRUE(index.structure().empty());
}

// A full leaf passes one key through the parent into a neighbour with room instead of splitting.
TEST(BtreeInsert, OverflowRotatesIntoANeighbourWithRoom) {
    struct Case {
        std::initializer_list<uint32_t> keys;
        const char* tree;
    };
    const Case cases[] = {
        // right leaf full, left neighbour has room: the parent's key goes down to the left
        {{10, 20, 30, 40, 50, 60, 70, 80}, "[[10 20 30] 40 [50 60 70 80]]"},
        // leftmost leaf full: no left neighbour, the right one takes the parent's key
        {{10, 20, 30, 40, 50, 11, 12, 13}, "[[10 11 12 13] 20 [30 40 50]]"},
    };
    for (const Case& c : cases) {
        DataFixture data;
        IndexFile index{data, IndexShape{}};
        index.insert_all(c.keys);
        EXPECT_EQ(index.dump(), c.tree);
        EXPECT_EQ(index.header().nodes_in_use, 3) << "rotation allocates no node";
        EXPECT_TRUE(index.structure().empty());
    }
}

TEST_F(BtreeTest, SplitWhenBothNeighboursAreFull) {
    index.insert_all({10, 20, 30, 40, 50, 60, 70, 80, 90, 15, 16, 17, 31, 32});
    ASSERT_EQ(index.dump(), "[[10 15 16 17] 20 [30 31 32 40] 50 [60 70 80 90]]");
    ASSERT_EQ(index.insert(33), 0);
    EXPECT_EQ(index.dump(), "[[10 15 16 17] 20 [30 31] 32 [33 40] 50 [60 70 80 90]]");
    EXPECT_TRUE(index.structure().empty());
}

TEST_F(BtreeTest, DeletingTheOnlyKeyEmptiesTheIndex) {
    ASSERT_EQ(index.insert(10), 0);
    ASSERT_EQ(index.remove(10), 0);
    const IndexHeader h = index.header();
    EXPECT_EQ(h.root, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.nodes_in_use, 0);
    EXPECT_EQ(h.next_free, 1);
    for (uint8_t byte : index.node(1)) ASSERT_EQ(byte, 0xFF);
    EXPECT_TRUE(index.structure().empty());
}

struct DeleteCase {
    const char* what;
    std::initializer_list<uint32_t> keys;
    const char* before;
    uint32_t remove;
    const char* after;
    uint32_t left_in_buffer;  // the key the caller's buffer holds afterwards
};

// Each case builds its tree by insertion, checks the shape, deletes one key and checks again.
TEST(BtreeDelete, RepairsEachKindOfUnderflow) {
    const DeleteCase cases[] = {
        {"plain leaf removal",
         {10, 20, 30, 40, 50, 60},
         "[[10 20] 30 [40 50 60]]",
         60,
         "[[10 20] 30 [40 50]]",
         60},
        {"internal key replaced by its successor",
         {10, 20, 30, 40, 50, 60},
         "[[10 20] 30 [40 50 60]]",
         30,
         "[[10 20] 40 [50 60]]",
         40},
        {"borrow from the right",
         {10, 20, 30, 40, 50, 60},
         "[[10 20] 30 [40 50 60]]",
         10,
         "[[20 30] 40 [50 60]]",
         10},
        {"borrow from the left (no right neighbour)",
         {10, 20, 30, 40, 50, 25},
         "[[10 20 25] 30 [40 50]]",
         50,
         "[[10 20] 25 [30 40]]",
         50},
        {"merge with the right, the root goes, the height drops",
         {10, 20, 30, 40, 50},
         "[[10 20] 30 [40 50]]",
         10,
         "[20 30 40 50]",
         30},
        {"merge with the left",
         {10, 20, 30, 40, 50},
         "[[10 20] 30 [40 50]]",
         50,
         "[10 20 30 40]",
         30},
        {"merge below a root that keeps a key",
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 15, 16, 17, 31, 32, 33},
         "[[10 15 16 17] 20 [30 31] 32 [33 40] 50 [60 70 80 90]]",
         31,
         "[[10 15 16 17] 20 [30 32 33 40] 50 [60 70 80 90]]",
         32},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.what);
        DataFixture data;
        IndexFile index{data, IndexShape{}};
        index.insert_all(c.keys);
        ASSERT_EQ(index.dump(), c.before);
        Key buffer;
        ASSERT_EQ(index.remove(c.remove, &buffer), 0);
        EXPECT_EQ(index.dump(), c.after);
        EXPECT_EQ(key_value(buffer.data(), 8), c.left_in_buffer);
        EXPECT_TRUE(index.structure().empty());
        EXPECT_FALSE(data.any_message());
    }
}

TEST(BtreeDelete, MergeThatEmptiesTheRootLowersHeightAndFreesBothNodes) {
    DataFixture data;
    IndexFile index{data, IndexShape{}};
    index.insert_all({10, 20, 30, 40, 50});  // nodes 1 and 2 leaves, 3 the root
    ASSERT_EQ(index.remove(10), 0);
    const IndexHeader h = index.header();
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.root, 1);
    EXPECT_EQ(h.nodes_in_use, 1);
    EXPECT_EQ(h.next_free, 3);  // the old root
    for (int32_t freed : {2, 3})
        for (uint8_t byte : index.node(freed)) ASSERT_EQ(byte, 0xFF) << "node " << freed;
}

TEST_F(BtreeTest, DeletingAMissingKeyGives33WithoutMarkOrMessage) {
    index.insert_all({10, 20, 30, 40, 50});
    EXPECT_EQ(index.remove(35), RC_KEY_NOT_FOUND);
    EXPECT_NE(index.header().damaged, INDEX_DAMAGED);
    EXPECT_FALSE(data.any_message());
    EXPECT_EQ(index.dump(), "[[10 20] 30 [40 50]]");
}

// find_key over "[[10 20] 30 [40 50 60]]".
TEST_F(BtreeTest, FindKeyInEachMode) {
    index.insert_all({10, 20, 30, 40, 50, 60});
    struct Case {
        uint32_t from;
        int16_t prefix;
        int16_t mode;
        int32_t result;
        uint32_t buffer;  // key value in the buffer afterwards (0: all zeros)
    };
    const Case cases[] = {
        {30, 8, KEY_PREFIX, 30, 30},   // exact full key in the root
        {40, 8, KEY_PREFIX, 40, 40},   // exact full key in a leaf
        {50, 4, KEY_PREFIX, 50, 50},   // prefix = the field part
        {35, 4, KEY_PREFIX, -33, 40},  // no key has it: the next greater key is left
        {65, 4, KEY_PREFIX, -33, 0},   // nothing greater: zeros
        {99, 0, KEY_PREFIX, 10, 10},   // empty prefix: the first key
        {30, 8, KEY_NEXT, 40, 40},     // browsing forward from a root key
        {20, 8, KEY_NEXT, 30, 30},     // from a leaf's last key up to the parent
        {35, 4, KEY_NEXT, 40, 40},     {60, 8, KEY_NEXT, -33, 0},  // past the last key
        {99, 0, KEY_NEXT, 10, 10},                                 // b = 0: greater than zeros
        {40, 8, KEY_PREVIOUS, 30, 30},  // from a leaf's first key back to the parent
        {30, 8, KEY_PREVIOUS, 20, 20}, {35, 4, KEY_PREVIOUS, 30, 30},
        {10, 8, KEY_PREVIOUS, -33, 0},  // before the first key
        {40, 4, KEY_PREVIOUS, 30, 30},  // "40" followed by zeros is above 30 only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "from " << c.from << " b=" << c.prefix << " mode " << c.mode);
        Key key = make_key(c.from);
        EXPECT_EQ(find_key(key.data(), c.prefix, c.mode, index.handle), c.result);
        const Key expected = c.buffer == 0 ? Key(8, 0) : make_key(c.buffer);
        EXPECT_EQ(key, expected);
    }
}

TEST_F(BtreeTest, FindKeyOnEmptyAndDamagedIndexes) {
    Key key = make_key(10);
    EXPECT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), -RC_KEY_NOT_FOUND);
    index.insert_all({10, 20});
    data.patch(index.path, 28, {'Y'});
    EXPECT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), -RC_INDEX_DAMAGED);
}

TEST(BtreeCapacity, NoFreeNodeGives31AndMarksTheIndexDamaged) {
    DataFixture data;
    IndexShape shape;
    shape.capacity = 10;
    IndexFile index{data, shape};
    int16_t rc = 0;
    uint32_t v = 0;
    while (rc == 0 && v < 1000) rc = index.insert(++v * 10);
    EXPECT_EQ(rc, RC_FILE_FULL);
    IndexHeader h = index.header();
    EXPECT_EQ(h.nodes_in_use, 10);
    EXPECT_EQ(h.damaged, INDEX_DAMAGED);
    EXPECT_TRUE(data.message_shown(PLACE_BTREE_INSERT, RC_FILE_FULL));

    // From now on nothing changes the index, and it says why.
    const std::string before = index.dump();
    EXPECT_EQ(index.insert(5), RC_INDEX_DAMAGED);
    EXPECT_FALSE(data.any_message());
    EXPECT_EQ(index.remove(10), RC_INDEX_DAMAGED);
    EXPECT_TRUE(data.message_shown(PLACE_BTREE_DELETE, RC_INDEX_DAMAGED));
    EXPECT_EQ(index.dump(), before);
    Key key = make_key(10);
    EXPECT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), -RC_INDEX_DAMAGED);
}

TEST(BtreeCapacity, GrowingPastTheMaximumHeightKeepsTheRootAndMarksDamaged) {
    DataFixture data;
    IndexShape shape;
    shape.max_height = 1;
    IndexFile index{data, shape};
    index.insert_all({10, 20, 30, 40});
    EXPECT_EQ(index.insert(50), RC_INDEX_DAMAGED);
    const IndexHeader h = index.header();
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.damaged, INDEX_DAMAGED);
    EXPECT_TRUE(data.message_shown(PLACE_BTREE_INSERT, RC_INDEX_DAMAGED));
}

// Numbers read from a damaged file are checked before they are used: a node number outside
// the capacity, a node count above M and a freed node in the tree.
TEST(BtreeDamage, BadNodeNumbersAndCountsAreRefused) {
    struct Plant {
        const char* what;
        long offset;  // in the root (node 3 of "[[10 20] 30 [40 50]]", node size 256)
        std::initializer_list<uint8_t> bytes;
    };
    const Plant plants[] = {
        {"child pointer beyond the capacity", 3 * 256 + 2, {0, 0, 0x10, 0}},
        {"negative child pointer", 3 * 256 + 2, {0x80, 0, 0, 1}},
        {"child pointer 0 above the leaves", 3 * 256 + 2, {0, 0, 0, 0}},
        {"count above M", 3 * 256, {0, 9}},
        {"count of a freed node", 3 * 256, {0xFF, 0xFF}},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        DataFixture data;
        IndexFile index{data, IndexShape{}};
        index.insert_all({10, 20, 30, 40, 50});
        data.patch(index.path, p.offset, p.bytes);
        index.reopen();
        Key key = make_key(10);
        EXPECT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), -RC_INDEX_DAMAGED);
        EXPECT_NE(index.header().damaged, INDEX_DAMAGED) << "a search marks nothing";
        EXPECT_EQ(index.insert(5), RC_INDEX_DAMAGED);
        EXPECT_EQ(index.header().damaged, INDEX_DAMAGED);
        data.patch(index.path, 28, {'N'});
        EXPECT_EQ(index.remove(10), RC_INDEX_DAMAGED);
        EXPECT_EQ(index.header().damaged, INDEX_DAMAGED);
    }
}

TEST(BtreeDamage, UnusableHeaderGeometryIsTreatedAsDamaged) {
    struct Plant {
        const char* what;
        long offset;
        std::initializer_list<uint8_t> bytes;
    };
    const Plant plants[] = {
        {"keys that do not fit the node", 24, {0x01, 0x00}},  // M = 256
        {"key length beyond the limit", 22, {0x7F, 0x00}},
        {"maximum height above 8", 26, {0, 9}},
        {"height above the maximum", 20, {0, 9}},
        {"capacity whose offsets overflow", 8, {0x7F, 0, 0, 0}},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        DataFixture data;
        IndexFile index{data, IndexShape{}};
        index.insert_all({10, 20, 30});
        data.patch(index.path, p.offset, p.bytes);
        Key key = make_key(10);
        EXPECT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), -RC_INDEX_DAMAGED);
        EXPECT_EQ(index.insert(5), RC_INDEX_DAMAGED);
        EXPECT_FALSE(index.structure().empty());
    }
}

TEST(BtreeAlloc, SearchStartsAtTheHintAndWraps) {
    DataFixture data;
    IndexShape shape;
    shape.capacity = 5;
    IndexFile index{data, shape};
    IndexHeader h = index.header();
    EXPECT_EQ(alloc_node(h, 256, index.handle), 1);
    h.next_free = 4;
    EXPECT_EQ(alloc_node(h, 256, index.handle), 4);
    h.next_free = 9;  // beyond the capacity: from node 1
    EXPECT_EQ(alloc_node(h, 256, index.handle), 1);
    for (int32_t used : {4, 5}) index.put_node(used, std::vector<uint8_t>(256, 0));
    h.next_free = 4;  // 4 and 5 in use: wraps round to 1
    EXPECT_EQ(alloc_node(h, 256, index.handle), 1);
    h.nodes_in_use = 5;  // all counted in use: none, whatever the marks say
    EXPECT_EQ(alloc_node(h, 256, index.handle), 0);
}

// The nodes from the hint up to the one a split takes are in use: the next search starts after it.
TEST(BtreeAlloc, ASplitMovesTheHintPastTheNodeItTook) {
    DataFixture data;
    IndexFile index{data, IndexShape{}};
    index.insert_all({10, 20, 30, 40, 50, 11, 12, 60, 70});
    ASSERT_EQ(index.dump(), "[[10 11 12 20] 30 [40 50 60 70]]");
    ASSERT_EQ(index.header().next_free, 4);
    for (int32_t used : {4, 5, 6}) index.put_node(used, std::vector<uint8_t>(256, 0));
    ASSERT_EQ(index.insert(80), 0);  // both leaves full: the right one splits into node 7
    EXPECT_EQ(index.dump(), "[[10 11 12 20] 30 [40 50] 60 [70 80]]");
    EXPECT_EQ(index.header().next_free, 8);
}

// The work buffers come from the arena; when they do not fit, the program ends with the
// out-of-memory report naming the operation's place.
TEST(BtreeMemory, WorkBuffersThatDoNotFitEndTheProgram) {
    for (bool insert : {true, false}) {
        SCOPED_TRACE(insert ? "insert" : "delete");
        DataFixture data;
        IndexFile index{data, IndexShape{}};
        index.insert_all({10});
        for (uint16_t size : {1000, 100, 10, 1})
            while (mem_alloc(size) != nullptr) {}
        data.fake.take_output();
        EXPECT_THROW(insert ? index.insert(20) : index.remove(10), ProcessExit);
        const std::string place = insert ? ":2/26R Out Of Memory" : ":36/26R Out Of Memory";
        EXPECT_NE(data.fake.take_output().find(place), std::string::npos);
    }
}

// --- faults --------------------------------------------------------------------------------------

struct FaultScenario {
    const char* what;
    std::initializer_list<uint32_t> keys;
    bool insert;  // else delete
    uint32_t key;
};

const FaultScenario scenarios[] = {
    {"first insert", {}, true, 10},
    {"split growing a root", {10, 20, 30, 40}, true, 50},
    {"rotation", {10, 20, 30, 40, 50, 60, 70}, true, 80},
    {"split below a root", {10, 20, 30, 40, 50, 60, 70, 80, 90, 15, 16, 17, 31, 32}, true, 33},
    {"emptying delete", {10}, false, 10},
    {"successor and borrow", {10, 20, 30, 40, 50, 60}, false, 30},
    {"merge lowering the height", {10, 20, 30, 40, 50}, false, 10},
};

int16_t run(const FaultScenario& s, const IndexFile& index) {
    return s.insert ? index.insert(s.key) : index.remove(s.key);
}

// Fails the nth call of `call` during the operation, for n = 1, 2, ... until the operation makes
// fewer calls than n. `check` judges each failed run.
template <typename Check>
void fail_each_call_in_turn(FakeOs::Call call, int error_class, Check check) {
    for (const FaultScenario& s : scenarios) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << s.what << ", call " << n);
            DataFixture data;
            IndexFile index{data, IndexShape{}};
            index.insert_all(s.keys);
            const int before = data.fake.calls(call);
            data.fake.fail_call(call, n, error_class);
            const int16_t rc = run(s, index);
            const bool fired = data.fake.calls(call) - before >= n;
            data.fake.clear_faults();
            if (!fired) {
                ASSERT_EQ(rc, 0) << "without a fault";
                break;
            }
            check(s, n, rc, index, data);
        }
    }
}

TEST(BtreeFaults, EachFailedWriteReturnsItsCodeAndMarksTheIndex) {
    fail_each_call_in_turn(
        FakeOs::Call::write, ENOSPC,
        [](const FaultScenario& s, int, int16_t rc, IndexFile& index, DataFixture& data) {
            EXPECT_EQ(rc, RC_DISK_FULL);
            EXPECT_EQ(index.header().damaged, INDEX_DAMAGED);
            EXPECT_TRUE(data.message_shown(s.insert ? PLACE_BTREE_INSERT : PLACE_BTREE_DELETE,
                                           RC_DISK_FULL));
        });
}

// A read may also fail in the free-node search, where the node merely counts as in use: then the
// update succeeds and the tree must be sound.
TEST(BtreeFaults, EachFailedReadReturnsItsCodeOrLeavesASoundTree) {
    fail_each_call_in_turn(
        FakeOs::Call::read, EBADF,
        [](const FaultScenario&, int n, int16_t rc, IndexFile& index, DataFixture&) {
            if (rc == 0) {
                EXPECT_TRUE(index.structure().empty());
                return;
            }
            EXPECT_EQ(rc, RC_BAD_HANDLE);
            // The header read comes first and fails before anything changed.
            EXPECT_EQ(index.header().damaged == INDEX_DAMAGED, n > 1);
        });
}

TEST_F(BtreeTest, RefusedHeaderLockIsRetriedOtherLockFailuresAreReturned) {
    index.insert_all({10, 20, 30});
    data.fake.fail_call(FakeOs::Call::lock, 1, EACCES);
    data.fake.fail_call(FakeOs::Call::lock, 2, EAGAIN);
    EXPECT_EQ(index.insert(40), 0);
    data.fake.fail_call(FakeOs::Call::lock, 1, EBADF);
    EXPECT_EQ(index.insert(50), RC_BAD_HANDLE);
    EXPECT_TRUE(data.message_shown(PLACE_BTREE_INSERT, RC_BAD_HANDLE));
    data.fake.fail_call(FakeOs::Call::lock, 1, EBADF);
    EXPECT_EQ(index.remove(10), RC_BAD_HANDLE);
    data.fake.fail_call(FakeOs::Call::lock, 1, EBADF);
    Key key = make_key(10);
    EXPECT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), -RC_BAD_HANDLE);
    EXPECT_NE(index.header().damaged, INDEX_DAMAGED);
    EXPECT_EQ(index.dump(), "[10 20 30 40]");
}

TEST_F(BtreeTest, EveryOperationReleasesTheHeaderLock) {
    index.insert_all({10, 20, 30, 40, 50});
    Key key = make_key(30);
    find_key(key.data(), 8, KEY_PREFIX, index.handle);
    index.remove(35);
    data.fake.fail_call(FakeOs::Call::write, 1, ENOSPC);
    index.insert(60);
    EXPECT_EQ(data.fake.calls(FakeOs::Call::lock), data.fake.calls(FakeOs::Call::unlock));
}

}  // namespace
}  // namespace kv::test
