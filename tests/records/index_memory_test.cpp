// What a process keeps of an index between operations (its nodes and a cursor) against other
// processes changing the index: with the header shared through a mapping, where searches may
// answer without the lock, and without, where every operation compares the change count under
// the lock. A walk must see every key present from its start to its end exactly once and no key
// twice, and no kept node may serve after another process changed the index.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/result_codes.h"
#include "records/btree.h"
#include "records/index_memory.h"
#include "tests/records/index_fixture.h"

namespace kv::test {
namespace {

constexpr uint32_t STABLE_KEYS = 600;  // 2, 4, .. 1200: present from start to end
constexpr uint32_t CHURNED_KEYS = 300; // 1, 3, .. 599: added and deleted again and again
constexpr int CHURN_ROUNDS = 4;

enum : int { CHILD_OK = 0, CHILD_OPEN_FAILED = 10, CHILD_UPDATE_FAILED };

class IndexMemoryTest : public ::testing::TestWithParam<bool> {
protected:
    DataFixture data;
    IndexFile index{data, shape()};

    IndexMemoryTest() { data.fake.share_file_starts = GetParam(); }

    static IndexShape shape() {
        IndexShape s;
        s.capacity = 2000;
        return s;
    }

    // Runs `body` in a child on its own open of the index; the child's pid.
    template <typename Body>
    pid_t spawn(Body body) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        const int16_t handle = IndexFile::open(index.path, 4, index.shape.node_size);
        _exit(handle < 0 ? CHILD_OPEN_FAILED : body(handle));
    }

    void expect_child_ok(pid_t child) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), CHILD_OK);
    }

    void expect_sound_index() {
        for (const std::string& line : index.structure()) ADD_FAILURE() << line;
    }

    int32_t find(uint32_t v, int16_t mode, int16_t prefix = 8) {
        Key key = make_key(v);
        return find_key(key.data(), prefix, mode, index.handle);
    }
};

// Adds the odd keys in a shuffled order and deletes them again, round after round.
int churn(int16_t handle) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < CHURNED_KEYS; ++i) order.push_back(2 * i + 1);
    std::mt19937 random(7);
    for (int round = 0; round < CHURN_ROUNDS; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (uint32_t v : order)
            if (btree_insert(make_key(v).data(), handle) != 0) return CHILD_UPDATE_FAILED;
        std::shuffle(order.begin(), order.end(), random);
        for (uint32_t v : order) {
            Key key = make_key(v);
            if (btree_delete(key.data(), handle) != 0) return CHILD_UPDATE_FAILED;
        }
    }
    return CHILD_OK;
}

TEST_P(IndexMemoryTest, AWalkSeesEveryKeyPresentThroughoutOnceWhileAnotherProcessChangesIt) {
    for (uint32_t i = 1; i <= STABLE_KEYS; ++i) ASSERT_EQ(index.insert(2 * i), 0);
    const pid_t child = spawn(churn);
    int walks = 0;
    int status = 0;
    do {
        ++walks;
        std::vector<uint32_t> stable_seen;
        Key key(8, 0);
        uint32_t last = 0;
        int32_t r;
        while ((r = find_key(key.data(), 8, KEY_NEXT, index.handle)) > 0) {
            const auto v = static_cast<uint32_t>(r);
            ASSERT_GT(v, last) << "walk " << walks << ": a key twice or out of order";
            last = v;
            if (v % 2 == 0) stable_seen.push_back(v);
        }
        ASSERT_EQ(r, -RC_KEY_NOT_FOUND);
        ASSERT_EQ(stable_seen.size(), STABLE_KEYS) << "walk " << walks;
        EXPECT_EQ(stable_seen.back(), 2 * STABLE_KEYS);
    } while (waitpid(child, &status, WNOHANG) == 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), CHILD_OK);
    expect_sound_index();
}

