// Building a whole index at once from its keys: sorted, then written bottom-up in one pass, each
// node once, in the node order of the file (leaves and the levels above interleaved as the keys
// come), instead of one insertion per key.
//
// Each level's nodes share its keys evenly. A node holds about three quarters of M keys (M minus
// M/4), near the fill a tree grown by additions in random order keeps: later additions go into
// the free quarter of their leaf, then by rotation into a neighbour, so that splits come one by
// one as leaves fill up instead of at the first addition to each leaf, as they would in full
// nodes; and a walk reads only a third more nodes than a full tree. When the file has no room for
// that many nodes (or levels), the nodes are filled completely.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/result_codes.h"
#include "records/btree.h"
#include "records/index_memory.h"
#include "records/record_runs.h"
#include "system/file_control.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// The nodes of one level of the tree to build: `nodes` of them, the first `larger` holding
// base + 1 keys, the others base.
struct LevelPlan {
    int32_t nodes = 0;
    int32_t base = 0;
    int32_t larger = 0;
};

// The node of each level being filled.
struct LevelFill {
    std::vector<uint8_t> node;
    int32_t finished = 0;  // nodes of the level written so far
    int keys = 0;
    int children = 0;
};

struct Build {
    int16_t handle = -1;
    int16_t node_size = 0;
    int key_length = 0;
    std::vector<LevelPlan> plan;  // from the leaves up; the last level is the root's
    std::vector<LevelFill> fill;
    RecordRun run;
    int32_t keys = 0;       // the distinct keys given
    int32_t written = 0;    // nodes written; the last one is the number of the latest
    size_t next_level = 0;  // where the next key in order goes
};

int fill_keys(int max_keys) { return max_keys - max_keys / 4; }

// The levels for `keys` keys with `fill` keys to a node: at each level the fewest nodes of at
// most `fill` keys that hold its keys besides the one key between each two neighbours, which
// goes up to the level above; a level whose keys fit in one node is the root's. With fill at
// least 3M/4 every node other than the root holds M/2 keys or more.
std::vector<LevelPlan> plan_levels(int64_t keys, int max_keys, int fill) {
    std::vector<LevelPlan> levels;
    while (keys > max_keys) {
        const int64_t nodes = (keys + 1 + fill) / (fill + 1);
        const int64_t in_nodes = keys - (nodes - 1);
        levels.push_back({static_cast<int32_t>(nodes), static_cast<int32_t>(in_nodes / nodes),
                          static_cast<int32_t>(in_nodes % nodes)});
        keys = nodes - 1;
    }
    if (keys > 0) levels.push_back({1, static_cast<int32_t>(keys), 0});
    return levels;
}

int64_t planned_nodes(const std::vector<LevelPlan>& levels) {
    int64_t nodes = 0;
    for (const LevelPlan& level : levels) nodes += level.nodes;
    return nodes;
}

bool plan_fits(const std::vector<LevelPlan>& plan, const IndexHeader& header) {
    return planned_nodes(plan) <= header.capacity &&
           static_cast<int>(plan.size()) <= header.max_height;
}

// The plan for the header's file: about three quarters full, or full when that does not fit.
// 31 when even full nodes need more than the file holds, 32 when the tree would be higher than
// the header allows.
int16_t choose_plan(int32_t keys, const IndexHeader& header, std::vector<LevelPlan>* plan) {
    *plan = plan_levels(keys, header.max_keys, fill_keys(header.max_keys));
    if (!plan_fits(*plan, header)) *plan = plan_levels(keys, header.max_keys, header.max_keys);
    if (planned_nodes(*plan) > header.capacity) return RC_FILE_FULL;
    if (static_cast<int>(plan->size()) > header.max_height) return RC_INDEX_DAMAGED;
    return RC_OK;
}

int target_keys(const Build& build, size_t level) {
    const LevelPlan& plan = build.plan[level];
    return plan.base + (build.fill[level].finished < plan.larger ? 1 : 0);
}

// Writes the full node of `level` and gives its number to the node above it as the next child;
// a node above that is full with it is written in turn. The next key goes to the lowest level
// still waiting for a key.
int16_t finish_node(Build& build, size_t level) {
    LevelFill& fill = build.fill[level];
    set_node_count(fill.node.data(), fill.keys);
    const int16_t rc = append_record(&build.run, fill.node.data());
    if (rc != RC_OK) return rc;
    const auto number = static_cast<uint32_t>(++build.written);
    std::fill(fill.node.begin(), fill.node.end(), uint8_t{0});
    fill.keys = fill.children = 0;
    ++fill.finished;
    const size_t up = level + 1;
    if (up == build.plan.size()) return RC_OK;
    LevelFill& parent = build.fill[up];
    set_node_child(parent.node.data(), parent.children++, build.key_length, number);
    if (parent.keys == target_keys(build, up)) return finish_node(build, up);
    build.next_level = up;
    return RC_OK;
}

