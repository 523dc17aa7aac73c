/*
 * Exercises the registry from opening files through field look-up to closing, against small
 * registries built for each test. FileLayout descriptions go through DataFixture::install to
 * become a registry, and open_files turns the requested entries into FileControl records with a
 * dictionary and, for data files, a record buffer. The look-up tests then compare pointers into
 * that dictionary and buffer, so the file has to stay open while they run. Failure tests alter the
 * registry or a file between install and open_files. The sign of a requested file number matters
 * there: a negative one can bring a failure back as a result instead of abandoning the program.
 */
#include "records/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "system/memory.h"
#include "base/stored_numbers.h"
#include "files/data_file.h"
#include "files/registry_file.h"
#include "system/file_control.h"
#include "tests/support/data_fixture.h"

namespace kv {
namespace {

using test::DataFixture;

// A customer-like data file: a header record layout and a data record with a primary and a
// secondary key field.
FileLayout customer_file() {
    FileLayout file;
    file.number = 3;
    file.record_length = 64;
    // File 4 carries the primary key and file 5 the secondary one; the letters match the key
    // letters of fields 1 and 2 below.
    file.index_slots = {{4, 'P'}, {5, 'S'}};
    // Each entry is field number, type letter, length and, for a key, its letter. Header fields
    // take 4 * 4 + 8 = 24 bytes and data fields 6 + 20 + 4 + 2 = 32, so both layouts fit the
    // 64-byte record. The damage tests below depend on these sums.
    file.layouts = {
        {1, {{100, 'L', 4}, {101, 'L', 4}, {102, 'L', 4}, {103, 'L', 4}, {104, 'T', 8}}},
        {2, {{1, 'T', 6, 'P'}, {2, 'T', 20, 'S'}, {3, 'F', 4}, {4, 'I', 2}}},
    };
    return file;
}

// The layout has a single 6-byte field, the same type and length as the customer file's primary
// key, and leaves the field's key letter unset.
FileLayout index_file(uint8_t number) {
    FileLayout file;
    file.number = number;
    file.record_length = 512;
    file.kind = 'I';
    file.layouts = {{1, {{1, 'T', 6}}}};
    return file;
}

// A data file whose data record has `count` one-byte fields numbered 1.. (so the registry
// continues its field list over several field records).
FileLayout wide_file(int count) {
    // With one-byte fields, data field n lies at offset n - 1, which lets the tests compute every
    // location from the field number. The 100-byte record leaves room for the largest count used
    // here, 70.
    FileLayout file;
    file.number = 7;
    file.record_length = 100;
    RecordLayout layout{2, {}};
    // The cast is required: a braced initializer does not accept narrowing a non-constant int to
    // the 16-bit field number.
    for (int i = 1; i <= count; ++i) layout.fields.push_back({static_cast<uint16_t>(i), 'X', 1});
    // The header layout holds just field 50. Sorted by record type it becomes dictionary entry 0,
    // so data field n is found at index n.
    file.layouts = {{1, {{50, 'L', 4}}}, layout};
    return file;
}

// The registry's byte offset of record `record`, plus `offset`.
long registry_offset(int record, int offset) { return record * REGISTRY_RECORD_BYTES + offset; }

// Copies the entries up to the one whose record type is 0xFF, which is left out. A null dictionary
// gives an empty list. The copied descriptors still point into the open file's buffers, so compare
// them before closing the file.
std::vector<FieldDescriptor> dictionary_of(int16_t handle) {
    std::vector<FieldDescriptor> fields;
    for (const FieldDescriptor* f = file_control(handle).dictionary; f && f->record_type != 0xFF; ++f)
        fields.push_back(*f);
    return fields;
}

// Handles start at -7, a value that is neither a valid handle nor the -1 stored for a failed open,
// so a variable that open_files never wrote can be told apart from both.
struct Registry : ::testing::Test {
    DataFixture fx;
    int16_t handles[4] = {-7, -7, -7, -7};