// The parent keeps the path to 250 and a cursor on 240; a child deletes 250 and adds 245 and 255.
// What the parent kept must not answer afterwards.
TEST_P(IndexMemoryTest, KeptNodesAndTheCursorServeNoMoreOnceAnotherProcessChangedTheIndex) {
    for (uint32_t v = 10; v <= 500; v += 10) ASSERT_EQ(index.insert(v), 0);
    ASSERT_EQ(find(250, KEY_PREFIX), 250);
    ASSERT_EQ(find(230, KEY_NEXT), 240);
    ASSERT_EQ(find(240, KEY_NEXT), 250) << "a step of the cursor";
    expect_child_ok(spawn([](int16_t handle) {
        Key gone = make_key(250);
        if (btree_delete(gone.data(), handle) != 0) return static_cast<int>(CHILD_UPDATE_FAILED);
        for (uint32_t v : {245u, 255u})
            if (btree_insert(make_key(v).data(), handle) != 0) return static_cast<int>(CHILD_UPDATE_FAILED);
        return static_cast<int>(CHILD_OK);
    }));
    EXPECT_EQ(find(240, KEY_NEXT), 245);
    EXPECT_EQ(find(250, KEY_PREFIX), -RC_KEY_NOT_FOUND);
    EXPECT_EQ(find(250, KEY_NEXT), 255);
    EXPECT_EQ(find(255, KEY_PREVIOUS), 245);
    expect_sound_index();
}

// A process that died in the middle of an update leaves the change count odd: whatever it had
// written of the tree is no longer trusted, and the index must be rebuilt.
TEST_P(IndexMemoryTest, AnUpdateThatEndedHalfWayMarksTheIndexAsNeedingARebuild) {
    for (uint32_t v = 10; v <= 200; v += 10) ASSERT_EQ(index.insert(v), 0);
    ASSERT_EQ(find(100, KEY_PREFIX), 100);
    IndexHeader header;
    ASSERT_EQ(read_index_header(&header, index.handle), 0);
    header.change_count += 1;  // as the dead process's first node write left it
    ASSERT_EQ(write_index_header(header, index.handle), 0);

    EXPECT_EQ(find(100, KEY_PREFIX), -RC_INDEX_DAMAGED);
    EXPECT_TRUE(data.message_shown(PLACE_BTREE_INSERT, RC_INDEX_DAMAGED));
    ASSERT_EQ(read_index_header(&header, index.handle), 0);
    EXPECT_EQ(header.damaged, INDEX_DAMAGED);
    EXPECT_EQ(header.change_count % 2, 0u);
    EXPECT_EQ(index.insert(205), RC_INDEX_DAMAGED);
}

// The nodes of all open indexes share one budget. Index A alone outgrows it, B fits in it a few
// times over; once both are filled, searching B again and again must win B's nodes back from A,
// which is left idle, until a pass over B reads nothing.
TEST(IndexMemoryBudget, AllIndexesKeepNodesWithinOneBudgetAndAnIndexAtWorkWinsItFromAnIdleOne) {
    DataFixture data;
    data.fake.share_file_starts = true;
    IndexShape shape;
    shape.node_size = 16384;
    shape.max_keys = 50;
    const auto budget_nodes = static_cast<int32_t>(INDEX_MEMORY_BYTES / shape.node_size);
    shape.capacity = 8 * budget_nodes;
    IndexFile a(data, shape, 4);
    IndexFile b(data, shape, 5);
    const uint32_t a_keys = 2 * budget_nodes * shape.max_keys;
    const uint32_t b_keys = budget_nodes * shape.max_keys / 4;
    for (uint32_t v = 1; v <= a_keys; ++v) ASSERT_EQ(a.insert(v), 0);
    for (uint32_t v = 1; v <= b_keys; ++v) ASSERT_EQ(b.insert(v), 0);
    ASSERT_GT(a.header().nodes_in_use, budget_nodes);
    ASSERT_LT(b.header().nodes_in_use, budget_nodes * 3 / 4);
    EXPECT_LE(kept_node_bytes(), INDEX_MEMORY_BYTES);

    const auto find_all = [](const IndexFile& index, uint32_t keys) {
        for (uint32_t v = 1; v <= keys; ++v) {
            Key key = make_key(v);
            ASSERT_EQ(find_key(key.data(), 8, KEY_PREFIX, index.handle), static_cast<int32_t>(v));
        }
    };
    find_all(a, a_keys);
    EXPECT_LE(kept_node_bytes(), INDEX_MEMORY_BYTES);
    EXPECT_GT(kept_node_bytes(), INDEX_MEMORY_BYTES / 2) << "the budget is used";
    for (int pass = 0; pass < 4; ++pass) find_all(b, b_keys);
    const int reads_before = data.fake.calls(FakeOs::Call::read);
    find_all(b, b_keys);
    EXPECT_EQ(data.fake.calls(FakeOs::Call::read), reads_before) << "B's nodes are all kept";
    EXPECT_LE(kept_node_bytes(), INDEX_MEMORY_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Header, IndexMemoryTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Shared" : "ReadUnderTheLock");
                         });

}  // namespace
}  // namespace kv::test
