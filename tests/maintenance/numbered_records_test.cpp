// The number entry of the programs whose records are numbered by their slot: stepping through
// the active records and starting again after message 5, the range check, the slot each action
// needs, and the write into a slot that keeps the file header right.
#include "maintenance/numbered_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "files/message_file.h"
#include "maintenance/maintenance.h"
#include "platform/fake/fake_os.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "screen/screen_format.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/foreign_lock.h"
#include "tools/checker.h"

namespace kv {
namespace {

constexpr uint8_t NUMBERED_FILE = 9;
// Ten slots put the edges of the range check at 10, the last number accepted, and 11, the first
// one refused.
constexpr int32_t CAPACITY = 10;
constexpr uint16_t NAME = 19;
// The form field loaded in the fixture and the number_group handed to start_numbered_records both
// take this value; they have to agree for the entry to find its field.
constexpr int NUMBER_GROUP = 2;

// Each test gets a new fixture, so it starts on an empty file with no record stepped to yet.
// Within one test, `records` carries the position from one selection to the next, and RECORD_DATA
// is one buffer that selecting, reading and writing all share.
struct NumberedRecordsTest : ::testing::Test, test::FormFixture {
    NumberedRecordsTest() {
        std::vector<MessageEntry> messages;
        for (int number : {5, 6, 42, 46, 62, int{MSG_SALESPERSON_TAKEN}, int{MSG_NO_SALESPERSON}})
            messages.push_back({number, ' ', ' ', {"Message " + std::to_string(number)}});
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), messages), 0);
        load({test::field({.group = NUMBER_GROUP, .row = 3, .number = 1, .width = 5,
                           .type = 'D', .display = 'Z'})});
        FileLayout file;
        file.number = NUMBERED_FILE;
        file.record_length = 64;
        file.layouts = {{1, {{1, 'L', 4}, {2, 'L', 4}, {3, 'L', 4}, {4, 'L', 4}}},
                        {2, {{NAME, 'T', 30}}}};
        // The file has to exist before open_file, and `handle` has to be set before
        // start_numbered_records, which is given its address.
        EXPECT_EQ(create_data_file(dir.path(file_name(NUMBERED_FILE)).c_str(),
                                   file.record_length, CAPACITY),
                  0);
        handle = open_file(file);
        const NumberedFile numbered{.number_group = NUMBER_GROUP,
                                    .data_file = &handle,
                                    .missing_message = MSG_NO_SALESPERSON,
                                    .taken_message = MSG_SALESPERSON_TAKEN};
        EXPECT_EQ(start_numbered_records(records, numbered), 0);
    }

    // Overwrites RECORD_DATA, so whatever a test had read there is gone afterwards. The buffer is
    // cleared first so that nothing of an earlier record is written along with the name. A failing
    // ASSERT leaves only this helper; the calling test goes on.
    void write_name(int32_t record, const char* name) {
        clear_record_buffer(RECORD_DATA, handle);
        ASSERT_EQ(put_field(RECORD_DATA, NAME, name, handle), 0);
        ASSERT_EQ(write_numbered_record(record, handle), 0);
    }

    // Reads the shared buffer and not the file, so a selection or an OP_GET has to come first. The
    // 30 characters of the field and a terminator fit into the 32 bytes. Callers compare a prefix
    // or look for a non-blank, so padding after the name does not matter.
    std::string name() {
        char text[32];
        text_field(RECORD_DATA, NAME, handle, text, sizeof text);
        return text;
    }

    // Runs the number entry over the keys and releases what it selected; a selection that
    // needs more keys than given fails the test.
    int16_t select(NumberUse use, const std::string& keys) {
        console.type_keys(keys);
        try {
            const int16_t rc = select_numbered_record(records, use);
            if (rc == 0 && use != NumberUse::view) release_numbered_record(records);
            return rc;
        } catch (const ProcessExit&) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded here and -999, which no caller expects, stops the test at its own
            // ASSERT_EQ.
            ADD_FAILURE() << "ran out of keys";
            return -999;
        }
    }

    FileHeader header() {
        FileHeader read;
        EXPECT_EQ(read_file_header(&read, handle), 0);
        return read;
    }

    int16_t handle = -1;
    NumberedRecords records;
};

