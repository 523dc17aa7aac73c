/*
 * Checks how the console's work file is named, created and deleted, and how search_first finds a
 * key in a sorted record file. The name depends on the TERMNO setting and on the last registry
 * record, whose path number is looked up in the path table. Creating and deleting both start from
 * that name, so a failure to build it ends them too. The search tests write a small file, open it
 * and search it through a shared handle and buffer, and so must write before they search.
 */
#include "records/work_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/run_context.h"
#include "files/record_writer.h"
#include "records/registry.h"
#include "system/sys_service.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"

namespace kv {
namespace {

using test::file_text;

using test::DataFixture;

// A registry whose last record is the file record of file 99, whose path number names the
// directory of the work files.
FileLayout work_entry(uint8_t path_number) {
    // Having no layouts, this entry takes a single registry record, and number 99 sorts it behind
    // the data file. Both are needed for its file record to be the last one.
    FileLayout file;
    file.number = 99;
    file.record_length = 64;
    file.kind = 'W';
    file.path_number = path_number;
    return file;
}

// Puts other records ahead of the work entry, so that taking the first registry record instead of
// the last would give a wrong directory.
FileLayout some_data_file() {
    FileLayout file;
    file.number = 3;
    file.record_length = 32;
    file.layouts = {{2, {{1, 'T', 6, 'P'}}}};
    return file;
}

struct WorkFiles : ::testing::Test {
    DataFixture fx;
    // The terminal number is set before any name is built; a single 7 becomes the 07 in
    // KVAR07WK.DAT.
    void SetUp() override { fx.fake.set_env("TERMNO", "7"); }
};

TEST_F(WorkFiles, TheNameIsInTheDirectoryOfTheLastRegistryRecordsPath) {
    // Path number 2 names the fixture's vuser directory, not the data directory that number 1
    // names.
    fx.install({some_data_file(), work_entry(2)});
    char name[WORK_FILE_NAME_BYTES];
    ASSERT_EQ(work_file_name(name), 0);
    EXPECT_EQ(std::string(name), fx.vuser() + "KVAR07WK.DAT");
    EXPECT_FALSE(fx.any_message());
}

TEST_F(WorkFiles, WithoutARegistryTheNameIsBareAndNothingIsDeleted) {
    char name[WORK_FILE_NAME_BYTES];
    const int16_t rc = work_file_name(name);
    // The name is filled in even on failure, only without a directory.
    EXPECT_EQ(rc, 1);
    EXPECT_STREQ(name, "KVAR07WK.DAT");
    EXPECT_TRUE(fx.message_shown(PLACE_WORK_FILE, 1));

    // A bare name would refer to the current directory, so delete_work_file must return the error
    // without attempting a removal.
    const int removes = fx.fake.calls(FakeOs::Call::remove);
    EXPECT_EQ(delete_work_file(), 1);
    EXPECT_EQ(fx.fake.calls(FakeOs::Call::remove), removes);
}

TEST_F(WorkFiles, APathNumberWithoutEntryGivesMinusOneSilently) {
    // The registry is readable here, but the path table has no entry 9, so the result is -1 and
    // nothing is shown.
    fx.install({some_data_file(), work_entry(9)});
    char name[WORK_FILE_NAME_BYTES];
    EXPECT_EQ(work_file_name(name), -1);
    EXPECT_FALSE(fx.any_message());
    const int removes = fx.fake.calls(FakeOs::Call::remove);
    EXPECT_EQ(delete_work_file(), -1);
    EXPECT_EQ(fx.fake.calls(FakeOs::Call::remove), removes);
}

TEST_F(WorkFiles, CreateWritesTheHeaderAndDeleteRemovesTheFile) {
    fx.install({some_data_file(), work_entry(1)});
    const std::string path = fx.data_dir() + "KVAR07WK.DAT";
    {
        // The inner block closes the stream, so the old text is on disk before the file is created
        // again. Being longer than 10 bytes, it would leave a tail if the file were not emptied.
        std::ofstream old(path);
        old << "an old work file of this console, longer than the new header";
    }
    // The zero in the middle makes the length matter: the comparison below passes the size, as a
    // plain C string would end after HEAD.
    const char header[10] = {'H', 'E', 'A', 'D', 0, 1, 2, 3, 4, 5};
    int16_t handle = -1;
    ASSERT_EQ(create_work_file(header, sizeof header, &handle), 0);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(file_text(path), std::string(header, sizeof header));
    svc_close(handle);

    EXPECT_EQ(delete_work_file(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WorkFiles, FailuresOfTheWorkFileAreReportedAndReturned) {
    fx.install({some_data_file(), work_entry(1)});
    const char header[4] = {};
    int16_t handle = -1;

    fx.fake.fail_call(FakeOs::Call::create, 1, EACCES);
    const int16_t create_rc = create_work_file(header, sizeof header, &handle);
    EXPECT_GT(create_rc, 0);
    EXPECT_TRUE(fx.message_shown(PLACE_WORK_FILE, create_rc));

    // Creation now succeeds and only the header write fails, so this reaches the later of the two
    // failure points.
    fx.fake.set_disk_full(true);
    const int16_t write_rc = create_work_file(header, sizeof header, &handle);
    fx.fake.set_disk_full(false);
    EXPECT_GT(write_rc, 0);
    EXPECT_TRUE(fx.message_shown(PLACE_WORK_FILE, write_rc));
    // The caller receives a valid handle along with the error, and closing it is left to the
    // caller.
    EXPECT_GE(handle, 0) << "the file stays open after a failed header write";
}

TEST_F(WorkFiles, ReportingWaitsForAPendingMessage) {
    ctx.message_pending = true;
    // The code comes back unchanged even though nothing is displayed while another message is
    // pending.
    EXPECT_EQ(report_work_file_error(WORK_PATH_TABLE, 4), 4);
    EXPECT_EQ(fx.fake.take_output(), "");
}

// A sorted record file of 16-byte records: a key letter at byte 0, the record's own number at
// byte 15.
struct SearchFirst : WorkFiles {
    int16_t handle = -1;
    uint8_t buffer[16] = {};

    // Writes one record for each letter and leaves the file open on handle. The keys must be given
    // in ascending order, because the search relies on it.
    void write_keys(const std::string& keys) {
        const std::string path = fx.vuser() + "SORTED.DAT";
        RecordWriter writer;
        const auto count = static_cast<int32_t>(keys.size());
        // The header says every slot is in use: next free is count + 1, and the live count,
        // capacity and highest used are all count.
        ASSERT_EQ(begin_record_file(writer, path.c_str(), 16, FileHeader{count + 1, count, count, count}), 0);
        for (size_t i = 0; i < keys.size(); ++i) {
            uint8_t record[16] = {static_cast<uint8_t>(keys[i])};
            // Record numbers start at 1, so the letter at index 0 is record 1.
            record[15] = static_cast<uint8_t>(i + 1);
            write_record(writer, record);
        }
        // The file has to be finished before it is opened for searching.
        ASSERT_EQ(end_record_file(writer), 0);
        char name[256];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        ASSERT_EQ(svc_open(name, OPEN_SHARED, &handle), 0);
    }
    // Searches records 1 to last for a one-byte key at offset 0 of 16-byte records. The final 5
    // and 77 are the place and number of the message shown when the key is missing.
    int32_t search(char key, int32_t last) { return search_first(1, last, &key, 1, buffer, 16, 0, handle, 5, 77); }
};

TEST_F(SearchFirst, FindsTheFirstOfEqualKeysInFileOrder) {
    struct Case {
        const char* keys;
        char key;
        int32_t found;
    };
    const Case cases[] = {
        {"ABCCCDEFG", 'C', 3},  // the binary search lands on 5 and walks back over 4 to 3
        {"AAAAA", 'A', 1},      // walks back to the first record
        {"ABC", 'A', 1},        // found in record 1: nothing to walk back over
        {"ABCCCDEFG", 'G', 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys + std::string(" ") + c.key);
        write_keys(c.keys);
        const auto last = static_cast<int32_t>(std::strlen(c.keys));
        EXPECT_EQ(search(c.key, last), c.found);
        EXPECT_EQ(buffer[0], c.key);
        // Walking back has to look at record 2 to see that it is a B, yet record 3 must be the one
        // left in the buffer.
        EXPECT_EQ(buffer[15], c.found) << "the found record is in the buffer";
        // The next case writes the same path again, so this handle is closed first.
        svc_close(handle);
    }
}

TEST_F(SearchFirst, AMissingKeyGivesZeroAfterTheNotFoundMessage) {
    write_keys("ABCCD");
    // Z sorts after every key present. Zero can stand for not found because no record has that
    // number.
    EXPECT_EQ(search('Z', 5), 0);
    EXPECT_TRUE(fx.message_shown(5, 77));
}

TEST_F(SearchFirst, AReadFailureWhileWalkingBackIsReturnedNegated) {
    write_keys("ABCCCDEFG");
    // The binary search reads record 5 and checks its slot; the walk back then reads record 4.
    fx.fake.fail_always(FakeOs::Call::read, EIO);
    const int32_t found = search('C', 9);
    fx.fake.clear_faults();
    // A negative result keeps a read failure apart from 0 for a missing key and from a real record
    // number.
    EXPECT_LT(found, 0);
}

}  // namespace
}  // namespace kv
