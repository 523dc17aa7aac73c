/*
 * Runs the record operations (get, put, add, delete) and the key look-ups against a small customer
 * file with three indexes, and compares return codes, messages, locks and the bytes on disk with
 * what each operation promises. The first part builds those files and holds the helpers that other
 * tests of the same files use too: install first, then open, then fill the record buffer and call
 * an operation on it. The fixture does the installing and opening before each test. Several tests
 * then patch the data file directly, so that the header, the slots and the indexes disagree in a
 * known way before the operation runs.
 */
#include "records/record_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/index_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/records/customer_files.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"
#include "tools/checker.h"

namespace kv::test {

// --- the customer files of the record operation tests ----------------------------------------------

namespace {

constexpr uint8_t CUSTOMERS = 1;
constexpr uint8_t BY_CODE = 2;
constexpr uint8_t BY_NAME = 3;
constexpr uint8_t BY_REGION = 4;
// Slot n starts at byte n * 40, with the header record as slot 0, so record 2 starts at byte 80.
// The tests that patch the file rely on this. The data fields take 24 of the 40 bytes and the
// header fields 36.
constexpr uint16_t CUSTOMER_RECORD_BYTES = 40;
// Kept small so that few customers are enough to reach a split: the fifth key no longer fits in
// one node.
constexpr int16_t MAX_KEYS = 4;

enum : uint16_t { F_FILE_HEADER = 1, F_SETTINGS = 2, F_CODE = 10, F_NAME = 11, F_BALANCE = 12, F_REGION = 13 };

}  // namespace

std::string customer_file_path(const DataFixture& fx) { return fx.data_path(CUSTOMERS); }

// The data file must be installed before the index files are created, and both before
// open_customer_files. An ASSERT that fails here leaves this function but does not stop the
// caller, which goes on to open the files.
void install_customer_files(DataFixture& fx, int32_t capacity) {
    FileLayout customers;
    customers.number = CUSTOMERS;
    customers.record_length = CUSTOMER_RECORD_BYTES;
    // The letter decides when an index gets its keys: an add fills the "P" and "S" indexes, while
    // the "A" index is filled by rewrites. The three kinds are here so that the tests can tell
    // these paths apart.
    customers.index_slots = {{BY_CODE, 'P'}, {BY_NAME, 'S'}, {BY_REGION, 'A'}};
    // The order of the fields fixes their offsets: code at 0, name at 6, balance at 16, region at
    // 20. The region field is marked "S" although its index is of kind "A"; its saved copy is what
    // a rewrite needs to find the old region key.
    customers.layouts = {
        {RECORD_HEADER, {{F_FILE_HEADER, 'X', 16}, {F_SETTINGS, 'T', 20}}},
        {RECORD_DATA,
         {{F_CODE, 'T', 6, 'P'}, {F_NAME, 'T', 10, 'S'}, {F_BALANCE, 'L', 4}, {F_REGION, 'T', 4, 'S'}}},
    };
    const FileLayout files[] = {customers, text_index_layout(BY_CODE, F_CODE, 6, MAX_KEYS),
                                text_index_layout(BY_NAME, F_NAME, 10, MAX_KEYS),
                                text_index_layout(BY_REGION, F_REGION, 4, MAX_KEYS)};
    fx.install(files, capacity);
    for (const FileLayout& index : files) {
        if (index.kind == 'M') continue;
        // An index key is the field followed by the record number in four bytes, which keeps the
        // entries of two customers with the same name apart. The lengths come to 6 + 4 = 10 for
        // the code, 14 for the name and 8 for the region.
        const int16_t key_length = static_cast<int16_t>(index.layouts[0].fields[0].length + 4);
        const IndexFileShape shape{index.record_length, key_length, MAX_KEYS, 8, 4 * capacity};
        ASSERT_EQ(create_index_file(fx.data_path(index.number).c_str(), shape), 0);
    }
}

CustomerFiles open_customer_files() {
    CustomerFiles files;
    // Each entry points at the member that receives the handle, so the structure must outlive the
    // call; it is copied out only afterwards. The list is passed without a count, and the zero
    // entry closes it.
    OpenRequest list[] = {{CUSTOMERS, 0, 0, &files.data},
                          {BY_CODE, 0, 0, &files.by_code},
                          {BY_NAME, 0, 0, &files.by_name},
                          {BY_REGION, 0, 0, &files.by_region},
                          {0, 0, 0, nullptr}};
    EXPECT_EQ(open_files("KVAR", "01", list), 0);
    return files;
}

// Fills the record buffer of the open file and leaves the disk alone; a record operation has to
// follow before anything is stored. Whatever the buffer held for these four fields is replaced.
void set_customer(int16_t data, const char* code, const char* name, const char* region) {
    const int32_t balance = 100;
    EXPECT_EQ(put_field(RECORD_DATA, F_CODE, code, data), 0);
    EXPECT_EQ(put_field(RECORD_DATA, F_NAME, name, data), 0);
    EXPECT_EQ(put_field(RECORD_DATA, F_BALANCE, &balance, data), 0);
    EXPECT_EQ(put_field(RECORD_DATA, F_REGION, region, data), 0);
}

// On success *record is the slot taken. On failure it depends on how far the add came: it can
// still name the slot that was given back, or hold the negative result code when the search found
// no slot.
int16_t add_customer(int16_t data, const char* code, const char* name, const char* region,
                     int32_t* record) {
    set_customer(data, code, name, region);
    *record = 0;
    return record_op(RECORD_DATA, record, data, OP_ADD);
}

std::string customer_name(int16_t data) {
    // Six bytes longer than the field and zeroed, so the text is terminated after its ten
    // characters. The padding blanks stay in the result, and callers compare with "OTHER     ".
    char text[16] = {};
    EXPECT_EQ(get_field(RECORD_DATA, F_NAME, text, data), 0);
    return text;
}

// Gives the record number, or the negative result code when no entry fits. Only the bytes of the
// prefix are compared, so "C1" would also fit a customer "C10"; tests need codes and names that do
// not begin one another.
int32_t find_record(int16_t index, const std::string& prefix) {
    uint8_t key[INDEX_KEY_MAX] = {};
    std::memcpy(key, prefix.data(), prefix.size());
    return find_key(key, static_cast<int16_t>(prefix.size()), KEY_PREFIX, index);
}

FileHeader header_on_disk(int16_t data) {
    FileHeader header;
    EXPECT_EQ(read_file_header(&header, data), 0);
    return header;
}

// Whether a lock through another open of the file is refused (the holder may be this process).
bool locked_elsewhere(const std::string& path, int32_t record) {
    // svc_open takes a writable buffer, hence the copy of the path.
    std::string name = path;
    int16_t other = -1;
    EXPECT_EQ(svc_open(name.data(), OPEN_SHARED, &other), 0);
    const int16_t rc = svc_lock(record, CUSTOMER_RECORD_BYTES, other);
    // A lock that was granted is the probe's own and must go again, or the check would itself
    // disturb the operations that follow.
    if (rc == RC_OK) svc_unlock(record, CUSTOMER_RECORD_BYTES, other);
    svc_close(other);
    return rc != RC_OK;
}

// An empty result means that the data file and its indexes agree. Only the data handle is passed
// on, yet the findings cover the indexes too.
Findings check_customer_files(const CustomerFiles& files) {
    Findings findings;
    check_files(files.data, findings);
    return findings;
}

// --- tests -----------------------------------------------------------------------------------------

namespace {

// Every test gets its own object and so its own installation with room for ten records; nothing
// carries over from one test to the next.
class RecordOps : public ::testing::Test {
protected:
    void SetUp() override {
        install_customer_files(fx, 10);
        files = open_customer_files();
    }

