/*
 * Reads whole files into a RecordFile and asks it for records, the header and text fields. The
 * record count comes from the bytes present, while the header is judged separately by whether its
 * 16 bytes are there. Two ways of opening are compared: one takes the name as given, the other
 * goes through the system service.
 */
#include "files/record_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/result_codes.h"
#include "platform/fake/fake_os.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"

namespace kv {
namespace {

// Record 0 with a header counting 7 records, record 1 "B...", then half a record.
std::string two_and_a_half_records() {
    std::string record0(20, '\0');
    record0[15] = 7;
    return record0 + std::string(20, 'B') + std::string(10, 'C');
}

TEST(RecordReader, WholeRecordsAreCountedAndTheHeaderReadsFromAShortFile) {
    test::DataFixture fx;
    const std::string path = fx.vuser() + "FILE.DAT";
    test::write_file(path, two_and_a_half_records());

    RecordFile file;
    ASSERT_EQ(read_record_file(path, 20, &file), 0);
    // 50 bytes hold two records of 20 with 10 left over. The 7 stored in the header plays no part
    // in the count.
    EXPECT_EQ(file.count(), 2) << "the trailing part record is not counted";
    ASSERT_NE(file.record(1), nullptr);
    EXPECT_EQ(file.record(1)[0], 'B');
    EXPECT_EQ(file.record(2), nullptr);
    EXPECT_EQ(file.record(-1), nullptr);
    ASSERT_TRUE(file.has_header());
    EXPECT_EQ(file.header().highest_used, 7);

    // Shorter than one record of 52 bytes, but holding the 16-byte header; the system service
    // opens the file by its name in upper case.
    ASSERT_EQ(read_service_record_file(fx.vuser() + "file.dat", 52, &file), 0);
    EXPECT_EQ(file.count(), 0);
    EXPECT_EQ(file.record(0), nullptr);
    EXPECT_TRUE(file.has_header());

    // One byte less than a header needs.
    test::write_file(path, std::string(15, '\0'));
    ASSERT_EQ(read_record_file(path, 20, &file), 0);
    EXPECT_FALSE(file.has_header());
}

TEST(RecordReader, FailedOpenOrReadGivesItsStatusAndNoBytes) {
    test::DataFixture fx;
    const std::string path = fx.vuser() + "FILE.DAT";
    RecordFile file;
    EXPECT_EQ(read_record_file(path, 20, &file), RC_NOT_FOUND);
    EXPECT_EQ(read_service_record_file(path, 20, &file), RC_NOT_FOUND);

    test::write_file(path, two_and_a_half_records());
    EXPECT_EQ(read_record_file(fx.vuser() + "file.dat", 20, &file), RC_NOT_FOUND)
        << "the platform opens the name as it stands";
    // The open succeeds and the first read fails; the caller gets status 6, not the errno value.
    fx.fake.fail_call(FakeOs::Call::read, 1, EACCES);
    EXPECT_EQ(read_record_file(path, 20, &file), 6);
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(file.count(), 0);
}

TEST(RecordReader, StoredTextEndsAtItsNulOrWithItsField) {
    const uint8_t record[] = {'A', 'B', 0, 'C', 'D', 'E'};
    EXPECT_EQ(stored_text(record, 0, 6), "AB");
    // The field ends with the array, so the length alone must stop the scan.
    EXPECT_EQ(stored_text(record, 3, 3), "CDE") << "a full field has no NUL";
    EXPECT_EQ(stored_text(record, 3, 2), "CD");
}

}  // namespace
}  // namespace kv