    // Creates the files behind index entries 4 and 5 with 512-byte records and no slots. It runs
    // after install and before open_files in the tests that list an index file.
    void create_index_files() {
        ASSERT_EQ(create_data_file(fx.data_path(4).c_str(), 512, 0), 0);
        ASSERT_EQ(create_data_file(fx.data_path(5).c_str(), 512, 0), 0);
    }
};

TEST_F(Registry, OpensTheFilesOfAnAscendingListAndDescribesThem) {
    // Described out of order: the registry is written sorted by file number and record type.
    FileLayout customer = customer_file();
    std::swap(customer.layouts[0], customer.layouts[1]);
    // The files are also given out of number order, 5, 3, 4, while the request list below must
    // ascend.
    fx.install({index_file(5), customer, index_file(4)});
    create_index_files();
    // A request with file number 0 ends the list. The last member points to the variable that
    // receives the handle.
    OpenRequest list[] = {{3, 0, 0, &handles[0]}, {4, 0, 0, &handles[1]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    EXPECT_FALSE(fx.any_message());
    ASSERT_GE(handles[0], 0);
    ASSERT_GE(handles[1], 0);
    EXPECT_NE(handles[0], handles[1]);

    const FileControl& data = file_control(handles[0]);
    EXPECT_EQ(data.record_length, 64);
    EXPECT_EQ(data.file_number, 3);
    // The customer layout sets no kind of its own, so this is the kind a plain data file gets.
    EXPECT_EQ(data.kind, 'M');
    EXPECT_STREQ(data.app_code, "KVAR");
    EXPECT_STREQ(data.company_code, "01");
    // Seven pairs of file number and key letter; the pairs after the two described ones are zero.
    const uint8_t slots[14] = {4, 'P', 5, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(data.index_slots, slots, sizeof slots));

    // Both record types start at the buffer's beginning; key fields get saved copies one after
    // another in the key-save area behind the record.
    const uint8_t* buffer = data.record_buffer;
    // The record is 64 bytes long, so the saved keys start at offset 64 of the same buffer.
    const uint8_t* key_save = buffer + 64;
    struct Expected {
        uint16_t number;
        uint8_t record_type, type, length, key_state;
        const uint8_t* location;
        const uint8_t* saved_key;
    };
    // Locations are running sums of the lengths, starting again at 0 for record type 2: field 3 is
    // at 6 + 20 = 26 and field 4 at 26 + 4 = 30. The secondary key, described with 'S', appears
    // with state 'N', and fields without a key role have 'X'. Saved copies follow the same rule
    // among the keys alone, so field 2 is saved 6 bytes in.
    const Expected expected[] = {
        {100, 1, 'L', 4, 'X', buffer + 0, nullptr},  {101, 1, 'L', 4, 'X', buffer + 4, nullptr},
        {102, 1, 'L', 4, 'X', buffer + 8, nullptr},  {103, 1, 'L', 4, 'X', buffer + 12, nullptr},
        {104, 1, 'T', 8, 'X', buffer + 16, nullptr}, {1, 2, 'T', 6, 'P', buffer + 0, key_save},
        {2, 2, 'T', 20, 'N', buffer + 6, key_save + 6}, {3, 2, 'F', 4, 'X', buffer + 26, nullptr},
        {4, 2, 'I', 2, 'X', buffer + 30, nullptr},
    };
    const std::vector<FieldDescriptor> fields = dictionary_of(handles[0]);
    // A fatal check, because the loop below indexes expected with the position in fields.
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].field_number, expected[i].number);
        EXPECT_EQ(fields[i].record_type, expected[i].record_type);
        EXPECT_EQ(fields[i].type_letter, expected[i].type);
        EXPECT_EQ(fields[i].length, expected[i].length);
        EXPECT_EQ(fields[i].key_state, expected[i].key_state);
        EXPECT_EQ(fields[i].location, expected[i].location);
        EXPECT_EQ(fields[i].saved_key, expected[i].saved_key);
    }
    // The end entry sits directly behind the last field. dictionary_of stops on its record type
    // alone, so the other members are checked here.
    const FieldDescriptor& end = file_control(handles[0]).dictionary[fields.size()];
    EXPECT_EQ(end.field_number, 0xFFFF);
    EXPECT_EQ(end.record_type, 0xFF);
    EXPECT_EQ(end.type_letter, 0xFF);
    EXPECT_EQ(end.length, 0xFF);