    int32_t add(const char* code, const char* name, const char* region) {
        int32_t record = 0;
        EXPECT_EQ(add_customer(files.data, code, name, region, &record), 0) << code;
        return record;
    }
    // The operation works on the address of this function's own copy, so a record number it stores
    // is lost. Tests that look at the number afterwards call record_op themselves.
    int16_t op(char letter, int32_t record, int16_t record_type = RECORD_DATA) {
        return record_op(record_type, &record, files.data, letter);
    }
    std::string data_file() const { return file_text(customer_file_path(fx)); }
    // Goes to the file directly and not through the record operations, so no index or header field
    // follows the change. The header numbers are stored with the high byte first.
    void patch_be32(long offset, int32_t value) {
        uint8_t b[4];
        store_be32(b, static_cast<uint32_t>(value));
        DataFixture::patch(customer_file_path(fx), offset, {b[0], b[1], b[2], b[3]});
    }
    // The next free slot is at byte 0 and the live count at byte 4. Capacity and highest used
    // record keep their values.
    void patch_header(int32_t next_free, int32_t live_count) {
        patch_be32(0, next_free);
        patch_be32(4, live_count);
    }
    // Marks a slot in use, or free again, behind the header's back.
    void set_slot(int32_t record, bool in_use) {
        // Only the first byte of the slot is changed: for record 9 that is byte 360. The rest of
        // the record stays as it was.
        DataFixture::patch(customer_file_path(fx), record * CUSTOMER_RECORD_BYTES,
                           {static_cast<uint8_t>(in_use ? 'X' : 0xFF)});
    }
    // Only a result of 0 counts as free.
    bool slot_free(int32_t record) { return record_in_use(record, files.data) == 0; }
    // The result of the look-up is dereferenced at once, so the field must be part of the data
    // layout.
    FieldDescriptor& field(uint16_t number) { return *find_field(RECORD_DATA, number, files.data); }
    // Counts from the start of the test, setup included; take the difference of two readings to
    // measure one operation.
    int writes() const { return fx.fake.calls(FakeOs::Call::write); }

