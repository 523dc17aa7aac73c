// The customer codes check and the sequence of form groups that every maintenance program walks:
// backing out into the previous group, a failed cross-field check, and the confirmation.
#include "maintenance/customer_master.h"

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
#include "records/record_ops.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"
#include "tests/screen/form_fixture.h"

namespace kv {
namespace {

using test::FieldDef;
using test::FormFixture;

namespace k = test::keys;

// Each case puts four codes into the record buffer and expects the position of the repeat counted
// from 1, or 0 when there is none. Zeros are left out of the comparison: {1, 1, 0, 0} gives 2, not
// 4, because the pair of zeros at the end does not count.
TEST(CodesUnique, FindsTheLaterCodeOfTheFirstEqualPairFromTheEnd) {
    struct Case {
        uint8_t codes[CUSTOMER_CODES];
        int16_t position;
    };
    const Case cases[] = {
        {{3, 5, 3, 5}, 4},  // position 4 equals position 2 before 3 equals 1 is looked at
        {{7, 0, 2, 7}, 4},
        {{1, 1, 0, 0}, 2},
        {{1, 2, 1, 0}, 3},
        {{2, 2, 3, 3}, 4},
        {{0, 4, 0, 4}, 4},
        {{0, 0, 0, 0}, 0},  // no code is never a repeat
        {{7, 0, 0, 0}, 0},
        {{9, 8, 7, 6}, 0},
    };
    FormFixture fixture;
    // The loop below reaches the fields as CUSTOMER_FIRST_CODE + i, so these four numbers have to
    // run on from that constant without a gap.
    const int16_t customers =
        fixture.open_data_file({{40, 'Y', 1}, {41, 'Y', 1}, {42, 'Y', 1}, {43, 'Y', 1}}, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.codes[0]} << "," << int{c.codes[1]} << ","
                                        << int{c.codes[2]} << "," << int{c.codes[3]});
        // All four codes are put, zeros included, so that none is left in the buffer from the case
        // before. No record is written: the check works on the buffer behind the handle.
        for (int i = 0; i < CUSTOMER_CODES; ++i)
            ASSERT_EQ(put_field(RECORD_DATA, static_cast<uint16_t>(CUSTOMER_FIRST_CODE + i),
                                &c.codes[i], customers),
                      0);
        EXPECT_EQ(codes_unique(customers), c.position);
    }
}

// Two groups of two variables each: texts in group 8, one-byte numbers in group 9, whose two
// numbers may not be equal (message 74, back on the second).

struct GroupValues {
    // The arrays start out filled with nulls, so a text that was never entered compares equal to
    // "".
    char first[16] = {};
    char second[16] = {};
    uint8_t one = 0;
    uint8_t two = 0;
};
// Global because the group checks and skip conditions take no arguments and capture nothing. The
// fixture binds the addresses of its members, so a reset has to assign to this object and not put
// another in its place.
GroupValues values;

// A zero counts as not entered, so 0 and 0 pass. For 5 and 5 the result carries the message and
// the number of the field where entry resumes; an empty GroupCheck lets the sequence go on.
GroupCheck numbers_differ() {
    if (values.one != 0 && values.one == values.two) return {MSG_CODES_REPEATED, 2};
    return {};
}

constexpr DataGroup GROUPS[] = {{8, nullptr}, {9, numbers_differ}};

struct GroupSequenceTest : ::testing::Test, FormFixture {
    GroupSequenceTest() {
        std::vector<MessageEntry> messages;
        for (int number : {42, 44, 46, 62, int{MSG_CODES_REPEATED}})
            messages.push_back({number, ' ', ' ', {"Message " + std::to_string(number)}});
        // ASSERT_EQ cannot be used in a constructor, so a failed write is only recorded here and
        // the setup goes on.
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), messages), 0);
        load({test::field({.group = 8, .row = 5, .number = 1, .align = ' '}),
              test::field({.group = 8, .row = 6, .number = 2, .align = ' '}),
              test::field({.group = 9, .row = 8, .number = 1, .width = 3, .type = 'Y'}),
              test::field({.group = 9, .row = 9, .number = 2, .width = 3, .type = 'Y'})});
        values = GroupValues{};
        // Each binding uses the group and number of a field loaded above; that pair ties what is
        // typed in the field to its variable.
        bind_variable(VARIABLE_SCREEN, 8, 1, values.first);
        bind_variable(VARIABLE_SCREEN, 8, 2, values.second);
        bind_variable(VARIABLE_SCREEN, 9, 1, &values.one);
        bind_variable(VARIABLE_SCREEN, 9, 2, &values.two);
    }

    // Runs the sequence over the keys; a run that needs more keys than given fails the test.
    int16_t enter(char sure_mode, const std::string& keys) {
        console.type_keys(keys);
        try {
            // A sequence that asks for a key when the queue is empty ends in ProcessExit. Caught
            // here, it fails the one case, and the caller's loop still runs the rest.
            return enter_data_groups(GROUPS, SureMode{sure_mode});
        } catch (const ProcessExit&) {
            ADD_FAILURE() << "ran out of keys";
            return -999;
        }
    }
};