    // An index file gets its key fields listed but no record buffer.
    const FileControl& index = file_control(handles[1]);
    EXPECT_EQ(index.kind, 'I');
    EXPECT_EQ(index.record_buffer, nullptr);
    const std::vector<FieldDescriptor> key = dictionary_of(handles[1]);
    ASSERT_EQ(key.size(), 1u);
    EXPECT_EQ(key[0].field_number, 1);
    // A field location is an address in the record buffer, so without a buffer it has to be null.
    EXPECT_EQ(key[0].location, nullptr);
}

// The dictionary holds pointers into the record buffer: it is aligned for them whatever the
// arena held before it (its blocks are only 2-byte aligned).
TEST_F(Registry, TheDictionaryIsAlignedForItsPointersWhateverCameBefore) {
    fx.install({customer_file()});
    // Rounded up to even these sizes are 2, 8, 14 and 20, which leave 2, 0, 6 and 4 modulo 8. The
    // dictionary would therefore start at a different misalignment in each round if open_files did
    // not correct it.
    for (uint16_t before : {1, 7, 13, 19}) {
        SCOPED_TRACE(before);
        void* taken = mem_alloc(before);
        OpenRequest list[] = {{3, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
        ASSERT_EQ(open_files("KVAR", "01", list), 0);
        const auto address = reinterpret_cast<uintptr_t>(file_control(handles[0]).dictionary);
        EXPECT_EQ(address % alignof(FieldDescriptor), 0u);
        // Closing in each round makes the next open_files place a new dictionary behind a block of
        // another size.
        close_files(list);
        mem_free(taken);
    }
}

TEST_F(Registry, ANewDataFileHasItsHeaderAndEverySlotFree) {
    // Record length 20 and 3 slots give (1 + 3) * 20 = 80 bytes, because record 0 holds the
    // header.
    ASSERT_EQ(create_data_file(fx.data_path(3).c_str(), 20, 3), 0);
    std::FILE* file = std::fopen(fx.data_path(3).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The array is larger than the expected 80 bytes so that a file that came out too long would
    // show in the size.
    uint8_t bytes[100];
    const size_t size = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    ASSERT_EQ(size, 80u);  // record 0 and slots 1 to 3
    std::vector<uint8_t> expected(80, 0);
    // Header numbers take four bytes with the high byte first, so a small value appears in the
    // last byte: the next-free hint in bytes 0 to 3, the capacity in bytes 8 to 11.
    expected[3] = 1;   // next-free hint
    expected[11] = 3;  // capacity; live count and highest used 0
    // A free slot begins with six 0xFF bytes and the rest stays zero. Slot 1 starts at byte 20,
    // slot 3 at byte 60.
    for (int slot = 1; slot <= 3; ++slot) std::fill_n(&expected[slot * 20], 6, 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);
}

TEST_F(Registry, AnEmptyListOpensNothing) {
    // Counted beforehand, so that only opens made by open_files itself can change the comparison.
    const int opens = fx.fake.calls(FakeOs::Call::open);
    OpenRequest list[] = {{0, 0, 0, nullptr}};
    EXPECT_EQ(open_files("KVAR", "01", list), 0);
    EXPECT_EQ(fx.fake.calls(FakeOs::Call::open), opens);
}

TEST_F(Registry, HeaderOnlyFlagGivesNoKeyRoles) {
    FileLayout file = customer_file();
    file.key_save_length = 0xFFFF;  // more than any buffer: ignored for a header-only open
    fx.install({file});
    OpenRequest list[] = {{3, OPEN_HEADER_ONLY, 0, &handles[0]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    EXPECT_EQ(file_control(handles[0]).flag, OPEN_HEADER_ONLY);
    // Fields 1 and 2 would have states 'P' and 'N' and saved copies after a normal open; here they
    // look like any other field.
    for (const FieldDescriptor& field : dictionary_of(handles[0])) {
        EXPECT_EQ(field.key_state, 'X') << field.field_number;
        EXPECT_EQ(field.saved_key, nullptr) << field.field_number;
    }
}

// The data record's 25 fields take two field records: the second continues the first, unless
// its byte 2 says it begins the list again.
TEST(RegistryLayout, FieldRecordsContinueOrRestartTheLayout) {
    // Both cases use the same 25 fields and differ in one byte of the second field record. The
    // function pointer gives where field 24 must lie, since the buffer address is known only after
    // the open.
    struct Case {
        const char* name;
        uint8_t continues;
        const uint8_t* (*location_of_24)(const uint8_t* buffer);
    };
    // A continued list puts field 24 behind the first 23 bytes, at offset 23. A restarted one puts
    // it back at offset 0, on top of field 1, and field 25 follows at offset 1.
    const Case cases[] = {
        {"continues", 1, [](const uint8_t* b) { return b + 23; }},
        {"restarts", 0, [](const uint8_t* b) { return b + 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixture of its own gives each case an undamaged registry to patch.
        DataFixture fx2;
        fx2.install({wide_file(25)});
        // Records: 1 file record, 2 the header layout, 3 and 4 the data layout.
        DataFixture::patch(fx2.registry_path(), registry_offset(4, FR_CONTINUES), {c.continues});
        int16_t handle = -1;
        OpenRequest list[] = {{7, 0, 0, &handle}, {0, 0, 0, nullptr}};
        ASSERT_EQ(open_files("KVAR", "01", list), 0);
        const uint8_t* buffer = file_control(handle).record_buffer;
        EXPECT_EQ(find_field(1, 50, handle)->location, buffer);
        EXPECT_EQ(find_field(2, 1, handle)->location, buffer);
        // Field 23 is the last one in the first field record, so it keeps its place in both cases.
        EXPECT_EQ(find_field(2, 23, handle)->location, buffer + 22);
        EXPECT_EQ(find_field(2, 24, handle)->location, c.location_of_24(buffer));
        EXPECT_EQ(find_field(2, 25, handle)->location, c.location_of_24(buffer) + 1);
    }
}

TEST_F(Registry, AnEntryCountAbove23CountsAs23) {
    fx.install({wide_file(25)});
    // Record 3 is the first field record of the data layout. Its two-byte count is raised to 30,
    // more than the 23 entries a field record holds.
    DataFixture::patch(fx.registry_path(), registry_offset(3, FR_ENTRY_COUNT), {0, 30});
    OpenRequest list[] = {{7, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    const std::vector<FieldDescriptor> fields = dictionary_of(handles[0]);
    // One header field, 23 fields from record 3 and 2 from record 4 make 26. Taking the count
    // literally would give more.
    ASSERT_EQ(fields.size(), 26u);
    // Entry 0 is the header's field 50, so index and field number agree from 1 on.
    for (uint16_t i = 1; i <= 25; ++i) EXPECT_EQ(fields[i].field_number, i);
}

TEST_F(Registry, ADescendingListIsAbandonedAtItsSecondFile) {
    fx.install({customer_file(), index_file(4)});
    create_index_files();
    // Failing at this stage abandons the program even for a negative file number.
    for (int16_t sign : {1, -1}) {
        SCOPED_TRACE(sign);
        int16_t first = -7, second = -7;
        // The order is judged without the sign: -4, -3 ascends as plain numbers but is refused
        // just like 4, 3.
        OpenRequest list[] = {{static_cast<int16_t>(4 * sign), 0, 0, &first},
                              {static_cast<int16_t>(3 * sign), 0, 0, &second},
                              {0, 0, 0, nullptr}};
        EXPECT_TRUE(DataFixture::abandons_program([&] { open_files("KVAR", "01", list); }));
        EXPECT_TRUE(fx.message_shown(PLACE_OPEN, MSG_UNREGISTERED));
        // The file that failed has its handle variable set to -1, replacing the -7.
        EXPECT_EQ(second, -1);
    }
}

TEST_F(Registry, AMissingRegistryAbandonsTheProgramUnlessTheNumberIsNegative) {
    // Nothing is installed in this test, so there is no registry to open.
    OpenRequest positive[] = {{3, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    EXPECT_TRUE(DataFixture::abandons_program([&] { open_files("KVAR", "01", positive); }));
    EXPECT_TRUE(fx.message_shown(PLACE_OPEN, 1));

    // With a negative number this early failure returns 1 and stays silent, unlike failures found
    // later, which show a message and return -1.
    OpenRequest negative[] = {{-3, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    EXPECT_EQ(open_files("KVAR", "01", negative), 1);
    EXPECT_FALSE(fx.any_message());
}

// Failures after the registry was found: a negative file number returns -1 after the message,
// and the files opened before stay open. Registry records: 1-3 file 3, 4-6 file 8.
TEST(RegistryFailure, ANegativeFileNumberReturnsAfterTheMessage) {
    // Each case damages something belonging to file 8 only, after install and before the open, so
    // file 3 ahead of it in the list stays intact.
    struct Case {
        const char* name;
        void (*damage)(DataFixture& fx);
        int16_t message;
    };
    // Each file takes three registry records, its file record and two layouts, so record 4 is the
    // file record of file 8. Path number 9 has no entry in the path table, and 0 is not a usable
    // number.
    const Case cases[] = {
        {"data file missing", [](DataFixture& f) { std::filesystem::remove(f.data_path(8)); }, 1},
        {"path number without entry",
         [](DataFixture& f) { DataFixture::patch(f.registry_path(), registry_offset(4, FR_PATH_NUMBER), {9}); },
         RC_BAD_REGISTRY_ENTRY},
        {"path number 0",
         [](DataFixture& f) { DataFixture::patch(f.registry_path(), registry_offset(4, FR_PATH_NUMBER), {0}); },
         RC_BAD_REGISTRY_ENTRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFixture fx2;
        FileLayout second = customer_file();
        second.number = 8;
        fx2.install({customer_file(), second});
        c.damage(fx2);
        int16_t first = -7, failed = -7;
        OpenRequest list[] = {{3, 0, 0, &first}, {-8, 0, 0, &failed}, {0, 0, 0, nullptr}};
        EXPECT_EQ(open_files("KVAR", "01", list), -1);
        EXPECT_TRUE(fx2.message_shown(PLACE_OPEN, c.message));
        EXPECT_EQ(failed, -1);
        // Whether file 3 is still open is checked only when the data file is missing; the two path
        // cases make no statement about it.
        if (c.message == 1) {
            ASSERT_GE(first, 0);
            EXPECT_EQ(file_control(first).file_number, 3);
        }
    }
}

// A registry whose numbers do not fit together is refused with a result code and its message.
TEST(RegistryFailure, ADamagedRegistryIsReportedNotTrusted) {
    // A case overwrites bytes at an offset within one registry record. An empty byte list cuts the
    // registry short instead, and the offset is then not used.
    struct Case {
        const char* name;
        int record;
        int offset;
        std::vector<uint8_t> bytes;
        int16_t message;
    };
    // Records: 1 file record, 2 the header layout, 3 the data layout.
    const std::vector<Case> cases = {
        {"field count below the entries", 1, FR_FIELD_COUNT, {0, 3}, RC_BAD_REGISTRY_ENTRY},
        {"fields past the record length", 1, FR_RECORD_LENGTH, {0, 30}, RC_BAD_REGISTRY_ENTRY},
        {"key fields past the key-save area", 1, FR_KEY_SAVE_LENGTH, {0, 10}, RC_BAD_REGISTRY_ENTRY},
        {"record length beyond any record", 1, FR_RECORD_LENGTH, {0x90, 0}, RC_BAD_REGISTRY_ENTRY},
        {"amount field shorter than its stored form", 3, FR_ENTRIES + 2 * FIELD_ENTRY_BYTES + 4, {2},
         RC_BAD_REGISTRY_ENTRY},
        {"field record cut short", 3, REGISTRY_RECORD_BYTES, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFixture fx2;
        fx2.install({customer_file()});
        // Leaves records 0 to 2 whole and 10 bytes of record 3, so the file record and header
        // layout can be read but the data layout cannot.
        if (c.bytes.empty()) {
            std::filesystem::resize_file(fx2.registry_path(), registry_offset(c.record, 10));
        } else {
            // Numbers are patched high byte first. A record length of 30 is less than the 32 bytes
            // of data fields, a key-save length of 10 less than the 6 + 20 bytes of keys, and a
            // field count of 3 less than the 9 entries present.
            DataFixture::patch(fx2.registry_path(), registry_offset(c.record, c.offset), c.bytes);
        }
        int16_t handle = -7;
        // The negative number makes open_files return, so the result and the handle can be checked
        // without the program being abandoned.
        OpenRequest list[] = {{-3, 0, 0, &handle}, {0, 0, 0, nullptr}};
        EXPECT_EQ(open_files("KVAR", "01", list), -1);
        EXPECT_TRUE(fx2.message_shown(PLACE_OPEN, c.message));
        EXPECT_EQ(handle, -1);
    }
}

TEST_F(Registry, ARegistryHeaderBeyondTheFileEndsInTheReadFailure) {
    fx.install({customer_file()});
    // The bytes 3 and 0xE8 make 3 * 256 + 232 = 1000, while the registry really ends at record 3.
    // File 5 is not registered, so the search goes on past the end and fails with read error 5
    // rather than finding nothing.
    DataFixture::patch(fx.registry_path(), 12, {0, 0, 3, 0xE8});  // highest used 1000
    OpenRequest list[] = {{5, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    EXPECT_TRUE(DataFixture::abandons_program([&] { open_files("KVAR", "01", list); }));
    EXPECT_TRUE(fx.message_shown(PLACE_OPEN, 5));
}

TEST_F(Registry, CloseFilesClearsTheEntriesAndKeepsTheHandleVariables) {
    fx.install({customer_file()});
    OpenRequest list[] = {{3, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    // Kept because the variable must still hold this number after closing, although the entry
    // behind it has been cleared.
    const int16_t handle = handles[0];
    const int closes = fx.fake.calls(FakeOs::Call::close);
    EXPECT_EQ(close_files(list), 0);
    EXPECT_EQ(handles[0], handle);
    EXPECT_EQ(fx.fake.calls(FakeOs::Call::close), closes + 1);
    const FileControl& cleared = file_control(handle);
    // A cleared entry has 255 as record length and file number, null pointers and empty codes,
    // which keeps it from passing for an open file.
    EXPECT_EQ(cleared.record_length, 255);
    EXPECT_EQ(cleared.file_number, 0xFF);
    EXPECT_EQ(cleared.dictionary, nullptr);
    EXPECT_EQ(cleared.record_buffer, nullptr);
    EXPECT_STREQ(cleared.app_code, "");
    // The same list opens again into fresh buffers.
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    EXPECT_NE(file_control(handles[0]).dictionary, nullptr);
}

TEST_F(Registry, FindFieldMatchesByTypeAndNumberWithWildcards) {
    fx.install({customer_file()});
    OpenRequest list[] = {{3, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    const int16_t h = handles[0];
    // Dictionary order is header fields 100 to 104 at 0 to 4, then data fields 1 to 4 at 5 to 8.
    const FieldDescriptor* first = file_control(h).dictionary;
    struct Case {
        int16_t record_type;
        uint16_t number;
        const FieldDescriptor* expected;
    };
    // A zero matches any record type or any number, and the first match wins: type 2 with number 0
    // gives entry 5. Field 3 exists only in type 2, so type 1 with number 3 finds nothing. The
    // last two searches use the end entry's own values, which must not be returned as a field.
    const Case cases[] = {
        {0, 0, first},        {2, 0, first + 5},    {0, 3, first + 7}, {2, 3, first + 7},
        {1, 3, nullptr},      {0, 999, nullptr},    {3, 0, nullptr},   {0xFF, 0, nullptr},
        {0, 0xFFFF, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_field(c.record_type, c.number, h), c.expected) << c.record_type << "/" << c.number;
    }
    EXPECT_EQ(find_field(0, 0, 17), nullptr);  // nothing open on that handle
}

// Look-ups by type and number are remembered by number modulo FIELD_HINTS: numbers that share a
// place, and one number in both record types, are each found however the look-ups alternate,
// and a wildcard still finds the first match in dictionary order.
TEST_F(Registry, RememberedFieldsSharingAPlaceAreEachFoundAndWildcardsKeepTheirOrder) {
    // Seventy fields need four field records, 3 * 23 + 1, and give numbers far enough apart to
    // share a remembered place.
    fx.install({wide_file(70)});
    OpenRequest list[] = {{7, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    const int16_t h = handles[0];
    const uint8_t* buffer = file_control(h).record_buffer;
    const FieldDescriptor* first = file_control(h).dictionary;
    struct Case {
        int16_t record_type;
        uint16_t number;
        const FieldDescriptor* expected;
    };
    // The header's field 50 comes first, then data fields 1 to 70.
    const Case cases[] = {
        {2, 1, first + 1},  {2, 1 + FIELD_HINTS, first + 1 + FIELD_HINTS}, {1, 50, first},
        {2, 50, first + 50}, {1, 1, nullptr},  {0, 50, first}, {2, 0, first + 1},
        {2, 70, first + 70}, {2, 71, nullptr},
    };
    // The second round starts with whatever the first one left remembered, so a wrong leftover
    // would show there.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            EXPECT_EQ(find_field(c.record_type, c.number, h), c.expected)
                << "round " << round << ": " << c.record_type << "/" << c.number;
        }
    }
    EXPECT_EQ(find_field(2, 66, h)->location, buffer + 65);
}

TEST_F(Registry, AFieldFoundInOneDictionaryIsNotFoundInTheNextOneOpenOnTheHandle) {
    fx.install({customer_file(), wide_file(70)});
    int16_t handle = -1;
    OpenRequest customers[] = {{3, 0, 0, &handle}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", customers), 0);
    // These look-ups come before the close on purpose: they leave fields 3 and 100 remembered for
    // the first dictionary.
    ASSERT_EQ(find_field(2, 3, handle)->type_letter, 'F');
    ASSERT_NE(find_field(1, 100, handle), nullptr);
    close_files(customers);

    OpenRequest wide[] = {{7, 0, 0, &handle}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", wide), 0);
    // Field 3 exists in both files, at offset 26 with type 'F' in the first and at offset 2 with
    // type 'X' here, so a leftover from the closed file would be noticed.
    const FieldDescriptor* field = find_field(2, 3, handle);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->type_letter, 'X');
    EXPECT_EQ(field->location, file_control(handle).record_buffer + 2);
    EXPECT_EQ(find_field(1, 100, handle), nullptr);
}

TEST_F(Registry, FindOpenFileMatchesApplicationNumberAndCompany) {
    // The entry is filled in by hand, which is enough because the search compares only these three
    // members; no file is opened.
    FileControl& control = file_control(6);
    control.file_number = 3;
    std::strcpy(control.app_code, "KVAR");
    std::strcpy(control.company_code, "01");
    struct Case {
        const char* app;
        const char* company;
        int16_t number;
        int16_t expected;
    };
    // Asking for company 00 finds the file of company 01, while 02 does not. The application code
    // and file number must match in every case.
    const Case cases[] = {
        {"KVAR", "01", 3, 6}, {"KVAR", "00", 3, 6}, {"KVAR", "02", 3, -1},
        {"KVGL", "01", 3, -1}, {"KVAR", "00", 4, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_open_file(c.app, c.company, c.number), c.expected) << c.app << c.company << c.number;
    }
}

TEST_F(Registry, LookupPathReadsTheDirectoryOfANumber) {
    fx.install({customer_file()});
    // One byte more than a path record, for the terminating zero.
    char directory[PATH_RECORD_BYTES + 1];
    EXPECT_EQ(lookup_path(1, directory), 0);
    EXPECT_EQ(std::string(directory), fx.data_dir());
    EXPECT_EQ(lookup_path(2, directory), 0);
    EXPECT_EQ(std::string(directory), fx.vuser());
    // Numbers start at 1 and the installed table has two entries, so 0 and 3 lie just outside it
    // on either side. Both give -1 without a message.
    EXPECT_EQ(lookup_path(0, directory), -1);
    EXPECT_EQ(lookup_path(3, directory), -1);
    EXPECT_FALSE(fx.any_message());
}

TEST_F(Registry, LookupPathCreatesAMissingTableEmpty) {
    char directory[PATH_RECORD_BYTES + 1];
    // No table exists yet. The look-up creates one and still answers -1, as for any number without
    // an entry.
    EXPECT_EQ(lookup_path(1, directory), -1);
    EXPECT_FALSE(fx.any_message());
    ASSERT_EQ(std::filesystem::file_size(fx.path_table_path()), 16u);
    std::FILE* file = std::fopen(fx.path_table_path().c_str(), "rb");
    uint8_t header[16];
    ASSERT_EQ(std::fread(header, 1, 16, file), 16u);
    std::fclose(file);
    // Only the next-free hint is 1; the remaining bytes are zero, so the table has a header and no
    // entries.
    const uint8_t expected[16] = {0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(header, expected, 16));
    EXPECT_EQ(lookup_path(1, directory), -1);
}

TEST_F(Registry, LookupPathReportsATableThatDoesNotOpen) {
    fx.install({customer_file()});
    // The next open call fails with a permission error, which unlike a missing table must not lead
    // to creating one.
    fx.fake.fail_call(FakeOs::Call::open, 1, EACCES);
    char directory[PATH_RECORD_BYTES + 1];
    const int16_t rc = lookup_path(1, directory);
    // A positive code separates a table that could not be opened from the -1 of a number without
    // an entry.
    EXPECT_GT(rc, 0);
    EXPECT_TRUE(fx.message_shown(PLACE_PATH_TABLE, rc));
}

TEST_F(Registry, FileNameTextAndRecordInUseDescribeTheOpenFile) {
    fx.install({customer_file()}, 3);
    OpenRequest list[] = {{3, 0, 0, &handles[0]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    // The name is made of application code, company code and the file number in two digits.
    EXPECT_STREQ(file_name_text(handles[0]), "KVAR0103.DAT");
    EXPECT_EQ(record_in_use(0, handles[0]), 14);  // the header record
    EXPECT_EQ(record_in_use(1, handles[0]), 0);
    EXPECT_EQ(record_in_use(3, handles[0]), 0);
}

}  // namespace
}  // namespace kv