    DataFixture fx;
    CustomerFiles files;
};

TEST_F(RecordOps, RecordNumbersThatNameNoRecordAreRefusedWithoutTouchingTheFile) {
    struct Case {
        char op;
        int16_t record_type;
        int32_t record;
    };
    // Record 0 is the header record: readable and writable as type 1, never deletable. A
    // negative number would mean "the current position" to the service.
    const Case cases[] = {{OP_GET, RECORD_DATA, 0},    {OP_GET_NOWAIT, RECORD_DATA, -1},
                          {OP_PUT, RECORD_DATA, 0},    {OP_PUT_ALL_KEYS, RECORD_DATA, -7},
                          {OP_DELETE, RECORD_DATA, 0}, {OP_DELETE, RECORD_HEADER, 0},
                          {OP_GET, RECORD_HEADER, -1}, {OP_PUT, RECORD_HEADER, -1}};
    add("C1", "SMITH", "EAST");
    const std::string before = data_file();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.op) + " type " + std::to_string(c.record_type) + " record " +
                     std::to_string(c.record));
        // The buffer gets a customer that is not in the file. A refused read that had fetched
        // something anyway would replace "OTHER", and a refused write that had gone through would
        // change the file.
        set_customer(files.data, "C9", "OTHER", "WEST");
        EXPECT_EQ(op(c.op, c.record, c.record_type), RC_BAD_RECNO);
        EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_BAD_RECNO));
        EXPECT_EQ(customer_name(files.data), "OTHER     ");
        EXPECT_EQ(data_file(), before);
    }
    // An unknown letter does nothing and succeeds, even with a record number that the real
    // operations refuse for this type.
    EXPECT_EQ(op('X', 0), RC_OK);
    EXPECT_FALSE(fx.any_message());
}

TEST_F(RecordOps, RecordZeroReadsAsTheHeaderRecord) {
    add("C1", "SMITH", "EAST");
    add("C2", "JONES", "WEST");
    ASSERT_EQ(op(OP_GET, 0, RECORD_HEADER), RC_OK);
    // Large enough for the whole raw header field; its numbers are decoded by hand at their
    // offsets.
    uint8_t header[16];
    ASSERT_EQ(get_field(RECORD_HEADER, F_FILE_HEADER, header, files.data), 0);
    EXPECT_EQ(load_be32(header + 4), 2u);   // live count
    EXPECT_EQ(load_be32(header + 8), 10u);  // capacity
}

TEST_F(RecordOps, AddTakesTheNextSlotCountsItAndInsertsPrimaryAndSecondaryKeys) {
    EXPECT_EQ(add("C1", "SMITH", "EAST"), 1);
    EXPECT_EQ(add("C2", "JONES", "EAST"), 2);
    const FileHeader header = header_on_disk(files.data);
    EXPECT_EQ(header.next_free, 3);
    EXPECT_EQ(header.live_count, 2);
    EXPECT_EQ(header.highest_used, 2);
    EXPECT_EQ(find_record(files.by_code, "C2"), 2);
    EXPECT_EQ(find_record(files.by_name, "SMITH"), 1);
    // An index of another kind than "P" and "S" gets keys only from rewrites.
    EXPECT_EQ(find_record(files.by_region, "EAST"), -RC_KEY_NOT_FOUND);
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 0));
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 2));
    // The saved copy now holds the key of the customer added last, padded to the field length. A
    // later rewrite takes the old key from it, without a read in between.
    EXPECT_EQ(std::memcmp(field(F_NAME).saved_key, "JONES     ", 10), 0);
    EXPECT_EQ(check_customer_files(files), Findings{});
}