TEST_F(GroupSequenceTest, BackingOutAChecksFailureAndTheConfirmationEachLeadWhereTheyShould) {
    struct Case {
        const char* what;
        char sure;
        std::string keys;
        int16_t result;
        const char* first;
        const char* second;
        int one;
        int two;
        bool repeated;
    };
    // In the N case, ZZZ replaces the first text and the three bare returns keep BBB, 1 and 2
    // before Y confirms. In the failed check, the second 5 is refused and only that field is typed
    // again, as 6. Backing out of the first group takes two ups, since the cursor already stands
    // on its second field; AAA stays stored.
    const Case cases[] = {
        {"straight through, Y", 'Y', "AAA\rBBB\r1\r2\rY\r", 0, "AAA", "BBB", 1, 2, false},
        {"no question with sure mode off", 'N', "AAA\rBBB\r1\r2\r", 0, "AAA", "BBB", 1, 2,
         false},
        {"backing out of the first group ends the sequence", 'Y', "AAA\r" + k::up + k::up,
         RC_BACKED_OUT, "AAA", "", 0, 0, false},
        {"backing out of the second group resumes the first at its last field", 'Y',
         "AAA\rBBB\r" + k::up + "CCC\r1\r2\rY\r", 0, "AAA", "CCC", 1, 2, false},
        {"a failed check enters the group again at the field it names", 'Y',
         "AAA\rBBB\r5\r5\r6\rY\r", 0, "AAA", "BBB", 5, 6, true},
        {"N goes back to the first field with every value kept", 'Y',
         "AAA\rBBB\r1\r2\rN\rZZZ\r\r\r\rY\r", 0, "ZZZ", "BBB", 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values = GroupValues{};
        EXPECT_EQ(enter(c.sure, c.keys), c.result);
        EXPECT_STREQ(values.first, c.first);
        EXPECT_STREQ(values.second, c.second);
        EXPECT_EQ(values.one, c.one);
        EXPECT_EQ(values.two, c.two);
        // Checked both ways: the message has to appear in the 5 and 5 case and must not be
        // reported for the case that follows it.
        EXPECT_EQ(message_shown(PLACE_MAINTENANCE, MSG_CODES_REPEATED), c.repeated);
    }
}

TEST_F(GroupSequenceTest, ASkippedGroupIsPassedOverForwardAndBackingOut) {
    // Group 9 is pointless while the first text is SKIP; group 8 comes again after it.
    static constexpr DataGroup skipping[] = {
        {8, nullptr},
        {9, nullptr, 0, nullptr, [] { return std::strcmp(values.first, "SKIP") == 0; }},
        {8, nullptr},
    };
    // Backing out of the second group 8 lands on the first one's last field.
    console.type_keys("SKIP\rBBB\r" + k::up + "CCC\r\r\r");
    // SKIP and BBB fill the first group 8, and group 9 is passed over. The up key on the first
    // field of the second group 8 passes over 9 again, so CCC replaces BBB; the last two returns
    // keep both texts.
    EXPECT_EQ(enter_data_groups(skipping, SureMode{'N'}), 0);
    EXPECT_STREQ(values.second, "CCC");
    EXPECT_EQ(values.one, 0);

    values = GroupValues{};
    // With AAA the condition is false, so group 9 takes 7 and 8. The two bare returns go through
    // the second group 8, and with sure mode N no confirmation key is needed.
    console.type_keys("AAA\rBBB\r7\r8\r\r\r");
    EXPECT_EQ(enter_data_groups(skipping, SureMode{'N'}), 0);
    EXPECT_EQ(values.one, 7);
    EXPECT_EQ(values.two, 8);
}

TEST_F(GroupSequenceTest, ACheckNamingAFieldTheGroupLacksEndsTheSequence) {
    static constexpr DataGroup broken[] = {
        {8, [] { return GroupCheck{MSG_CODES_REPEATED, 3}; }},
    };
    console.type_keys("AAA\rBBB\r");
    // Group 8 has fields 1 and 2 only, so there is no field 3 to resume at. The message is still
    // shown, and its number becomes the result instead of another round of entry.
    EXPECT_EQ(enter_data_groups(broken, SureMode{'N'}), MSG_CODES_REPEATED);
    EXPECT_TRUE(message_shown(PLACE_MAINTENANCE, MSG_CODES_REPEATED));
}

}  // namespace
}  // namespace kv
