// The company check and the index rebuild: planted faults are found and named, and a rebuild
// from the data file gives trees the checker passes, with the keys the records give.
#include "tools/index_rebuild.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "records/btree.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

// Writes damage straight into the data and index files, then expects the company check to name it
// and the rebuild to put it right or refuse. Most tests note the index keys in tree order before
// the damage, because a rebuild from the records must give the same keys in the same order. A
// final check without findings then shows that the trees, the header and the records agree. Larger
// data sets, with deleted records among the live ones, are rebuilt and then searched, added to and
// deleted from, and the last test holds the files open in a second process to see the rebuild
// denied.
constexpr int ITEM_BYTES = 64;
constexpr int NAME_OFFSET = 6;     // field 11 follows the 6-byte code
constexpr int COLOUR_OFFSET = 16;  // field 12 follows the 10-byte name

// The keys of the index in slot `slot` of the items, in tree order.
std::vector<std::string> index_keys(const Company& company, int slot) {
    // The index is reached through its data file: slot 0 is the code, 1 the name and 2 the colour.
    // The keys are collected by the checker as it walks the tree, and its findings are dropped
    // because the tests look at those through the company check.
    OpenDataFile items;
    std::string error;
    EXPECT_EQ(open_data_file(company, ITEMS, 0, &items, &error), 0) << error;
    Findings ignored;
    std::vector<std::string> keys;
    check_index(index_handle(items, slot), ignored, &keys);
    return keys;
}