TEST_F(RecordOps, AddOnAFileAtItsCapacityRefusesWithoutASlotSearch) {
    // The count says ten of ten although every slot is empty. A search would find slot 1 at once,
    // so the refusal can only come from the count.
    patch_header(1, 10);
    const std::string before = data_file();
    set_customer(files.data, "C1", "SMITH", "EAST");
    int32_t record = 77;
    EXPECT_EQ(record_op(RECORD_DATA, &record, files.data, OP_ADD), RC_FILE_FULL);
    EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_FILE_FULL));
    // Refused before a slot was looked for, so the caller's number is untouched. A search that
    // finds nothing stores the negative code instead.
    EXPECT_EQ(record, 77);
    EXPECT_EQ(data_file(), before);
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 0));
}

TEST_F(RecordOps, AddSearchesFromTheHintAndWrapsRoundToSlotOne) {
    struct Case {
        int32_t hint;
        std::vector<int32_t> in_use;
        int32_t slot;
    };
    // A hint of 99 lies beyond the capacity of 10, and 0 and -5 below the first slot; all three
    // start at slot 1, which with slot 1 taken gives 2. From 9, with 9 and 10 taken, the search
    // wraps to 1. From 4, with 4 and 5 taken, it stops at 6.
    const Case cases[] = {{99, {}, 1}, {9, {9, 10}, 1}, {4, {4, 5}, 6}, {0, {}, 1}, {-5, {1}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("hint " + std::to_string(c.hint));
        for (int32_t r : c.in_use) set_slot(r, true);
        // The live count is set to the number of slots marked, so that the header agrees with the
        // slots before the add.
        patch_header(c.hint, static_cast<int32_t>(c.in_use.size()));
        int32_t record = 0;
        set_customer(files.data, "C1", "SMITH", "EAST");
        ASSERT_EQ(record_op(RECORD_DATA, &record, files.data, OP_ADD), RC_OK);
        EXPECT_EQ(record, c.slot);
        EXPECT_EQ(header_on_disk(files.data).next_free, c.slot + 1);
        // Takes the keys of C1 out again as well, so the next case can add the same customer to
        // empty indexes.
        ASSERT_EQ(op(OP_DELETE, record), RC_OK);
        for (int32_t r : c.in_use) set_slot(r, false);
    }
}

TEST_F(RecordOps, AddWithoutAFreeSlotBelowTheCapacityGives31AndLeavesNothingLocked) {
    // The header still counts no live record, so the check against the capacity lets the add
    // through and the search has to visit all ten slots.
    for (int32_t r = 1; r <= 10; ++r) set_slot(r, true);
    const std::string before = data_file();
    int32_t record = 0;
    set_customer(files.data, "C1", "SMITH", "EAST");
    EXPECT_EQ(record_op(RECORD_DATA, &record, files.data, OP_ADD), RC_FILE_FULL);
    EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_FILE_FULL));
    EXPECT_EQ(record, -RC_FILE_FULL);
    EXPECT_EQ(data_file(), before);
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 0));
}

TEST_F(RecordOps, DeleteOfAFreeSlotChangesNothing) {
    add("C1", "SMITH", "EAST");
    const std::string before = data_file();
    // Slot 5 is within the capacity but was never used. Deleting it counts as done: no error, no
    // message, and the live count does not drop.
    EXPECT_EQ(op(OP_DELETE, 5), RC_OK);
    EXPECT_EQ(data_file(), before);
    EXPECT_FALSE(fx.any_message());
}

