/*
 * Checks search_sorted, slot_in_use and read_file_header on small files written to a temporary
 * directory. write_file turns a string into a file with one record per character and leaves it
 * open in the fixture's handle, which search and the tests then use. The fake system supplies the
 * environment, key strokes and captured output, and can make a chosen read fail.
 */
#include "records/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "files/message_file.h"
#include "files/record_writer.h"
#include "platform/fake/fake_os.h"
#include "system/memory.h"
#include "system/sys_service.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

constexpr uint16_t RECORD = 20;  // record 0 must hold the file header
constexpr int KEY_OFFSET = 2;
constexpr int KEY_LENGTH = 3;

struct RecordFileTest : ::testing::Test {
    FakeOs fake;
    TempDir dir;
    std::string path = dir.path("SORTED.DAT");
    // -1 means nothing is open; TearDown closes anything else, so a test that closes the file
    // itself must set this back.
    int16_t handle = -1;

    void SetUp() override {
        reset_run_context();
        mem_reset();
        fake.set_env("VFILES", dir.prefix());
        // The only message text the tests have is number 37, which the not-found test looks for on
        // the screen.
        ASSERT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), {{37, ' ', ' ', {"Not on file"}}}), 0);
    }
    void TearDown() override {
        if (handle >= 0) svc_close(handle);
        // The run context is global: without this, the message_pending set by one test would carry
        // over to the next.
        reset_run_context();
    }

    // One record per character of `layout`: "." a free slot, a letter a record whose key is
    // that letter three times.
    void write_file(const std::string& layout) {
        const auto count = static_cast<int32_t>(layout.size());
        RecordWriter writer;
        // Only the layout's length goes into the header, whatever slots are free; the searches are
        // given their range by the caller.
        begin_record_file(writer, path.c_str(), RECORD, FileHeader{1, count, count, count});
        for (char c : layout) {
            std::vector<uint8_t> record(RECORD, 0);
            if (c == '.') {
                // The key at offsets 2 to 4 lies inside these six bytes, so a free slot holds no
                // letter that could match.
                std::memset(record.data(), 0xFF, 6);
            } else {
                record[0] = 1;
                std::memset(&record[KEY_OFFSET], c, KEY_LENGTH);
            }
            // The header is record 0, so the first character of the layout becomes record 1.
            write_record(writer, record.data());
        }
        ASSERT_EQ(end_record_file(writer), 0);
        // svc_open is given a writable, NUL-terminated copy of the path.
        std::vector<char> name(path.begin(), path.end());
        name.push_back('\0');
        ASSERT_EQ(svc_open(name.data(), OPEN_SHARED, &handle), 0);
    }

    // Returns the record number, 0 when the key is absent, or a negated result code when a read
    // fails. On a hit the buffer must hold the record found. A message shows 102 and not_found as
    // "102/37".
    int32_t search(char letter, int32_t first, int32_t last, int16_t not_found = 0) {
        const std::string key(KEY_LENGTH, letter);
        uint8_t buffer[RECORD] = {};
        int32_t found = search_sorted(first, last, key.data(), KEY_LENGTH, buffer, RECORD,
                                      KEY_OFFSET, handle, 102, not_found);
        if (found > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + KEY_OFFSET, KEY_LENGTH), key);
        }
        return found;
    }
};

TEST_F(RecordFileTest, SearchSortedStepsOverFreeSlots) {
    struct Case {
        const char* layout;
        char key;
        int32_t expected;
    };
    // The last three find nothing for different reasons: B would fall between two existing keys,
    // the second file has no records at all, and Z is beyond the last key.
    const Case cases[] = {
        {"AB..E", 'E', 5},  // the middle (3) and 4 are free: stepping reaches 5
        {"AB..E", 'A', 1},
        {"A..CD", 'A', 1},  // everything from the middle on is free or greater
        {"A..CD", 'C', 4},
        {"A..CD", 'D', 5},
        {"AB...", 'B', 2},  // the upper part is all free
        {"ABCDEFG", 'F', 6},
        {"ABCDEFG", 'A', 1},
        {"AC...", 'B', 0},
        {".....", 'A', 0},
        {"ABCDE", 'Z', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.key);
        write_file(c.layout);
        EXPECT_EQ(search(c.key, 1, static_cast<int32_t>(std::strlen(c.layout))), c.expected);
        // Closed on each round because write_file overwrites both the file and the handle.
        svc_close(handle);
        handle = -1;
    }
}