// One line holding the part is enough, so other findings caused by the same damage do not fail the
// test.
bool any_line(const Findings& findings, const std::string& part) {
    return std::any_of(findings.begin(), findings.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

// Reads the file itself, past the record routines, so the tests see what is on disk. The file must
// exist and reach to offset + count; a short read is recorded as a failure.
std::vector<uint8_t> read_bytes(const std::string& path, long offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, offset, SEEK_SET);
    EXPECT_EQ(std::fread(bytes.data(), 1, count, file), count);
    std::fclose(file);
    return bytes;
}

// With only_index 0 every index of the items is rebuilt and the header put right; with a file
// number only that index is rebuilt and the header is left alone.
int16_t rebuild(const Company& company, int only_index, std::vector<std::string>* report) {
    std::string error;
    const int16_t rc = rebuild_indexes(company, ITEMS, only_index, report, &error);
    EXPECT_EQ(rc, 0) << error;
    return rc;
}

TEST(IndexRebuildTest, ACorruptNodeAStaleKeyAndAWrongLiveCountAreFoundAndRepaired) {
    CompanyFixture fixture;
    add_items(fixture.company, 9);
    const std::vector<std::string> codes = index_keys(fixture.company, 0);
    ASSERT_EQ(codes.size(), 9u);

    // A child of the code tree's root claims 99 keys; record 3's name changes behind its index;
    // the items' header counts 99 records.
    const std::string by_code = fixture.path(BY_CODE);
    // Bytes 16-19 of the index header hold the root's node number, high byte first, and node n
    // starts at byte n * 64. A node begins with a two-byte key count, so its first child's number
    // is at byte 2. Nine keys do not fit in one node of at most 4, so the root does have children.
    const int64_t root = load_be32(read_bytes(by_code, 16, 4).data());
    const int64_t child = load_be32(read_bytes(by_code, root * 64 + 2, 4).data());
    // 0x0063 is 99, written over the child's key count.
    DataFixture::patch(by_code, static_cast<long>(child * 64), {0x00, 0x63});
    // The header takes the place of record 0, so record 3 starts at 3 * 64 = 192 and its name at
    // 198. Ten bytes are written, blanks included, to replace the whole name.
    DataFixture::patch(fixture.path(ITEMS), 3 * ITEM_BYTES + NAME_OFFSET,
                       {'S', 'T', 'A', 'L', 'E', ' ', ' ', ' ', ' ', ' '});
    // Bytes 4-7 of the header are the count of records in use.
    DataFixture::patch(fixture.path(ITEMS), 4, {0, 0, 0, 99});

    // One check must report all three faults, so a damaged tree may not end it early.
    const Findings findings = fixture.check();
    EXPECT_TRUE(any_line(findings, "KVAR0102.DAT: node " + std::to_string(child) +
                                       " holds 99 keys, more than the maximum 4"));
    EXPECT_TRUE(any_line(findings, "KVAR0103.DAT: entry \"NAME3     \" record 3 is stale: the "
                                   "record's key is \"STALE     \" record 3"));
    EXPECT_TRUE(any_line(findings, "KVAR0101.DAT: live count is 99, 9 records are in use"));

    std::vector<std::string> report;
    rebuild(fixture.company, 0, &report);
    EXPECT_NE(std::find(report.begin(), report.end(), "KVAR0101.DAT: live count 99 corrected to 9"),
              report.end());
    EXPECT_NE(std::find(report.begin(), report.end(), "KVAR0102.DAT: rebuilt with 9 keys"),
              report.end());
    // Each remaining finding becomes a failure with its own text, which says more than a test for
    // an empty list.
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
    // Only the codes are compared with their earlier state: record 3 now has another name, so the
    // name index rightly differs.
    EXPECT_EQ(index_keys(fixture.company, 0), codes);
}

TEST(IndexRebuildTest, ADamagedMarkIsClearedAndAMissingIndexFileMadeAgain) {
    CompanyFixture fixture;
    add_items(fixture.company, 6);
    const std::vector<std::string> codes = index_keys(fixture.company, 0);
    const std::vector<std::string> names = index_keys(fixture.company, 1);
    // Byte 28 of the index header is the mark that the index is damaged. The tree behind it is
    // still whole, so the mark alone calls for the rebuild.
    DataFixture::patch(fixture.path(BY_CODE), 28, {'Y'});
    std::filesystem::remove(fixture.path(BY_NAME));
    const Findings findings = fixture.check();
    EXPECT_TRUE(any_line(findings, "cannot be opened: not found (1)"));

    std::vector<std::string> report;
    rebuild(fixture.company, 0, &report);
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
    EXPECT_EQ(index_keys(fixture.company, 0), codes);
    // The name index had no file left, so these keys can only have come from the records.
    EXPECT_EQ(index_keys(fixture.company, 1), names);
}

// Rewrites item `record` with another colour, which gives the colour index its entry.
void recolour(const Company& company, int32_t record, const char* colour) {
    OpenDataFile items;
    std::string error;
    ASSERT_EQ(open_data_file(company, ITEMS, 0, &items, &error), 0) << error;
    // The record is read first because the put writes the whole buffer back; only the colour in it
    // is changed, and the code and name stay as they were.
    ASSERT_EQ(record_op(RECORD_DATA, &record, items.data, OP_GET), 0);
    ASSERT_EQ(put_field(RECORD_DATA, 12, colour, items.data), 0);
    ASSERT_EQ(record_op(RECORD_DATA, &record, items.data, OP_PUT), 0);
}

TEST(IndexRebuildTest, AnIndexKeptOnKeyChangesKeepsTheEntriesThatStillAgree) {
    CompanyFixture fixture;
    add_items(fixture.company, 4);
    recolour(fixture.company, 2, "GREY");
    recolour(fixture.company, 3, "TEAL");
    // Four items but two entries: this index gets an entry when the colour changes, not when an
    // item is added.
    ASSERT_EQ(index_keys(fixture.company, 2).size(), 2u);
    // Changes record 3 at byte 3 * 64 + 16 = 208 without the index knowing, so its entry TEAL no
    // longer agrees with the record.
    DataFixture::patch(fixture.path(ITEMS), 3 * ITEM_BYTES + COLOUR_OFFSET, {'P', 'I', 'N', 'K'});
    EXPECT_TRUE(any_line(fixture.check(), "KVAR0104.DAT: entry \"TEAL\" record 3 is stale"));

    std::vector<std::string> report;
    rebuild(fixture.company, BY_COLOUR, &report);
    // GREY still agrees and is kept, TEAL is dropped, and no entry is made for PINK, which leaves
    // one key. The whole report is compared, so the rebuild of one index may not report anything
    // else.
    EXPECT_EQ(report, std::vector<std::string>{"KVAR0104.DAT: rebuilt with 1 key"});
    const std::vector<std::string> colours = index_keys(fixture.company, 2);
    ASSERT_EQ(colours.size(), 1u);
    // The entry is the four letters and then record number 2 in four bytes, high byte first. The
    // length 8 is given because a string made without it would end at the first zero byte.
    EXPECT_EQ(colours[0], std::string("GREY\0\0\0\2", 8));
    // Record 3 has a colour without an entry, and for this index that must not count as a finding.
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
}

// A header whose capacity disagrees with the registry is put right from the registry when the
// file's size bears the registry out; a file whose size does not is refused and left as it is.
struct CapacityCase {
    const char* name;
    std::vector<uint8_t> capacity_bytes;  // over bytes 8-11 of the items' header; empty: none
    long cut = 0;                         // bytes cut off the end of the file
    // The text that follows the file's name in the finding.
    const char* finding;
    bool repaired;
};

class DamagedCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(DamagedCapacity, IsFoundAndRepairedFromTheRegistryOrRefused) {
    const CapacityCase& c = GetParam();
    CompanyFixture fixture;
    add_items(fixture.company, 9);
    const std::string items = fixture.path(ITEMS);
    if (!c.capacity_bytes.empty()) DataFixture::patch(items, 8, c.capacity_bytes);
    if (c.cut > 0)
        std::filesystem::resize_file(items, std::filesystem::file_size(items) - c.cut);
    EXPECT_TRUE(any_line(fixture.check(), std::string("KVAR0101.DAT: ") + c.finding));

    std::vector<std::string> report;
    std::string error;
    // Refused in all the cases, even those a full rebuild can repair, since the wrong capacity
    // would stay in the header.
    EXPECT_NE(rebuild_indexes(fixture.company, ITEMS, BY_NAME, &report, &error), 0)
        << "a rebuild of one index leaves the header alone, so it must not trust it";
    // Read just before the full rebuild, so the comparison below shows what that call alone did to
    // the header.
    const std::vector<uint8_t> before = read_bytes(items, 0, 16);
    error.clear();
    const int16_t rc = rebuild_indexes(fixture.company, ITEMS, 0, &report, &error);
    // A refusal must name the file's size as its reason and leave the first 16 bytes of the header
    // as they were.
    if (!c.repaired) {
        EXPECT_NE(rc, 0);
        EXPECT_NE(error.find("KVAR0101.DAT: the file is "), std::string::npos) << error;
        EXPECT_EQ(read_bytes(items, 0, 16), before);
        return;
    }
    EXPECT_EQ(rc, 0) << error;
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
    EXPECT_EQ(index_keys(fixture.company, 0).size(), 9u);
    // The capacity on disk must be the registry's 12 again, not merely pass the check.
    EXPECT_EQ(load_be32(read_bytes(items, 8, 4).data()), 12u);
}

// The header and 12 records make 13 * 64 = 832 bytes. Cutting three records leaves 640, and
// cutting 10 bytes leaves 822, which ends inside a record. The three wrong capacities leave the
// size at 832, which bears out the registry's 12. 0xFFFFFFFB is -5 as a signed number, and 3 is
// fewer than the nine records in use.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCapacity,
    ::testing::Values(
        CapacityCase{"Smaller", {0, 0, 0, 3}, 0, "the header's capacity is 3, the registry gives 12",
                     true},
        CapacityCase{"Negative", {0xFF, 0xFF, 0xFF, 0xFB}, 0,
                     "the header's capacity is -5, the registry gives 12", true},
        CapacityCase{"Huge", {0x7F, 0xFF, 0xFF, 0xFF}, 0,
                     "the header's capacity is 2147483647, the registry gives 12", true},
        CapacityCase{"CutShort", {}, 3 * ITEM_BYTES,
                     "the file is 640 bytes long; its header and 12 records of 64 bytes make 832",
                     false},
        CapacityCase{"PartOfARecordCut", {}, 10,
                     "the file is 822 bytes long; its header and 12 records of 64 bytes make 832",
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Items enough for a rebuild to read the data file in several runs and build trees of several
// levels.
constexpr const char* MANY_ITEMS_DICTIONARY = R"(
application KVAR
file 1 "Items" data length 64 path 1 capacity 1400
  index 2 P
  index 3 S
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 10 code T 6 P
    field 11 name T 10 S
file 2 "Items by code" index length 64 path 1 capacity 900 keys 4 height 8
  key 10
file 3 "Items by name" index length 80 path 1 capacity 900 keys 4 height 8
  key 11
)";

// Adds items `first` to `last` (code Cn) with the name NAMEn, or all named SAME.
void add_named_items(const OpenDataFile& items, int first, int last, bool same_name) {
    for (int i = first; i <= last; ++i) {
        const std::string code = "C" + std::to_string(i);
        const std::string name = same_name ? "SAME" : "NAME" + std::to_string(i);
        // Clears what the last item left in the buffer, so that each record holds only the two
        // fields set here.
        clear_record_buffer(RECORD_DATA, items.data);
        ASSERT_EQ(put_field(RECORD_DATA, 10, code.c_str(), items.data), 0);
        ASSERT_EQ(put_field(RECORD_DATA, 11, name.c_str(), items.data), 0);
        // The add is not told which slot to use, so the number is set back to 0 for each item.
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_DATA, &record, items.data, OP_ADD), 0) << code;
    }
}