TEST_F(RecordOps, DeleteOfTheHighestRecordLowersHighestUsedPastFreeSlots) {
    // The code serves as the name too, so one text looks up a customer in both indexes.
    for (const char* code : {"C1", "C2", "C3", "C4"}) add(code, code, "EAST");
    ASSERT_EQ(op(OP_DELETE, 2), RC_OK);
    ASSERT_EQ(op(OP_DELETE, 3), RC_OK);
    // Freeing records below the highest one leaves this number alone, since record 4 is still in
    // use.
    EXPECT_EQ(header_on_disk(files.data).highest_used, 4);
    ASSERT_EQ(lock_record(4, files.data), RC_OK);  // taken when the record was selected
    ASSERT_EQ(op(OP_DELETE, 4), RC_OK);
    const FileHeader header = header_on_disk(files.data);
    // From 4 the number steps down over the free slots 3 and 2 to record 1, the last one in use.
    // Lowering it by one would leave it on a free slot.
    EXPECT_EQ(header.highest_used, 1);
    EXPECT_EQ(header.live_count, 1);
    EXPECT_EQ(header.next_free, 2);
    EXPECT_TRUE(slot_free(4));
    // The delete gives up the lock that was taken before it was called.
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 4));
    EXPECT_EQ(find_record(files.by_code, "C4"), -RC_KEY_NOT_FOUND);
    EXPECT_EQ(find_record(files.by_name, "C4"), -RC_KEY_NOT_FOUND);
    EXPECT_EQ(find_record(files.by_code, "C1"), 1);
    EXPECT_EQ(check_customer_files(files), Findings{});
}

// A console stopped after freeing a slot but before deleting its keys, or after rewriting a
// record but before replacing its keys, leaves entries whose record does not hold them. A
// look-up passes over such an entry, reports the index, and never gives the wrong record.
TEST_F(RecordOps, ALookUpPassesOverEntriesWhoseRecordDoesNotHoldTheKey) {
    add("C1", "SMITH", "EAST");
    add("C3", "BROWN", "EAST");
    // C1's slot freed, and counted so, behind its keys' back.
    DataFixture::patch(customer_file_path(fx), CUSTOMER_RECORD_BYTES, std::vector<uint8_t>(6, 0xFF));
    // One live record is left, C3 in slot 2, and the next add is sent to slot 1.
    patch_header(1, 1);
    // The code index now leads from both C1 and C2 to record 1, and the name index from both SMITH
    // and JONES. Only the entries of C2 and JONES match what the record holds.
    EXPECT_EQ(add("C2", "JONES", "WEST"), 1);  // and taken again for another customer
    // Record 2 starts at byte 80 and its name six bytes later. The new name is as long as BROWN,
    // so the padding after it stays right.
    DataFixture::patch(customer_file_path(fx), 2 * CUSTOMER_RECORD_BYTES + 6,
                       {'B', 'L', 'A', 'C', 'K'});  // C3 renamed behind its name key's back
    // The two missing results show that an entry passed over is not replaced by a wrong one:
    // before C2 there is just the stale C1, and BROWN has no other entry.
    const struct {
        int16_t index;
        const char* key;
        int16_t mode;
        int32_t record;
    } cases[] = {
        {files.by_code, "C1", KEY_PREFIX, -RC_KEY_NOT_FOUND},
        {files.by_code, "C2", KEY_PREFIX, 1},
        {files.by_code, "C", KEY_PREFIX, 1},          // C1's entry passed over, C2's found
        {files.by_code, "C0", KEY_NEXT, 1},
        {files.by_code, "C2", KEY_PREVIOUS, -RC_KEY_NOT_FOUND},
        {files.by_name, "BROWN", KEY_PREFIX, -RC_KEY_NOT_FOUND},
        {files.by_name, "A", KEY_NEXT, 1},            // JONES: BROWN's and SMITH's passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
        uint8_t key[INDEX_KEY_MAX] = {};
        std::memcpy(key, c.key, std::strlen(c.key));
        EXPECT_EQ(find_key(key, static_cast<int16_t>(std::strlen(c.key)), c.mode, c.index),
                  c.record);
    }
    EXPECT_TRUE(fx.message_shown(PLACE_BTREE_INSERT, RC_INDEX_DAMAGED));
    uint8_t key[INDEX_KEY_MAX] = {'C', '2'};
    // The look-up leads straight to the valid entry and passes over none, so it must not report
    // the index again.
    EXPECT_EQ(find_key(key, 2, KEY_PREFIX, files.by_code), 1);
    EXPECT_FALSE(fx.any_message()) << "an entry its record holds is no fault";
}

