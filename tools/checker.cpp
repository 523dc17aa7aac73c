/*
 * Checks one data file and its index files, structure first and then contents. check_files starts
 * with the data file's slots and header counts, then takes each open index through a walk of its
 * tree from the root and a comparison of its keys with those built from the live records.
 * walk_index serves both index steps: the IndexWalk it fills carries the header, the reached nodes
 * and the collected keys down the recursion. The tree is walked only after the header's geometry
 * is accepted. Data records are read into the file's single record buffer, so each one replaces
 * the record before it.
 */
#include "tools/checker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "base/result_codes.h"
#include "records/btree.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tools/progress.h"

namespace kv {

namespace {


using Bytes = std::vector<uint8_t>;

// Collects the lines of one check, each prefixed with the file's message name.
class Report {
public:
    Report(int16_t handle, Findings& findings)
        : name_(file_name_text(handle)), findings_(findings) {}

    __attribute__((format(printf, 2, 3))) void line(const char* format, ...) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        findings_.push_back(name_ + ": " + text);
        ++added_;
    }
    int added() const { return added_; }

private:
    std::string name_;
    Findings& findings_;
    int added_ = 0;
};

// A key for a finding: its printable bytes, others as ".", and its record number.
std::string describe_key(std::string_view key) {
    std::string text = "\"";
    // The last four bytes of a key are its record number, high byte first. The seven bytes 41 42
    // 00 00 00 00 07 (hex) come out as "AB." record 7; a key shorter than four bytes shows "?"
    // instead of a number.
    const size_t fields = key.size() > 4 ? key.size() - 4 : 0;
    for (size_t i = 0; i < fields; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    text += "\" record ";
    text += key.size() >= 4 ? std::to_string(load_be32(key.data() + key.size() - 4)) : "?";
    return text;
}

std::string_view key_view(const uint8_t* key, int length) {
    return {reinterpret_cast<const char*>(key), static_cast<size_t>(length)};
}

// --- the index walk ------------------------------------------------------------------------------

struct IndexWalk {
    int16_t handle;
    int16_t node_size;
    IndexHeader header;
    // Least number of keys in a node other than the root; 0 until walk_index has accepted the
    // header.
    int half;
    Report& report;
    std::set<int32_t> reached;
    std::vector<std::string>* keys;
};

// Key i of `node` against the bounds the path gives it and against key i-1.
void check_key_order(IndexWalk& walk, int32_t number, const uint8_t* node, int i,
                     const uint8_t* lower, const uint8_t* upper) {
    // Keys count from 1 and must rise strictly. Comparing each with its predecessor, or with the
    // lower bound for key 1, makes the last key the highest, so that one alone is held against the
    // upper bound. A null bound means that the node lies on the tree's outer edge.
    const int k = walk.header.key_length;
    const uint8_t* key = node_key(node, i, k);
    const uint8_t* before = i > 1 ? node_key(node, i - 1, k) : lower;
    if (before != nullptr && std::memcmp(before, key, static_cast<size_t>(k)) >= 0)
        walk.report.line("node %d: key %d (%s) is not above the key before it", number, i,
                         describe_key(key_view(key, k)).c_str());
    if (i == node_count(node) && upper != nullptr &&
        std::memcmp(key, upper, static_cast<size_t>(k)) >= 0)
        walk.report.line("node %d: key %d (%s) is not below its parent's key", number, i,
                         describe_key(key_view(key, k)).c_str());
}

// The count of a node against 1..M for the root and M/2..M for the others; false when the node
// cannot be walked further.
bool check_count(IndexWalk& walk, int32_t number, int n, int depth) {
    // With a maximum of 5, half is 2: a node below the root with 1 key is reported but still
    // walked. A count above the maximum stops the walk, because walk_node would use it to step
    // through the node's buffer.
    const int m = walk.header.max_keys;
    if (n > m) {
        walk.report.line("node %d holds %d keys, more than the maximum %d", number, n, m);
        return false;
    }
    if (depth == 1 && n < 1) walk.report.line("root node %d holds no key", number);
    if (depth > 1 && n < walk.half)
        walk.report.line("node %d holds %d keys, fewer than the minimum %d", number, n, walk.half);
    return true;
}

// The child pointers against the depth: all 0 at the height (leaves), none 0 above it.
void check_children(IndexWalk& walk, int32_t number, const uint8_t* node, int n, int depth) {
    // A node with n keys has n + 1 child pointers. With 3 keys above the leaf depth, one zero
    // pointer gives "lacks 1 of its 4 children", while four zeros mean a leaf that lies too high.
    int zero = 0;
    for (int i = 0; i <= n; ++i)
        if (node_child(node, i, walk.header.key_length) == 0) ++zero;
    if (depth == walk.header.height && zero != n + 1)
        walk.report.line("node %d lies at the leaf depth %d but has children", number, depth);
    if (depth < walk.header.height && zero == n + 1)
        walk.report.line("leaf node %d lies at depth %d, above the height %d", number, depth,
                         walk.header.height);
    else if (depth < walk.header.height && zero > 0)
        walk.report.line("node %d at depth %d lacks %d of its %d children", number, depth, zero,
                         n + 1);
}

// Walks the subtree of node `number` at `depth`, whose keys must lie between `lower` and
// `upper` (none: unbounded), appending its keys in order.
void walk_node(IndexWalk& walk, int32_t number, int depth, const uint8_t* lower,
               const uint8_t* upper) {
    if (number < 1 || number > walk.header.capacity) {
        walk.report.line("node number %d at depth %d is outside 1..%d", number, depth,
                         walk.header.capacity);
        return;
    }
    // The node is recorded before it is read, so one that cannot be read or is marked free still
    // counts as reached, and a pointer back to an ancestor ends here instead of recursing.
    if (!walk.reached.insert(number).second) {
        walk.report.line("node %d is reached twice", number);
        return;
    }
    // Each level keeps its own buffer because the bounds handed to the children point into it; a
    // shared one would be overwritten by the first child.
    Bytes node(static_cast<size_t>(walk.node_size));
    const int16_t rc = svc_read(node.data(), number, walk.node_size, walk.handle);
    if (rc != RC_OK) {
        walk.report.line("node %d cannot be read (result %d)", number, rc);
        return;
    }
    if (slot_marked_free(node.data())) {
        walk.report.line("node %d is in the tree but marked free", number);
        return;
    }
    const int n = node_count(node.data());
    if (!check_count(walk, number, n, depth)) return;
    check_children(walk, number, node.data(), n, depth);
    const int k = walk.header.key_length;
    // Child i is walked before key i + 1, which gives the keys in tree order: with two keys the
    // path is child 0, key 1, child 1, key 2, child 2. Each child is bounded by the keys on either
    // side of its pointer, and the outermost ones inherit this node's own bounds.
    for (int i = 0; i <= n; ++i) {
        const uint8_t* below = i > 0 ? node_key(node.data(), i, k) : lower;
        const uint8_t* above = i < n ? node_key(node.data(), i + 1, k) : upper;
        const uint32_t child = node_child(node.data(), i, k);
        // The depth test limits the recursion to the header's height. A child number too big for
        // int32_t turns negative and fails the range test at the top.
        if (depth < walk.header.height && child != 0)
            walk_node(walk, static_cast<int32_t>(child), depth + 1, below, above);
        if (i == n) break;
        check_key_order(walk, number, node.data(), i + 1, lower, upper);
        if (walk.keys != nullptr)
            walk.keys->emplace_back(key_view(node_key(node.data(), i + 1, k), k));
    }
}

// Nodes that are neither in the tree nor marked free, and a file shorter than its capacity.
void check_free_nodes(IndexWalk& walk) {
    Bytes mark(FREE_MARK_BYTES);
    for (int32_t number = 1; number <= walk.header.capacity; ++number) {
        if (walk.reached.count(number) != 0) continue;
        // A node marked free answers RC_OK and needs no line. A result other than these two ends
        // the scan after one line, instead of giving one for each remaining node.
        const int16_t rc = slot_in_use(number, walk.node_size, walk.handle);
        if (rc == SLOT_IN_USE) {
            walk.report.line("node %d is not in the tree and not marked free", number);
        } else if (rc != RC_OK) {
            walk.report.line("the file ends at node %d, below the capacity %d", number,
                             walk.header.capacity);
            return;
        }
    }
}

void describe_geometry(IndexWalk& walk) {
    const IndexHeader& h = walk.header;
    walk.report.line(
        "unusable header: key length %d, maximum keys %d, maximum height %d, height %d, "
        "capacity %d, node size %d",
        h.key_length, h.max_keys, h.max_height, h.height, h.capacity, walk.node_size);
}

int walk_index(int16_t handle, Findings& findings, std::vector<std::string>* keys) {
    Report report(handle, findings);
    IndexWalk walk{
        handle, static_cast<int16_t>(file_control(handle).record_length), {}, 0, report, {}, keys};
    const int16_t rc = read_index_header(&walk.header, handle);
    if (rc != RC_OK) {
        report.line("the index header cannot be read (result %d)", rc);
        return report.added();
    }
    if (walk.header.damaged == INDEX_DAMAGED) report.line("the index is marked damaged");
    // The damaged mark alone does not stop the check, but an unusable geometry does: the walk
    // finds keys and children inside a node by these header values.
    if (!index_geometry_valid(walk.header, walk.node_size)) {
        describe_geometry(walk);
        return report.added();
    }
    walk.half = walk.header.max_keys / 2;
    if (walk.header.height == 0 && walk.header.root != 0)
        report.line("the tree is empty (height 0) but the root is node %d", walk.header.root);
    if (walk.header.height > 0) walk_node(walk, walk.header.root, 1, nullptr, nullptr);
    const int32_t in_tree = static_cast<int32_t>(walk.reached.size());
    if (walk.header.nodes_in_use != in_tree)
        report.line("nodes in use is %d, the tree has %d nodes", walk.header.nodes_in_use, in_tree);
    check_free_nodes(walk);
    return report.added();
}

// --- the data file -------------------------------------------------------------------------------

// The record buffer of the data file's records (the location of its first data-record field).
uint8_t* record_buffer(int16_t data_handle) {
    const FieldDescriptor* first = find_field(RECORD_DATA, 0, data_handle);
    return first != nullptr ? first->location : nullptr;
}

// The keys the live records give for the index, by record number; false when the records
// cannot be read or keyed.
bool live_record_keys(int16_t data_handle, int16_t index_handle, int key_length, Report& report,
                      std::map<int32_t, std::string>* live) {
    uint8_t* buffer = record_buffer(data_handle);
    if (buffer == nullptr) {
        report.line("the data file has no data record layout");
        return false;
    }
    FileHeader header;
    if (read_file_header(&header, data_handle) != RC_OK) {
        report.line("the data file header cannot be read");
        return false;
    }
    const int16_t length = static_cast<int16_t>(file_control(data_handle).record_length);
    for (int32_t r = 1; r <= header.capacity; ++r) {
        // The record has to be in the file's own buffer before build_key runs, which is given only
        // the record number and the handles.
        const int16_t rc = svc_read(buffer, r, length, data_handle);
        if (rc != RC_OK) {
            report.line("record %d of the data file cannot be read (result %d)", r, rc);
            return false;
        }
        if (slot_marked_free(buffer)) continue;
        uint8_t key[INDEX_KEY_MAX];
        int16_t built = 0;
        if (build_key(key, r, data_handle, index_handle, &built) != RC_OK) {
            report.line("the index's key fields are missing from the data file's layout");
            return false;
        }
        // A wrong length would make the entries of live records all look stale, so the comparison
        // is given up with one line at the first live record.
        if (built != key_length) {
            report.line("its key fields make %d bytes, the index holds keys of %d", built,
                        key_length);
            return false;
        }
        live->emplace(r, std::string(key_view(key, built)));
    }
    return true;
}

}  // namespace

int check_index(int16_t handle, Findings& findings, std::vector<std::string>* keys) {
    return walk_index(handle, findings, keys);
}

int check_data_file(int16_t handle, Findings& findings) {
    Report report(handle, findings);
    const int16_t length = static_cast<int16_t>(file_control(handle).record_length);
    FileHeader header;
    const int16_t rc = read_file_header(&header, handle);
    if (rc != RC_OK) {
        report.line("the file header cannot be read (result %d)", rc);
        return report.added();
    }
    // The product is formed in 64 bits: 100,000 records of 30,000 bytes make 3,000,000,000, which
    // is above INT32_MAX and would overflow an int.
    if (header.capacity < 0 || length <= 0 || int64_t{header.capacity} * length > INT32_MAX) {
        report.line("unusable header: capacity %d with record length %d", header.capacity, length);
        return report.added();
    }
    int32_t in_use = 0, highest = 0, free_below_hint = 0, first_free_below_hint = 0;
    for (int32_t r = 1; r <= header.capacity; ++r) {
        report_progress(file_name_text(handle), r, header.capacity);
        const int16_t state = slot_in_use(r, length, handle);
        if (state == SLOT_IN_USE) {
            ++in_use;
            highest = r;
        } else if (state == RC_OK) {
            // The rule is that no free slot lies below next_free. With next_free 6 and slots 3 and
            // 5 free, the count becomes 2, and the post-increment lets only the first of them, 3,
            // be kept.
            if (r < header.next_free && free_below_hint++ == 0) first_free_below_hint = r;
        } else {
            report.line("the file ends at record %d, below the capacity %d", r, header.capacity);
            break;
        }
    }
    if (header.live_count != in_use)
        report.line("live count is %d, %d records are in use", header.live_count, in_use);
    if (header.highest_used != highest)
        report.line("highest used is %d, the highest record in use is %d", header.highest_used,
                    highest);
    if (free_below_hint > 0)
        report.line("%d free records lie below the next-free hint %d, the first is record %d",
                    free_below_hint, header.next_free, first_free_below_hint);
    return report.added();
}

std::string size_fault(int16_t handle, int32_t capacity) {
    const int64_t length = file_control(handle).record_length;
    const int64_t size = file_size(handle);
    if (length <= 0 || size < 0) return "the file's size cannot be told";
    // Record 0, the header, takes one record length too: a capacity of 10 with records of 128
    // bytes makes 11 * 128 = 1408 bytes.
    const int64_t expected = (int64_t{capacity} + 1) * length;
    if (size == expected) return "";
    return "the file is " + std::to_string(size) + " bytes long; its header and " +
           std::to_string(capacity) + " records of " + std::to_string(length) + " bytes make " +
           std::to_string(expected);
}

int check_capacity(int16_t handle, int32_t registry_capacity, Findings& findings) {
    Report report(handle, findings);
    FileHeader header;
    if (read_file_header(&header, handle) != RC_OK) {
        report.line("the file header cannot be read");
        return report.added();
    }
    if (header.capacity != registry_capacity)
        report.line("the header's capacity is %d, the registry gives %d", header.capacity,
                    registry_capacity);
    // The size is measured against the registry's capacity, not the header's, so a file that
    // agrees with its own header can still get a line.
    const std::string fault = size_fault(handle, registry_capacity);
    if (!fault.empty()) report.line("%s", fault.c_str());
    return report.added();
}

int check_index_entries(int16_t data_handle, int16_t index_handle, bool complete,
                        Findings& findings) {
    Report report(index_handle, findings);
    IndexHeader header;
    if (read_index_header(&header, index_handle) != RC_OK) {
        report.line("the index header cannot be read");
        return report.added();
    }
    Findings structure;  // reported by check_index
    std::vector<std::string> keys;
    // The tree is walked again just for its keys. Subtrees that the walk cannot enter leave theirs
    // out.
    walk_index(index_handle, structure, &keys);
    std::map<int32_t, std::string> live;
    if (!live_record_keys(data_handle, index_handle, header.key_length, report, &live))
        return report.added();
    const std::set<std::string> entries(keys.begin(), keys.end());
    for (const std::string& key : keys) {
        // The entry names its record in its last four bytes. If record 12 was keyed A and is now
        // keyed B, an entry still holding A and 12 finds the record live but its key different,
        // and is stale; in a complete index, record 12 is also reported below unless an entry with
        // B and 12 exists.
        const int32_t r = static_cast<int32_t>(load_be32(key.data() + key.size() - 4));
        const auto record = live.find(r);
        if (record == live.end())
            report.line("entry %s has no live record", describe_key(key).c_str());
        else if (record->second != key)
            report.line("entry %s is stale: the record's key is %s", describe_key(key).c_str(),
                        describe_key(record->second).c_str());
    }
    // An index of another kind may leave live records out, so the reverse search is for complete
    // ones only.
    if (!complete) return report.added();
    for (const auto& [r, key] : live)
        if (entries.count(key) == 0)
            report.line("record %d has no entry (its key is %s)", r, describe_key(key).c_str());
    return report.added();
}

int read_checked_record(int16_t handle, int32_t record) {
    uint8_t* buffer = record_buffer(handle);
    if (buffer == nullptr) return -RC_NO_LAYOUT;
    const int16_t length = static_cast<int16_t>(file_control(handle).record_length);
    const int16_t rc = svc_read(buffer, record, length, handle);
    // Failures come back negated so that callers can tell them from the two states; the chain walk
    // negates the value again to print the code. On 1 the record stays in the buffer for the
    // caller to take fields from.
    if (rc != RC_OK) return -rc;
    return slot_marked_free(buffer) ? 0 : 1;
}

int check_files(int16_t data_handle, Findings& findings) {
    int added = check_data_file(data_handle, findings);
    const FileControl& data = file_control(data_handle);
    for (int k = 0; k < INDEX_SLOTS; ++k) {
        // The slots are pairs of bytes, number then kind: slot 2 sits at bytes 4 and 5. The first
        // number of 0 or 0xFF ends the list.
        const uint8_t number = data.index_slots[2 * k];
        const uint8_t kind = data.index_slots[2 * k + 1];
        if (number == 0 || number == 0xFF) break;
        const int16_t index = find_open_file(data.app_code, data.company_code, number);
        if (index < 0) {
            Report report(data_handle, findings);
            report.line("index file %d of slot %d is not open and was not checked", number, k);
            added += report.added();
            continue;
        }
        added += check_index(index, findings);
        added += check_index_entries(data_handle, index, kind == 'P' || kind == 'S', findings);
    }
    return added;
}

}  // namespace kv