// The last record is included, and each record met must be in use: a delete that fails ends the
// helper and fails the test.
void delete_every(const OpenDataFile& items, int32_t first, int32_t step, int32_t last) {
    for (int32_t record = first; record <= last; record += step)
        ASSERT_EQ(record_op(RECORD_DATA, &record, items.data, OP_DELETE), 0) << record;
}

struct ManyCase {
    const char* name;
    int records;
    bool same_name;  // the name keys differ only in their record numbers
};

class RebuildOfMany : public ::testing::TestWithParam<ManyCase> {};

TEST_P(RebuildOfMany, GivesTheKeysBackInTreesThatTakeFindsAddsAndDeletes) {
    const ManyCase& c = GetParam();
    CompanyFixture fixture(MANY_ITEMS_DICTIONARY);
    {
        // The inner block ends the life of this handle before the rebuild; the searches and adds
        // further down open the files afresh.
        OpenDataFile items;
        std::string error;
        ASSERT_EQ(open_data_file(fixture.company, ITEMS, 0, &items, &error), 0) << error;
        add_named_items(items, 1, c.records, c.same_name);
        // Deletes records 5, 10, 15 and so on to 1200, which is 240 of them.
        delete_every(items, 5, 5, c.records);  // free slots among the records
    }
    const std::vector<std::string> codes = index_keys(fixture.company, 0);
    const std::vector<std::string> names = index_keys(fixture.company, 1);
    // 1200 - 240 leaves 960 keys. Without this check, an index that was short before the rebuild
    // could pass as correct after it.
    ASSERT_EQ(codes.size(), static_cast<size_t>(c.records - c.records / 5));

    std::vector<std::string> report;
    rebuild(fixture.company, 0, &report);
    const std::string line = "KVAR0103.DAT: rebuilt with " + std::to_string(names.size()) + " keys";
    EXPECT_NE(std::find(report.begin(), report.end(), line), report.end());
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
    EXPECT_EQ(index_keys(fixture.company, 0), codes);
    EXPECT_EQ(index_keys(fixture.company, 1), names);

    OpenDataFile items;
    std::string error;
    ASSERT_EQ(open_data_file(fixture.company, ITEMS, 0, &items, &error), 0) << error;
    for (int slot = 0; slot < 2; ++slot) {
        for (const std::string& entry : index_keys(fixture.company, slot)) {
            std::vector<uint8_t> key(entry.begin(), entry.end());
            const auto length = static_cast<int16_t>(key.size());
            // The whole entry is searched for, record number included, so each of the entries
            // named SAME can be told from the others. The record number found must be the one in
            // the entry's last four bytes.
            EXPECT_EQ(find_key(key.data(), length, KEY_PREFIX, index_handle(items, slot)),
                      static_cast<int32_t>(load_be32(key.data() + length - 4)));
        }
    }
    // Adds 300 items to the 960. Numbers up to 1500 would not fit into 1400 slots if the 240 freed
    // ones were not used again; with them, 60 slots past 1200 are enough.
    add_named_items(items, c.records + 1, c.records + c.records / 4, c.same_name);
    // Deletes records 2, 5, 8 and so on. Record 5 was free before the adds, so this also needs the
    // adds to have filled the freed slots.
    delete_every(items, 2, 3, c.records);
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildOfMany,
                         ::testing::Values(ManyCase{"DistinctNames", 1200, false},
                                           ManyCase{"OneNameForAll", 1200, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndexRebuildTest, FilesAnotherProcessHoldsAreLeftAlone) {
    CompanyFixture fixture;
    add_items(fixture.company, 3);
    // Gives the rebuild something to repair, so that a change made in spite of the refusal would
    // show.
    DataFixture::patch(fixture.path(BY_CODE), 28, {'Y'});
    // The child reports on held that it has the files open, and waits on done until the parent has
    // finished its checks.
    int held[2], done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        OpenDataFile items;
        std::string error;
        const char opened = open_data_file(fixture.company, ITEMS, 0, &items, &error) == 0;
        ssize_t ignored = write(held[1], &opened, 1);
        char wait = 0;
        // Keeps the child alive, and with it the files open, until a byte arrives.
        ignored = read(done[0], &wait, 1);
        (void)ignored;
        _exit(0);
    }
    char opened = 0;
    ASSERT_EQ(read(held[0], &opened, 1), 1);
    ASSERT_EQ(opened, 1);

    std::vector<std::string> report;
    std::string error;
    // The data file is the one named in the error, so the rebuild is turned away there and the
    // index keeps its mark.
    EXPECT_EQ(rebuild_indexes(fixture.company, ITEMS, 0, &report, &error), RC_DENIED);
    EXPECT_NE(error.find("KVAR0101.DAT: cannot be opened"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(fixture.path(BY_CODE), 28, 1), std::vector<uint8_t>{'Y'});

    // The child has its own copy of the writing end, so closing the parent's would not end its
    // read. Without this byte the wait below would not return.
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace kv::test
