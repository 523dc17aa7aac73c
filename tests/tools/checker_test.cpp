// The checker on a small data file with three indexes: silent while the files agree, and one
// planted fault of each kind it lists is found and named.
#include "tools/checker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/stored_numbers.h"
#include "files/index_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/sys_service.h"
#include "tests/support/data_fixture.h"

namespace kv::test {
namespace {

constexpr uint8_t ITEMS = 1;
constexpr uint8_t BY_CODE = 2;    // "P"
constexpr uint8_t BY_NAME = 3;    // "S"
constexpr uint8_t BY_COLOUR = 4;  // another kind: kept only by rewrites, so never complete
constexpr uint16_t RECORD_BYTES = 24;
// Eight records are added, so slots 9 and 10 stay free; the plants on the highest used record and
// the next-free hint count on that.
constexpr int32_t CAPACITY = 10;
// A node below the root must hold at least half of this, 2 keys, which the plants with 5 keys and
// 1 key overstep on either side.
constexpr int16_t MAX_KEYS = 4;
enum : uint16_t { F_HEADER = 1, F_CODE = 10, F_NAME = 11, F_COLOUR = 12 };

// The installed and opened files, with eight records added through the record operations.
class ItemFiles {
public:
    // Builds files that agree with each other and proves it before a fault is planted. Its
    // assertions return only from this method, so a caller has to ask for a fatal failure before
    // going on.
    void install() {
        FileLayout items;
        items.number = ITEMS;
        items.record_length = RECORD_BYTES;
        items.index_slots = {{BY_CODE, 'P'}, {BY_NAME, 'S'}, {BY_COLOUR, 'C'}};
        items.layouts = {
            {RECORD_HEADER, {{F_HEADER, 'X', 16}}},
            {RECORD_DATA, {{F_CODE, 'T', 6, 'P'}, {F_NAME, 'T', 8, 'S'}, {F_COLOUR, 'T', 4, 'S'}}}};
        const FileLayout files[] = {items, text_index_layout(BY_CODE, F_CODE, 6, MAX_KEYS),
                                    text_index_layout(BY_NAME, F_NAME, 8, MAX_KEYS),
                                    text_index_layout(BY_COLOUR, F_COLOUR, 4, MAX_KEYS)};
        fx.install(files, CAPACITY);
        for (const FileLayout& index : files) {
            if (index.kind == 'M') continue;
            // A key in the tree is the field's text followed by a four-byte record number: 10
            // bytes for the code, 12 for the name, 8 for the colour. The 10 passed to the node
            // functions further down is the code's length.
            const int16_t k = static_cast<int16_t>(index.layouts[0].fields[0].length + 4);
            ASSERT_EQ(create_index_file(fx.data_path(index.number).c_str(),
                                        {index.record_length, k, MAX_KEYS, 8, 12}),
                      0);
        }
        // open_files stores the handles through these pointers; the entry of zeros ends the list.
        OpenRequest list[] = {{ITEMS, 0, 0, &data},
                              {BY_CODE, 0, 0, &by_code},
                              {BY_NAME, 0, 0, &by_name},
                              {BY_COLOUR, 0, 0, &by_colour},
                              {0, 0, 0, nullptr}};
        ASSERT_EQ(open_files("KVAR", "01", list), 0);
        // Eight records: the code index becomes a root over two leaves.
        for (int i = 1; i <= 8; ++i) {
            char code[8], name[10];
            std::snprintf(code, sizeof code, "C%d", i);
            // Names run against the codes: record 1 is C1 and NAME8, record 5 is C5 and NAME4. The
            // expected findings rely on this pairing.
            std::snprintf(name, sizeof name, "NAME%d", 9 - i);
            ASSERT_EQ(put_field(RECORD_DATA, F_CODE, code, data), 0);
            ASSERT_EQ(put_field(RECORD_DATA, F_NAME, name, data), 0);
            ASSERT_EQ(put_field(RECORD_DATA, F_COLOUR, "RED", data), 0);
            int32_t record = 0;
            ASSERT_EQ(record_op(RECORD_DATA, &record, data, OP_ADD), 0);
        }
        Findings findings;
        // A finding here would already be present without a plant and could pass for one, so each
        // line counts as a failure.
        check_files(data, findings);
        for (const std::string& line : findings) ADD_FAILURE() << "before planting: " << line;
    }