// Places the next key in order: into the leaf being filled, or between two children above.
int16_t place_key(Build& build, const uint8_t* key) {
    const size_t level = build.next_level;
    LevelFill& fill = build.fill[level];
    std::memcpy(node_key(fill.node.data(), ++fill.keys, build.key_length), key,
                static_cast<size_t>(build.key_length));
    build.next_level = 0;
    if (level == 0 && fill.keys == target_keys(build, 0)) return finish_node(build, 0);
    return RC_OK;
}

bool every_level_written(const Build& build) {
    for (size_t level = 0; level < build.plan.size(); ++level)
        if (build.fill[level].finished != build.plan[level].nodes) return false;
    return true;
}

// Writes the planned tree of the keys `order` gives, from node 1 on.
int16_t write_tree(Build& build, const uint8_t* keys, const std::vector<uint32_t>& order) {
    build.fill.assign(build.plan.size(), LevelFill{});
    for (LevelFill& fill : build.fill) fill.node.assign(static_cast<size_t>(build.node_size), 0);
    int16_t rc = start_record_run(&build.run, build.handle, build.node_size, 1);
    const auto k = static_cast<size_t>(build.key_length);
    for (size_t i = 0; rc == RC_OK && i < order.size(); ++i)
        rc = place_key(build, keys + order[i] * k);
    if (rc == RC_OK) rc = flush_record_run(&build.run);
    if (rc == RC_OK && !every_level_written(build)) rc = RC_INDEX_DAMAGED;
    return rc;
}

// The keys' positions in ascending key order, each key once.
std::vector<uint32_t> sorted_order(const uint8_t* keys, int32_t count, int key_length) {
    std::vector<uint32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0u);
    const auto k = static_cast<size_t>(key_length);
    const auto compare = [&](uint32_t a, uint32_t b) {
        return std::memcmp(keys + a * k, keys + b * k, k);
    };
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    order.erase(std::unique(order.begin(), order.end(),
                            [&](uint32_t a, uint32_t b) { return compare(a, b) == 0; }),
                order.end());
    return order;
}

// The change count while the build writes (odd) and once it is done, moved on from `found`
// as an update moves it, so that no process takes what it kept of the index before for current.
uint32_t count_while_building(uint32_t found) { return found + (found % 2 != 0 ? 2 : 1); }

bool empty_and_usable(const IndexHeader& header, int node_size) {
    return header.damaged != INDEX_DAMAGED && header.height == 0 && header.nodes_in_use == 0 &&
           index_geometry_valid(header, node_size);
}

int16_t build_tree(Build& build, const uint8_t* keys, int32_t count, IndexHeader* header) {
    const std::vector<uint32_t> order = sorted_order(keys, count, header->key_length);
    build.keys = static_cast<int32_t>(order.size());
    const uint8_t mark = header->damaged;
    header->damaged = INDEX_DAMAGED;
    header->change_count = count_while_building(header->change_count);
    int16_t rc = write_index_header(*header, build.handle);
    if (rc != RC_OK) return rc;
    rc = choose_plan(build.keys, *header, &build.plan);
    if (rc == RC_OK) rc = write_tree(build, keys, order);
    if (rc != RC_OK) return rc;
    header->damaged = mark;
    header->change_count += 1;
    header->nodes_in_use = build.written;
    header->next_free = build.written + 1;
    header->root = build.written;
    header->height = static_cast<int16_t>(build.plan.size());
    return write_index_header(*header, build.handle);
}

}  // namespace

int16_t btree_build(const uint8_t* keys, int32_t count, int16_t handle, int32_t* built) {
    *built = 0;
    const int node_size = file_control(handle).record_length;
    if (node_size < INDEX_HEADER_BYTES || node_size > INT16_MAX) return RC_INDEX_DAMAGED;
    Build build;
    build.handle = handle;
    build.node_size = static_cast<int16_t>(node_size);
    int16_t rc = svc_lock(0, build.node_size, handle);
    if (rc != RC_OK) return show_message(PLACE_BTREE_INSERT, rc, "");
    IndexHeader header;
    rc = read_index_header(&header, handle);
    if (rc == RC_OK && !empty_and_usable(header, node_size)) {
        svc_unlock(0, build.node_size, handle);
        return RC_INDEX_DAMAGED;
    }
    build.key_length = header.key_length;
    if (rc == RC_OK) rc = build_tree(build, keys, count, &header);
    svc_unlock(0, build.node_size, handle);
    forget_index(index_memory(handle));
    if (rc != RC_OK) return show_message(PLACE_BTREE_INSERT, rc, "");
    *built = build.keys;
    return RC_OK;
}

}  // namespace kv