TEST_F(RecordOps, RewriteOfANonKeyFieldWritesOnlyTheRecord) {
    const int32_t record = add("C1", "SMITH", "EAST");
    ASSERT_EQ(op(OP_GET, record), RC_OK);
    const int32_t balance = 250;
    ASSERT_EQ(put_field(RECORD_DATA, F_BALANCE, &balance, files.data), 0);
    // Storing an equal value in a key field must not mark the key as changed; otherwise the
    // rewrite would also write to the name index and the count below would be higher.
    ASSERT_EQ(put_field(RECORD_DATA, F_NAME, "SMITH", files.data), 0);  // the same value
    // Read after the fields are set, so that the difference covers the rewrite alone.
    const int before = writes();
    ASSERT_EQ(op(OP_PUT, record), RC_OK);
    EXPECT_EQ(writes() - before, 1);
    // Fetches the record again, so that the balance compared comes from the file and not from the
    // buffer filled above.
    ASSERT_EQ(op(OP_GET, record), RC_OK);
    int32_t stored = 0;
    ASSERT_EQ(get_field(RECORD_DATA, F_BALANCE, &stored, files.data), 0);
    EXPECT_EQ(stored, 250);
}

TEST_F(RecordOps, RewriteAfterASecondaryKeyChangeReplacesTheOldKeyWithTheNew) {
    // A neighbour in the name index, to show that replacing SMITH leaves other entries in place.
    add("C0", "ADAMS", "EAST");
    const int32_t record = add("C1", "SMITH", "EAST");
    ASSERT_EQ(op(OP_GET, record), RC_OK);
    ASSERT_EQ(put_field(RECORD_DATA, F_NAME, "JONES", files.data), 0);
    // Setting a different value marks the key as changed; the rewrite acts on this mark and resets
    // it to 'N'.
    ASSERT_EQ(field(F_NAME).key_state, 'Y');
    ASSERT_EQ(op(OP_PUT, record), RC_OK);
    EXPECT_EQ(find_record(files.by_name, "SMITH"), -RC_KEY_NOT_FOUND);
    EXPECT_EQ(find_record(files.by_name, "JONES"), record);
    EXPECT_EQ(find_record(files.by_name, "ADAMS"), 1);
    EXPECT_EQ(field(F_NAME).key_state, 'N');
    // The saved copy has to follow the rewrite, or the next change of the name would look for
    // SMITH as the old key and leave JONES behind.
    EXPECT_EQ(std::memcmp(field(F_NAME).saved_key, "JONES     ", 10), 0);
    EXPECT_EQ(check_customer_files(files), Findings{});
}

TEST_F(RecordOps, RewritesKeepAnIndexOfAnotherKindOnceItsKeyFieldChanges) {
    const int32_t record = add("C1", "SMITH", "EAST");
    ASSERT_EQ(put_field(RECORD_DATA, F_REGION, "WEST", files.data), 0);
    // The old key was never in this index: that is no failure.
    ASSERT_EQ(op(OP_PUT, record), RC_OK);
    EXPECT_FALSE(fx.any_message());
    EXPECT_EQ(find_record(files.by_region, "WEST"), record);
    // This time the old key is in the index, put there by the first rewrite, and has to be taken
    // out.
    ASSERT_EQ(put_field(RECORD_DATA, F_REGION, "NORT", files.data), 0);
    ASSERT_EQ(op(OP_PUT, record), RC_OK);
    EXPECT_EQ(find_record(files.by_region, "WEST"), -RC_KEY_NOT_FOUND);
    EXPECT_EQ(find_record(files.by_region, "NORT"), record);
}

TEST_F(RecordOps, PutAllKeysInsertsTheKeyIntoEveryOpenIndex) {
    const int32_t first = add("C1", "SMITH", "EAST");
    const int32_t second = add("C2", "JONES", "WEST");
    // After the second add the buffer holds C2. The first record has to be read back, or its slot
    // would be rewritten with the other customer's data.
    ASSERT_EQ(op(OP_GET, first), RC_OK);
    ASSERT_EQ(op(OP_PUT_ALL_KEYS, first), RC_OK);
    EXPECT_EQ(find_record(files.by_region, "EAST"), first);
    // Only the record named gets its keys inserted; C2 waits for its own call.
    EXPECT_EQ(find_record(files.by_region, "WEST"), -RC_KEY_NOT_FOUND);
    ASSERT_EQ(op(OP_GET, second), RC_OK);
    ASSERT_EQ(op(OP_PUT_ALL_KEYS, second), RC_OK);
    EXPECT_EQ(find_record(files.by_region, "WEST"), second);
}