    // --- planting --------------------------------------------------------------------------------

    int16_t node_size(int16_t index) const {
        return static_cast<int16_t>(file_control(index).record_length);
    }
    // Reads a whole record or node straight from the file, without the record operations. The
    // length comes from the handle's file control, so the same method serves data and index files.
    std::vector<uint8_t> read(int16_t handle, int32_t record) const {
        std::vector<uint8_t> bytes(file_control(handle).record_length);
        EXPECT_EQ(svc_read(bytes.data(), record, static_cast<int16_t>(bytes.size()), handle), 0);
        return bytes;
    }
    // Writes past the record operations, so no index follows the change. That is what lets a plant
    // make a data file and its indexes disagree.
    void write(int16_t handle, int32_t record, const std::vector<uint8_t>& bytes) const {
        EXPECT_EQ(svc_write(bytes.data(), record, static_cast<int16_t>(bytes.size()), handle), 0);
    }
    // The edit gets the raw bytes of the record and may change any of them; the rest is written
    // back as it was read. Record 0 is the header, in data and index files alike.
    void change(int16_t handle, int32_t record, const std::function<void(uint8_t*)>& edit) const {
        std::vector<uint8_t> bytes = read(handle, record);
        edit(bytes.data());
        write(handle, record, bytes);
    }
    // The root's node number stands at byte 16 of the index header, high byte first.
    int32_t root() const { return static_cast<int32_t>(load_be32(read(by_code, 0).data() + 16)); }
    // Child 0 lies left of the first key. With one key in the root, only 0 and 1 lead to leaves.
    int32_t root_child(int i) const {
        return static_cast<int32_t>(node_child(read(by_code, root()).data(), i, 10));
    }
    // Finds a node outside the tree by leaving out the root and its two leaves, so it is right
    // only while the code index has exactly these three nodes and its root is undamaged. Three of
    // the twelve are taken, so the 0 at the end, which would be the header, is not reached on new
    // files.
    int32_t free_node() const {
        for (int32_t n = 1; n <= 12; ++n)
            if (n != root() && n != root_child(0) && n != root_child(1)) return n;
        return 0;
    }

    Findings check() const {
        Findings findings;
        check_files(data, findings);
        return findings;
    }

