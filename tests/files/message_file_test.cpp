/*
 * Writes a small set of messages, checks where each part lands in the file, and reads the set
 * back. A message is found by its number, since record n holds message n, and its further lines
 * hang on a chain of record numbers behind the numbered records. The later tests feed the writer
 * entries it must refuse and the reader files patched in one place.
 */
#include "files/message_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "platform/fake/fake_os.h"
#include "system/messages.h"
#include "tests/support/file_contents.h"
#include "tests/support/message_testing.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::described;
using test::TempDir;

// The path is built from the directory, so dir has to stay declared before it.
struct MessageFileLayout : ::testing::Test {
    FakeOs fake;
    TempDir dir;
    std::string path = dir.path("UTMESSAG.DAT");
};

// Numbers 1 and 3 are absent and 5 stands before 4, so the tests can see gaps being filled and the
// order changing.
const std::vector<MessageEntry> SAMPLE = {
    {2, ' ', ' ', {"Record %s not found"}},
    {5, 'F', 'W', {"Index damaged: %s", "Run the repair of the utility.", "Then start again."}},
    {4, ' ', 'W', {"Two", "lines"}},
};

TEST_F(MessageFileLayout, RecordsChainsAndHeader) {
    ASSERT_EQ(write_message_file(path, SAMPLE), 0);
    const std::vector<uint8_t> file = test::file_contents(path);
    // Header, messages 1 to 5, then the further lines of 5 (two) and of 4 (one).
    ASSERT_EQ(file.size(), 9u * MESSAGE_RECORD_SIZE);
    EXPECT_EQ(load_be32(&file[12]), 5u);
    const uint8_t* five = &file[5 * MESSAGE_RECORD_SIZE];
    EXPECT_EQ(five[MSG_TYPE], 'F');
    EXPECT_EQ(five[MSG_DISPLAY], 'W');
    EXPECT_EQ(five[MSG_LINES], 3);
    // The further lines of message 5 are chained 5, 6, 7. A next number of 0 ends the chain, which
    // is unambiguous because record 0 is the header.
    EXPECT_EQ(load_be32(five + MSG_NEXT), 6u);
    EXPECT_EQ(load_be32(&file[6 * MESSAGE_RECORD_SIZE + MSG_NEXT]), 7u);
    EXPECT_EQ(load_be32(&file[7 * MESSAGE_RECORD_SIZE + MSG_NEXT]), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[7 * MESSAGE_RECORD_SIZE + MSG_TEXT]),
                 "Then start again.");
    // Further lines are laid down in the order of the entries given, not of their numbers: message
    // 5 came first and took 6 and 7, so message 4 gets 8.
    EXPECT_EQ(load_be32(&file[4 * MESSAGE_RECORD_SIZE + MSG_NEXT]), 8u);
    // A number without a message is an empty one-line record.
    EXPECT_EQ(file[3 * MESSAGE_RECORD_SIZE + MSG_LINES], 1);
    EXPECT_EQ(file[3 * MESSAGE_RECORD_SIZE + MSG_TEXT], 0);
}

TEST_F(MessageFileLayout, ReadsBackWhatWasWritten) {
    ASSERT_EQ(write_message_file(path, SAMPLE), 0);
    std::vector<MessageEntry> read;
    ASSERT_EQ(read_message_file(path, &read), 0);
    // Reading goes by number, giving 2, 4, 5, and the empty records 1 and 3 are not returned as
    // messages.
    EXPECT_EQ(described(read), described({SAMPLE[0], SAMPLE[2], SAMPLE[1]}));
}

TEST_F(MessageFileLayout, RefusesInvalidEntries) {
    const std::vector<std::vector<MessageEntry>> invalid = {
        {{0, ' ', ' ', {"number 0"}}},
        {{3, ' ', ' ', {"twice"}}, {3, ' ', ' ', {"twice"}}},
        {{3, ' ', ' ', {}}},
        {{3, ' ', ' ', {std::string(61, 'x')}}},
        {{3, ' ', ' ', std::vector<std::string>(128, "x")}},
    };
    for (const auto& entries : invalid) {
        EXPECT_EQ(write_message_file(path, entries), MESSAGE_ENTRY_INVALID);
    }
    // Sixty characters is the longest line accepted; 61 was refused above.
    EXPECT_EQ(write_message_file(path, {{3, ' ', ' ', {std::string(60, 'x')}}}), 0);
}

TEST_F(MessageFileLayout, DamagedFilesAreReported) {
    struct Case {
        const char* what;
        long offset;
        std::vector<uint8_t> bytes;
    };
    // The sample file has records 0 to 8, so 99 and 40 both point outside it. Ending the chain at
    // record 6 leaves message 5 with two lines where its record counts three. The last case fills
    // a whole text field, so no NUL is left in it.
    const Case cases[] = {
        {"highest message beyond the file", 12, {0, 0, 0, 99}},
        {"negative highest message", 12, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"chain past the end", 5 * MESSAGE_RECORD_SIZE + MSG_NEXT, {0, 0, 0, 40}},
        {"chain ends before the count", 6 * MESSAGE_RECORD_SIZE + MSG_NEXT, {0, 0, 0, 0}},
        {"unterminated text", 2 * MESSAGE_RECORD_SIZE + MSG_TEXT,
         std::vector<uint8_t>(MESSAGE_LINE_BYTES, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for every case, so that only one damage is present at a time.
        ASSERT_EQ(write_message_file(path, SAMPLE), 0);
        test::patch_file(path, c.offset, c.bytes);
        std::vector<MessageEntry> read;
        EXPECT_EQ(read_message_file(path, &read), MESSAGE_FILE_DAMAGED);
        // Messages 1 to 4 may be sound, yet a damaged file hands over none of them.
        EXPECT_TRUE(read.empty());
    }
    std::vector<MessageEntry> read;
    // A file that is not there gives 1, which callers can tell from a damaged one.
    EXPECT_EQ(read_message_file(dir.path("NONE.DAT"), &read), 1);
}

}  // namespace
}  // namespace kv