TEST_F(RecordOps, ARecordTypeWithoutLayoutIsRefused) {
    add("C1", "SMITH", "EAST");
    const std::string before = data_file();
    // The layouts installed are those of the header and the data record, so type 3 has none.
    const int16_t missing = 3;
    EXPECT_EQ(op(OP_GET, 1, missing), RC_NO_LAYOUT);
    EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_NO_LAYOUT));
    EXPECT_EQ(op(OP_PUT, 1, missing), RC_NO_LAYOUT);
    EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_NO_LAYOUT));
    // An add reports the missing layout under another code than a read or a write does.
    EXPECT_EQ(op(OP_ADD, 0, missing), RC_NO_FIELD);
    EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_NO_FIELD));
    EXPECT_EQ(data_file(), before);
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 0));
    // Slot 2 is the one the add would have taken.
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 2));
}

TEST_F(RecordOps, AnAddWhoseIndexIsNotOpenIsTakenBack) {
    add("C1", "SMITH", "EAST");
    const FileHeader before = header_on_disk(files.data);
    // Both steps are needed: the file is closed, and its control entry is cleared so that the
    // operation no longer finds the index open.
    svc_close(files.by_name);
    clear_file_control(files.by_name);
    int32_t record = 0;
    EXPECT_EQ(add_customer(files.data, "C2", "JONES", "EAST", &record), RC_BAD_HANDLE);
    EXPECT_TRUE(fx.message_shown(PLACE_RECORD_OP, RC_BAD_HANDLE));
    // The number of the slot tried stays with the caller although the add failed; the result code
    // tells whether it may be used.
    EXPECT_EQ(record, 2);
    EXPECT_TRUE(slot_free(2));
    const FileHeader after = header_on_disk(files.data);
    EXPECT_EQ(after.live_count, before.live_count);
    EXPECT_EQ(after.next_free, before.next_free);
    EXPECT_EQ(after.highest_used, before.highest_used);
    // The code index was open all the time, so this shows that no key of the failed add remains in
    // it.
    EXPECT_EQ(find_record(files.by_code, "C2"), -RC_KEY_NOT_FOUND);
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 0));
    EXPECT_FALSE(locked_elsewhere(customer_file_path(fx), 2));
}

TEST_F(RecordOps, BuildKeyTakesTheSavedCopiesOfSecondaryFieldsForTheOldKey) {
    const int32_t record = add("C1", "SMITH", "EAST");
    // Neither change is written to the file, so current and saved values differ: JONES against
    // SMITH for the name.
    ASSERT_EQ(put_field(RECORD_DATA, F_NAME, "JONES", files.data), 0);
    ASSERT_EQ(put_field(RECORD_DATA, F_CODE, "C7", files.data), 0);
    struct Case {
        int32_t record;
        int16_t index;
        std::string fields;
    };
    // A primary key field never changes on a rewrite: its current bytes serve both keys.
    const Case cases[] = {{record, files.by_name, "JONES     "},
                          {-record, files.by_name, "SMITH     "},
                          {-record, files.by_code, "C7    "},
                          {-70000, files.by_region, "EAST"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields + " " + std::to_string(c.record));
        uint8_t key[INDEX_KEY_MAX] = {};
        int16_t length = 0;
        ASSERT_EQ(build_key(key, c.record, files.data, c.index, &length), RC_OK);
        ASSERT_EQ(length, static_cast<int16_t>(c.fields.size() + 4));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key), c.fields.size()), c.fields);
        // The number in the key is positive in both cases; the sign only selects the field values
        // and is not stored.
        EXPECT_EQ(load_be32(key + c.fields.size()), static_cast<uint32_t>(c.record < 0 ? -c.record : c.record));
    }
}

TEST_F(RecordOps, BuildKeyOfAFieldMissingFromTheDataLayoutGives35) {
    add("C1", "SMITH", "EAST");
    FieldDescriptor& key_field = file_control(files.by_region).dictionary[0];
    // Changed in the dictionary of the open index, so that its key field has no counterpart in the
    // customer layout. This is the live entry and not a copy, which is why the number is put back
    // at the end.
    key_field.field_number = 99;
    uint8_t key[INDEX_KEY_MAX] = {};
    int16_t length = 0;
    EXPECT_EQ(build_key(key, 1, files.data, files.by_region, &length), RC_NO_FIELD);
    EXPECT_TRUE(fx.message_shown(PLACE_BUILD_KEY, RC_NO_FIELD));
    key_field.field_number = F_REGION;
}

}  // namespace
}  // namespace kv::test