    DataFixture fx;
    int16_t data = -1, by_code = -1, by_name = -1, by_colour = -1;
};

// For tests that need one set of files; run_plants makes its own ItemFiles for each fault instead.
class CheckerTest : public ::testing::Test, public ItemFiles {
protected:
    void SetUp() override { install(); }
};

struct Plant {
    const char* what;
    std::function<void(ItemFiles&)> plant;
    const char* finding;  // a line must contain this
};

// Looks for the text anywhere in a line. One fault often brings further findings with it, so the
// plants ask only that the named one is among them.
bool contains(const Findings& findings, const std::string& text) {
    for (const std::string& line : findings)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Each plant runs on freshly installed files.
void run_plants(const std::vector<Plant>& plants) {
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        ItemFiles files;
        files.install();
        // HasFatalFailure covers the whole test so far, so this stops the run after a failed
        // install and also after an assertion that failed inside an earlier plant.
        if (testing::Test::HasFatalFailure()) return;
        p.plant(files);
        const Findings findings = files.check();
        std::string all;
        for (const std::string& line : findings) all += "\n  " + line;
        EXPECT_TRUE(contains(findings, p.finding))
            << "expected \"" << p.finding << "\" among:" << all;
    }
}

TEST(Checker, FindsEachPlantedFaultOfAnIndex) {
    using T = ItemFiles;
    // The index header plants change the low byte of a number stored high byte first: byte 7 is
    // nodes in use, 21 the height, 25 the maximum keys. The sound tree has 3 nodes and height 2,
    // so a height of 3 or 1 puts the leaves on the wrong side of it.
    run_plants({
        {"damaged mark", [](T& t) { t.change(t.by_code, 0, [](uint8_t* h) { h[28] = 'Y'; }); },
         "KVAR0102.DAT: the index is marked damaged"},
        {"keys swapped in a leaf",
         [](T& t) {
             // Keys in a node count from 1. Text and record number move together, so both entries
             // still fit their records and only the order in the leaf is wrong.
             t.change(t.by_code, t.root_child(1), [](uint8_t* n) {
                 uint8_t first[10];
                 std::memcpy(first, node_key(n, 1, 10), 10);
                 std::memcpy(node_key(n, 1, 10), node_key(n, 2, 10), 10);
                 std::memcpy(node_key(n, 2, 10), first, 10);
             });
         },
         "is not above the key before it"},
        {"leaf key above its parent's key",
         [](T& t) {
             // Byte 1 of the key is the digit of the code. Making it 9 puts the last key of the
             // left leaf above C8, the highest code there is, and so above the root's key.
             t.change(t.by_code, t.root_child(0),
                      [](uint8_t* n) { node_key(n, node_count(n), 10)[1] = '9'; });
         },
         "is not below its parent's key"},
        {"count above M",
         [](T& t) {
             t.change(t.by_code, t.root_child(1), [](uint8_t* n) { set_node_count(n, 5); });
         },
         "holds 5 keys, more than the maximum 4"},
        {"count below half",
         [](T& t) {
             // The plant has to go into a leaf: the root itself holds one key and gives no
             // finding, so the minimum does not apply there.
             t.change(t.by_code, t.root_child(1), [](uint8_t* n) { set_node_count(n, 1); });
         },
         "holds 1 keys, fewer than the minimum 2"},
        {"empty root",
         [](T& t) { t.change(t.by_code, t.root(), [](uint8_t* n) { set_node_count(n, 0); }); },
         "holds no key"},
        {"leaves above the height",
         [](T& t) { t.change(t.by_code, 0, [](uint8_t* h) { h[21] = 3; }); },
         "lies at depth 2, above the height 3"},
        {"children below the height",
         [](T& t) { t.change(t.by_code, 0, [](uint8_t* h) { h[21] = 1; }); },
         "lies at the leaf depth 1 but has children"},
        {"a missing child",
         [](T& t) {
             // Child number 0 means that there is no child; a root with one key needs two.
             t.change(t.by_code, t.root(), [](uint8_t* n) { set_node_child(n, 1, 10, 0); });
         },
         "lacks 1 of its 2 children"},
        {"a node reached twice",
         [](T& t) {
             // The left leaf's number is fetched before the root is edited. Afterwards both links
             // of the root lead to it, and the right leaf is no longer reached.
             const uint32_t left = static_cast<uint32_t>(t.root_child(0));
             t.change(t.by_code, t.root(), [left](uint8_t* n) { set_node_child(n, 1, 10, left); });
         },
         "is reached twice"},
        {"a node number out of range",
         [](T& t) {
             t.change(t.by_code, t.root(), [](uint8_t* n) { set_node_child(n, 0, 10, 999); });
         },
         "node number 999 at depth 2 is outside 1..12"},
        {"nodes in use miscounted",
         [](T& t) { t.change(t.by_code, 0, [](uint8_t* h) { h[7] = 4; }); },
         "nodes in use is 4, the tree has 3 nodes"},
        {"a node lost: neither in the tree nor free",
         [](T& t) {
             // A free node begins with bytes of 0xFF, as the next plant shows. Zeros take that
             // mark away without linking the node into the tree.
             t.write(t.by_code, t.free_node(), std::vector<uint8_t>(t.node_size(t.by_code), 0));
         },
         "is not in the tree and not marked free"},
        {"a node in the tree marked free",
         [](T& t) {
             // Six bytes of 0xFF are the free mark, while the root still points to this leaf.
             t.change(t.by_code, t.root_child(0), [](uint8_t* n) { std::memset(n, 0xFF, 6); });
         },
         "is in the tree but marked free"},
        {"the file cut short",
         [](T& t) {
             // The header is node 0, so eleven nodes' worth of bytes keep nodes 0 to 10 and node
             // 11 is the first one missing.
             ASSERT_EQ(truncate(t.fx.data_path(BY_CODE).c_str(), 11L * t.node_size(t.by_code)), 0);
         },
         "the file ends at node 11, below the capacity 12"},
        {"an unusable header", [](T& t) { t.change(t.by_code, 0, [](uint8_t* h) { h[25] = 0; }); },
         "unusable header: key length 10, maximum keys 0"},
        {"an unreadable root",
         [](T& t) {
             t.change(t.by_code, 0, [](uint8_t* h) {
                 // The capacity at byte 8 is raised to 40 first; otherwise root 30 would be
                 // refused as out of range. Now it passes that test, but the file ends after node
                 // 12 and the read fails.
                 store_be32(h + 8, 40);
                 store_be32(h + 16, 30);
             });
         },
         "node 30 cannot be read"},
    });
}

TEST(Checker, FindsEachPlantedFaultOfADataFile) {
    using T = ItemFiles;
    const int32_t length = RECORD_BYTES;
    // In the data file's header, byte 0 is the next-free hint, 4 the live count and 12 the highest
    // used record. A hint of 10 passes over the free record 9, which gives the count of 1. In a
    // record the code fills bytes 0 to 5, so byte 6 is the first letter of the name, and NAME4
    // becomes XAME4.
    run_plants({
        {"live count", [](T& t) { t.change(t.data, 0, [](uint8_t* h) { store_be32(h + 4, 7); }); },
         "KVAR0101.DAT: live count is 7, 8 records are in use"},
        {"highest used",
         [](T& t) { t.change(t.data, 0, [](uint8_t* h) { store_be32(h + 12, 9); }); },
         "highest used is 9, the highest record in use is 8"},
        {"free slot below the hint",
         [](T& t) { t.change(t.data, 0, [](uint8_t* h) { store_be32(h + 0, 10); }); },
         "1 free records lie below the next-free hint 10, the first is record 9"},
        {"the file cut short",
         [length](T& t) { ASSERT_EQ(truncate(t.fx.data_path(ITEMS).c_str(), 9L * length), 0); },
         "the file ends at record 9, below the capacity 10"},
        {"a record freed behind the indexes' back",
         [](T& t) { t.change(t.data, 3, [](uint8_t* r) { std::memset(r, 0xFF, 6); }); },
         "KVAR0102.DAT: entry \"C3    \" record 3 has no live record"},
        {"a key field changed behind the index's back",
         [](T& t) { t.change(t.data, 5, [](uint8_t* r) { r[6] = 'X'; }); },
         "KVAR0103.DAT: entry \"NAME4   \" record 5 is stale: the record's key is \"XAME4   \" "
         "record 5"},
        {"a key missing from a primary index",
         [](T& t) {
             // The full key is needed: the code padded to six characters, then record number 6 in
             // four bytes. Deleting through the tree's own operation leaves the tree sound, so
             // only the entry is missing.
             std::vector<uint8_t> key = {'C', '6', ' ', ' ', ' ', ' ', 0, 0, 0, 6};
             ASSERT_EQ(btree_delete(key.data(), t.by_code), 0);
         },
         "KVAR0102.DAT: record 6 has no entry (its key is \"C6    \" record 6)"},
    });
}

// An index of another kind gets keys only from rewrites, so after the adds it is empty: that is
// no finding for it, although every record lacks its entry.
TEST_F(CheckerTest, RecordsWithoutEntriesAreOnlyMissedInPrimaryAndSecondaryIndexes) {
    EXPECT_TRUE(check().empty());
    Findings findings;
    // Asked directly with true, the same check does report the index that check() passed over: one
    // finding for each of the eight records, and the count returned.
    EXPECT_EQ(check_index_entries(data, by_colour, true, findings), 8);
    EXPECT_TRUE(
        contains(findings, "KVAR0104.DAT: record 2 has no entry (its key is \"RED \" record 2)"));
}

TEST_F(CheckerTest, AnIndexThatIsNotOpenIsNamed) {
    svc_close(by_name);
    // With the file closed and its control entry cleared, the index no longer counts as open. It
    // is then named and skipped, and the single finding shows that the other indexes are still
    // checked. Slots count from 0, so the name index is slot 1.
    clear_file_control(by_name);
    const Findings findings = check();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], "KVAR0101.DAT: index file 3 of slot 1 is not open and was not checked");
}

}  // namespace
}  // namespace kv::test