// Four writes go to three different slots: 5, 2 and 1 count once each and the second write of 5
// adds nothing, which gives 3 live records with 5 as the highest, although 3 and 4 were never
// written.
TEST_F(NumberedRecordsTest, WritingIntoFreeSlotsCountsThemAndRewritingDoesNot) {
    EXPECT_EQ(records.capacity, CAPACITY);
    write_name(5, "Five");
    write_name(2, "Two");
    write_name(1, "One");
    write_name(5, "Five again");
    const FileHeader counted = header();
    EXPECT_EQ(counted.live_count, 3);
    EXPECT_EQ(counted.highest_used, 5);
    Findings findings;
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list of findings.
    EXPECT_EQ(check_data_file(handle, findings), 0) << findings.front();

    int32_t five = 5;
    ASSERT_EQ(record_op(RECORD_DATA, &five, handle, OP_GET), 0);
    EXPECT_EQ(name().substr(0, 10), "Five again");
    ASSERT_EQ(record_op(RECORD_DATA, &five, handle, OP_DELETE), 0);
    EXPECT_EQ(header().live_count, 2);
    EXPECT_EQ(check_data_file(handle, findings), 0) << findings.front();
}

TEST_F(NumberedRecordsTest, DeletingWhenSureFreesTheSlotAnNKeepsItAndEitherLetsTheRecordGo) {
    write_name(3, "Three");
    const struct {
        const char* answer;
        // N has to come before Y: it leaves slot 3 in use, so the second pass still has a record
        // to delete.
        int16_t slot_after;
    } cases[] = {{"N\r", SLOT_IN_USE}, {"Y\r", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // One string feeds two prompts: "3\r" goes to the number entry and the answer to the
        // question asked by the delete.
        console.type_keys(std::string("3\r") + c.answer);
        // Called directly and not through select(), which would release the record before the
        // delete could work on it.
        ASSERT_EQ(select_numbered_record(records, NumberUse::remove), 0);
        delete_numbered_record_when_sure(records, SureMode{'Y'});
        EXPECT_EQ(record_in_use(3, handle), c.slot_after);
        // A second lock on record 3 succeeds only if the delete let go of it, whichever answer was
        // given. The lock object ends with each pass, before slot 3 is selected again.
        test::ForeignLock other_console(dir.path(file_name(NUMBERED_FILE)), 3, 64);
        EXPECT_TRUE(other_console.locked());
    }
    EXPECT_EQ(header().live_count, 0);
}

TEST_F(NumberedRecordsTest, AnEmptyNumberStepsThroughTheActiveRecordsAndStartsAgainAfterFive) {
    write_name(2, "Two");
    write_name(5, "Five");
    write_name(7, "Seven");
    for (int32_t expected : {2, 5, 7}) {
        ASSERT_EQ(select(NumberUse::change, "\r"), 0);
        EXPECT_EQ(records.record, expected);
        EXPECT_EQ(records.number, expected);
    }
    EXPECT_FALSE(message_shown(PLACE_NUMBERED_RECORDS, MSG_NO_MORE_RECORDS));
    // Past the last one: message 5, and the next empty entry starts from the first again.
    ASSERT_EQ(select(NumberUse::view, "\r\r"), 0);
    EXPECT_TRUE(message_shown(PLACE_NUMBERED_RECORDS, MSG_NO_MORE_RECORDS));
    EXPECT_EQ(records.record, 2);
    EXPECT_EQ(name().substr(0, 3), "Two");
    // A typed number is shown, and stepping goes on after it.
    ASSERT_EQ(select(NumberUse::remove, "5\r"), 0);
    // The remove use only selects here: select() releases the record and no delete is called, so 5
    // stays on file and the step goes from 5 to 7.
    ASSERT_EQ(select(NumberUse::remove, "\r"), 0);
    EXPECT_EQ(records.record, 7);
}

TEST_F(NumberedRecordsTest, StepsOntoARecordAnotherConsoleHoldsAndThenPastIt) {
    write_name(2, "Two");
    write_name(5, "Five");
    write_name(7, "Seven");
    test::ForeignLock held(dir.path(file_name(NUMBERED_FILE)), 5, 64);
    ASSERT_TRUE(held.locked());
    ASSERT_EQ(select(NumberUse::change, "\r"), 0);
    EXPECT_EQ(records.record, 2);
    // Record 5 is not the end of the file: it is refused as in use elsewhere, and the next
    // empty entry goes on to 7.
    ASSERT_EQ(select(NumberUse::view, "\r\r"), 0);
    EXPECT_TRUE(message_shown(PLACE_NUMBERED_RECORDS, RC_LOCKED));
    // Guards against taking a refused read for the end of the file, which would show message 5 and
    // start again at record 2.
    EXPECT_FALSE(message_shown(PLACE_NUMBERED_RECORDS, MSG_NO_MORE_RECORDS));
    EXPECT_EQ(records.record, 7);
}

TEST_F(NumberedRecordsTest, ARecordViewedKeepsItsNumberShownWhileTheNextIsAskedFor) {
    write_name(2, "Two");
    write_name(5, "Five");
    ASSERT_EQ(select(NumberUse::view, "\r"), 0);
    // The number of waits so far is also the index of the first wait of the next selection, so
    // seen(asked, 3) gives row 3, where the number field lies, as it stood before that selection
    // took a key.
    const size_t asked = console.waits().size();
    ASSERT_EQ(select(NumberUse::view, "\r"), 0);
    ASSERT_GT(console.waits().size(), asked);
    EXPECT_NE(console.seen(asked, 3).find('2'), std::string::npos) << console.seen(asked, 3);
    EXPECT_EQ(records.record, 5);
    // Change asks with an empty number.
    const size_t changed = console.waits().size();
    ASSERT_EQ(select(NumberUse::change, "2\r"), 0);
    // 5 is the record viewed last; a number left standing from that view would show up here,
    // before the typed 2 is taken.
    EXPECT_EQ(console.seen(changed, 3).find('5'), std::string::npos) << console.seen(changed, 3);
}

TEST_F(NumberedRecordsTest, EachUseRefusesTheNumbersThatDoNotSuitIt) {
    write_name(3, "Three");
    struct Case {
        const char* what;
        NumberUse use;
        const char* refused;  // the keys of the refused number; the number is then asked again
        int16_t place;
        int16_t message;
        const char* accepted;
        int32_t record;
    };
    // Only slot 3 is active throughout. Selecting for Add writes nothing, so slot 4, accepted by
    // the third case, is still free when the Change case expects it to be refused.
    const Case cases[] = {
        {"above the capacity", NumberUse::change, "11\r", PLACE_NUMBERED_RECORDS,
         MSG_INVALID_ENTRY, "3\r", 3},
        {"negative", NumberUse::view, "-1\r", PLACE_NUMBERED_RECORDS, MSG_INVALID_ENTRY, "3\r",
         3},
        {"Add without a number", NumberUse::add, "\r", PLACE_NUMBERED_RECORDS,
         MSG_INVALID_ENTRY, "4\r", 4},
        {"Add on an active slot", NumberUse::add, "3\r", PLACE_NUMBERED_RECORDS, MSG_SALESPERSON_TAKEN,
         "10\r", 10},
        {"Change on a free slot", NumberUse::change, "4\r", PLACE_NUMBERED_RECORDS, MSG_NO_SALESPERSON,
         "3\r", 3},
        {"View on a free slot", NumberUse::view, "9\r", PLACE_NUMBERED_RECORDS, MSG_NO_SALESPERSON,
         "3\r", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        message_shown(0, 0);
        // Both numbers go into one call, because a refusal asks again inside the same selection;
        // without the accepted number the keys would run out.
        ASSERT_EQ(select(c.use, std::string(c.refused) + c.accepted), 0);
        EXPECT_TRUE(message_shown(c.place, c.message));
        EXPECT_EQ(records.record, c.record);
    }
}

TEST_F(NumberedRecordsTest, AddClearsTheRecordBufferOfItsFreeSlot) {
    write_name(3, "Three");
    int32_t three = 3;
    // Brings "Three" into the buffer first; otherwise a blank name after the Add would not show
    // that the selection cleared it.
    ASSERT_EQ(record_op(RECORD_DATA, &three, handle, OP_GET), 0);
    ASSERT_EQ(select(NumberUse::add, "6\r"), 0);
    EXPECT_EQ(records.record, 6);
    EXPECT_EQ(name().find_first_not_of(' '), std::string::npos);
}

TEST_F(NumberedRecordsTest, OpeningAFreeSlotWritesItEmptyAndAnActiveOneIsReadAsItStands) {
    write_name(3, "Three");
    // Unlike Add, Open writes the free slot during the selection itself, with no write_name for 4.
    // That is why the header later counts 2 live records with 4 as the highest.
    ASSERT_EQ(select(NumberUse::open, "4\r"), 0);
    EXPECT_EQ(records.record, 4);
    EXPECT_EQ(name().find_first_not_of(' '), std::string::npos);
    ASSERT_EQ(select(NumberUse::open, "3\r"), 0);
    EXPECT_EQ(name().substr(0, 5), "Three");
    const FileHeader counted = header();
    EXPECT_EQ(counted.live_count, 2);
    EXPECT_EQ(counted.highest_used, 4);
    Findings findings;
    EXPECT_EQ(check_data_file(handle, findings), 0) << findings.front();
}

TEST_F(NumberedRecordsTest, BackingOutOfTheNumberEndsTheEntry) {
    // The code returned is not 0, so select() skips the release: no record was selected.
    EXPECT_EQ(select(NumberUse::change, test::keys::up), RC_BACKED_OUT);
}

}  // namespace
}  // namespace kv
