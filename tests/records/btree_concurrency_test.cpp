// Several processes updating and searching one index at once, each through its own open of the
// file: the header-region lock must serialise them so that the tree ends sound and holds exactly
// the keys that should remain, and so that no search ever sees a half-changed tree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>

#include "base/result_codes.h"
#include "records/btree.h"
#include "tests/records/index_fixture.h"

namespace kv::test {
namespace {

constexpr int WRITERS = 4;
constexpr uint32_t KEYS_PER_WRITER = 150;
constexpr uint32_t STABLE_FIRST = 5000;  // keys present throughout, never deleted
constexpr uint32_t STABLE_COUNT = 50;
constexpr int READER_PASSES = 25;

// The writers' keys interleave, so that they meet in the same nodes.
uint32_t writer_value(int writer, uint32_t j) {
    return 1 + static_cast<uint32_t>(writer) + WRITERS * j;
}
bool survives(uint32_t j) { return j % 2 == 0; }
uint32_t stable_value(uint32_t i) { return STABLE_FIRST + 10 * i; }

// Exit codes of the children.
enum : int {
    CHILD_OK = 0,
    CHILD_OPEN_FAILED = 10,
    CHILD_INSERT_FAILED,
    CHILD_DELETE_FAILED,
    CHILD_OUT_OF_ORDER,
    CHILD_STABLE_KEY_MISSING,
    CHILD_SEARCH_FAILED
};

// Inserts the writer's keys in a shuffled order, then deletes every other one.
int run_writer(int16_t handle, int writer) {
    std::vector<uint32_t> order(KEYS_PER_WRITER);
    for (uint32_t j = 0; j < KEYS_PER_WRITER; ++j) order[j] = j;
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(writer) + 7));
    for (uint32_t j : order)
        if (btree_insert(make_key(writer_value(writer, j)).data(), handle) != 0)
            return CHILD_INSERT_FAILED;
    for (uint32_t j : order) {
        if (survives(j)) continue;
        Key key = make_key(writer_value(writer, j));
        if (btree_delete(key.data(), handle) != 0) return CHILD_DELETE_FAILED;
    }
    return CHILD_OK;
}

// Browses the whole index forward again and again: keys must rise and the stable keys must all
// be there in every pass.
int run_reader(int16_t handle) {
    for (int pass = 0; pass < READER_PASSES; ++pass) {
        Key key(8, 0);
        uint32_t stable_seen = 0;
        int32_t last = 0;
        int32_t r;
        while ((r = find_key(key.data(), 8, KEY_NEXT, handle)) > 0) {
            if (r <= last) return CHILD_OUT_OF_ORDER;
            last = r;
            const uint32_t v = static_cast<uint32_t>(r);
            if (v >= STABLE_FIRST && (v - STABLE_FIRST) % 10 == 0) ++stable_seen;
        }
        if (r != -RC_KEY_NOT_FOUND) return CHILD_SEARCH_FAILED;
        if (stable_seen != STABLE_COUNT) return CHILD_STABLE_KEY_MISSING;
    }
    return CHILD_OK;
}

// Runs `body` in a child on its own open of the index; the child's pid.
template <typename Body>
pid_t spawn(const IndexFile& index, Body body) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::string name = index.path;
    int16_t handle = -1;
    int code = CHILD_OPEN_FAILED;
    if (svc_open(name.data(), OPEN_SHARED, &handle) == 0) {
        file_control(handle) = file_control(index.handle);
        code = body(handle);
    }
    _exit(code);
}

TEST(BtreeConcurrency, ProcessesUpdatingOneIndexLeaveASoundTreeWithTheRightKeys) {
    DataFixture data;
    IndexShape shape;
    shape.capacity = 600;
    IndexFile index(data, shape);
    for (uint32_t i = 0; i < STABLE_COUNT; ++i) ASSERT_EQ(index.insert(stable_value(i)), 0);

    std::vector<pid_t> children;
    for (int w = 0; w < WRITERS; ++w)
        children.push_back(spawn(index, [w](int16_t handle) { return run_writer(handle, w); }));
    children.push_back(spawn(index, run_reader));
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "child " << child << " ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), CHILD_OK) << "child " << child;
    }

    Findings findings;
    std::vector<std::string> keys;
    check_index(index.handle, findings, &keys);
    for (const std::string& line : findings) ADD_FAILURE() << line;
    std::set<Key> expected;
    for (uint32_t i = 0; i < STABLE_COUNT; ++i) expected.insert(make_key(stable_value(i)));
    for (int w = 0; w < WRITERS; ++w)
        for (uint32_t j = 0; j < KEYS_PER_WRITER; ++j)
            if (survives(j)) expected.insert(make_key(writer_value(w, j)));
    std::vector<Key> held;
    for (const std::string& key : keys) held.emplace_back(key.begin(), key.end());
    EXPECT_EQ(held, std::vector<Key>(expected.begin(), expected.end()));
    EXPECT_NE(index.header().damaged, INDEX_DAMAGED);
}

}  // namespace
}  // namespace kv::test
