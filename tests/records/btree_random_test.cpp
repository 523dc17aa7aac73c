// A seeded random run of insertions, deletions and searches in all three modes against an
// ordered set, with the checker walking the whole index after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "base/result_codes.h"
#include "records/btree.h"
#include "tests/records/index_fixture.h"

namespace kv::test {
namespace {

constexpr int KEY_LENGTH = 8;
constexpr uint32_t VALUES = 200;  // keys 1..200; searches also ask for 0 and 201..210

using Model = std::set<Key>;

// What find_key must answer for the key buffer `query` with prefix b in `mode`, and what the
// buffer must hold afterwards.
struct Expected {
    int32_t result;
    Key buffer;
};

Expected expected_search(const Model& model, Key query, int b, int16_t mode) {
    std::fill(query.begin() + b, query.end(), 0);
    const Key zeros(KEY_LENGTH, 0);
    auto record_of = [](const Key& key) { return static_cast<int32_t>(load_be32(key.data() + 4)); };
    if (mode == KEY_PREFIX) {
        const auto at = model.lower_bound(query);
        if (at == model.end()) return {-RC_KEY_NOT_FOUND, zeros};
        const bool prefix_matches = std::equal(query.begin(), query.begin() + b, at->begin());
        return {prefix_matches ? record_of(*at) : -RC_KEY_NOT_FOUND, *at};
    }
    if (mode == KEY_NEXT) {
        const auto at = model.upper_bound(query);
        return at == model.end() ? Expected{-RC_KEY_NOT_FOUND, zeros}
                                 : Expected{record_of(*at), *at};
    }
    const auto at = model.lower_bound(query);
    return at == model.begin() ? Expected{-RC_KEY_NOT_FOUND, zeros}
                               : Expected{record_of(*std::prev(at)), *std::prev(at)};
}

class RandomRun {
public:
    RandomRun(int16_t max_keys, uint32_t seed) : index_(data_, shape(max_keys)), random_(seed) {}

    // One step; the share of insertions among the updates shifts from growing to shrinking.
    void step(int insert_percent) {
        const int choice = percent();
        if (choice < 20)
            search();
        else if (percent() < insert_percent)
            insert();
        else
            remove();
    }

    // Every key of the model goes, in random order.
    void drain(const std::function<void()>& after_each) {
        std::vector<Key> keys(model_.begin(), model_.end());
        std::shuffle(keys.begin(), keys.end(), random_);
        for (const Key& key : keys) {
            Key buffer = key;
            ASSERT_EQ(btree_delete(buffer.data(), index_.handle), 0);
            model_.erase(key);
            after_each();
        }
    }

    // The checker finds nothing and the index holds exactly the model's keys.
    void verify() {
        Findings findings;
        std::vector<std::string> keys;
        check_index(index_.handle, findings, &keys);
        ASSERT_TRUE(findings.empty()) << findings.front();
        ASSERT_EQ(keys.size(), model_.size());
        auto expected = model_.begin();
        for (const std::string& key : keys) ASSERT_EQ(Key(key.begin(), key.end()), *expected++);
    }

    const Model& model() const { return model_; }
    int height() const { return index_.header().height; }

private:
    static IndexShape shape(int16_t max_keys) {
        IndexShape s;
        s.max_keys = max_keys;
        s.capacity = 200;
        return s;
    }
    int percent() { return std::uniform_int_distribution<int>(0, 99)(random_); }
    uint32_t value(uint32_t last) {
        return std::uniform_int_distribution<uint32_t>(1, last)(random_);
    }

    void insert() {
        if (model_.size() == VALUES) return;
        uint32_t v = value(VALUES);
        while (model_.count(make_key(v)) != 0) v = v % VALUES + 1;
        ASSERT_EQ(index_.insert(v), 0) << "insert " << v;
        model_.insert(make_key(v));
    }

    void remove() {
        const uint32_t v = value(VALUES);
        const bool present = model_.erase(make_key(v)) != 0;
        ASSERT_EQ(index_.remove(v), present ? 0 : RC_KEY_NOT_FOUND) << "delete " << v;
    }

    void search() {
        Key query = make_key(value(VALUES + 11) - 1);
        const int b = std::uniform_int_distribution<int>(0, KEY_LENGTH)(random_);
        const int16_t mode =
            static_cast<int16_t>(std::uniform_int_distribution<int>(-1, 1)(random_));
        const Expected expected = expected_search(model_, query, b, mode);
        ASSERT_EQ(find_key(query.data(), static_cast<int16_t>(b), mode, index_.handle),
                  expected.result)
            << "b=" << b << " mode " << mode;
        ASSERT_EQ(query, expected.buffer);
    }

    DataFixture data_;
    IndexFile index_;
    std::mt19937 random_;
    Model model_;
};

// M = 3 has half = 1, where a non-root node may hold a single key; 4 and 5 split evenly and
// unevenly.
TEST(BtreeRandom, InsertDeleteAndSearchAgreeWithAnOrderedSet) {
    for (int16_t max_keys : {3, 4, 5}) {
        const uint32_t seed = 1987u + static_cast<uint32_t>(max_keys);
        SCOPED_TRACE(testing::Message() << "M=" << max_keys << " seed " << seed);
        RandomRun run(max_keys, seed);
        int deepest = 0;
        for (int i = 0; i < 1600; ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            run.step(i < 900 ? 75 : 30);
            run.verify();
            if (testing::Test::HasFatalFailure()) return;
            if (i % 100 == 0) deepest = std::max(deepest, run.height());
        }
        run.drain([&run] { run.verify(); });
        if (testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(run.model().empty());
        EXPECT_EQ(run.height(), 0);
        EXPECT_GE(deepest, 4) << "the run should grow a deep tree";
    }
}

// Walking the whole index forward and backward with full keys visits every key once, in order.
TEST(BtreeRandom, BrowsingVisitsEveryKeyInOrder) {
    DataFixture data;
    IndexShape shape;
    shape.capacity = 320;
    IndexFile index(data, shape);
    std::vector<uint32_t> values(VALUES);
    for (uint32_t v = 0; v < VALUES; ++v) values[v] = v + 1;
    std::shuffle(values.begin(), values.end(), std::mt19937(42));
    for (uint32_t v : values) ASSERT_EQ(index.insert(v), 0);
    for (int16_t mode : {KEY_NEXT, KEY_PREVIOUS}) {
        Key key(KEY_LENGTH, mode == KEY_NEXT ? 0 : 0xFF);
        std::vector<int32_t> seen;
        for (int32_t r; (r = find_key(key.data(), KEY_LENGTH, mode, index.handle)) > 0;)
            seen.push_back(r);
        ASSERT_EQ(seen.size(), VALUES) << "mode " << mode;
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], mode == KEY_NEXT ? int32_t(i + 1) : int32_t(VALUES - i));
    }
}

}  // namespace
}  // namespace kv::test