TEST_F(RecordFileTest, SearchSortedStaysWithinItsRange) {
    write_file("ABCDE");
    // E is in slot 5 and A in slot 1, each just outside the range searched. A range of one slot
    // still works, and one whose first is above its last is empty and gives 0.
    EXPECT_EQ(search('E', 1, 4), 0);
    EXPECT_EQ(search('A', 2, 5), 0);
    EXPECT_EQ(search('C', 3, 3), 3);
    EXPECT_EQ(search('C', 4, 3), 0);
}

TEST_F(RecordFileTest, SearchSortedShowsNotFoundAndReadErrors) {
    write_file("ABC");
    // Enter is queued beforehand to answer the message, and the output so far is dropped so that
    // only this search's is examined.
    fake.type_keys("\r");
    fake.take_output();
    EXPECT_EQ(search('Z', 1, 3, 37), 0);
    EXPECT_NE(fake.take_output().find(":102/37 -Not on file"), std::string::npos);

    ctx.message_pending = true;
    // The failure comes back as a negative number, which a caller can tell from both 0 and a
    // record number, even though a not-found message was asked for.
    fake.fail_call(FakeOs::Call::read, 1, EACCES);
    EXPECT_EQ(search('B', 1, 3, 37), -RC_LOCKED);
}

TEST_F(RecordFileTest, SlotInUse) {
    // The file ends after record 2, so asking for slot 3 reads past its end.
    write_file("A.");
    EXPECT_EQ(slot_in_use(1, RECORD, handle), SLOT_IN_USE);
    EXPECT_EQ(slot_in_use(2, RECORD, handle), 0);
    // A slot that cannot be read is not free.
    EXPECT_EQ(slot_in_use(3, RECORD, handle), RC_SHORT);
    EXPECT_EQ(slot_in_use(-1, RECORD, handle), RC_BAD_RECNO);
}

TEST_F(RecordFileTest, ReadFileHeader) {
    {
        RecordWriter writer;
        // Four different values show up any mix-up of fields; 0x01020304 also checks the byte
        // order and -2 the sign. No records follow the header.
        begin_record_file(writer, path.c_str(), 16, FileHeader{7, 3, 0x01020304, -2});
        ASSERT_EQ(end_record_file(writer), 0);
    }
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ASSERT_EQ(svc_open(name.data(), OPEN_SHARED, &handle), 0);
    FileHeader header;
    EXPECT_EQ(read_file_header(&header, handle), 0);
    EXPECT_EQ(header.next_free, 7);
    EXPECT_EQ(header.live_count, 3);
    EXPECT_EQ(header.capacity, 0x01020304);
    EXPECT_EQ(header.highest_used, -2);
}

TEST_F(RecordFileTest, ShortHeaderIsReported) {
    // The temporary stream closes at the end of this statement, so the eight bytes are in the file
    // before it is opened.
    std::ofstream(path, std::ios::binary) << "12345678";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ASSERT_EQ(svc_open(name.data(), OPEN_SHARED, &handle), 0);
    fake.type_keys("\r");
    fake.take_output();
    FileHeader header;
    EXPECT_EQ(read_file_header(&header, handle), RC_SHORT);
    // The fixture's message file has no text for this message, so only the numbers are compared.
    EXPECT_NE(fake.take_output().find(":72/5-"), std::string::npos);
}

}  // namespace
}  // namespace kv
