/*
 * Checks how values pass between a caller and the record buffer of one open file. Most tests store
 * with put_field, look at the raw bytes through the location in the field's descriptor, and read
 * back with get_field, so a mistake made the same way in both directions still shows. The rest
 * cover the change state of keys, failed look-ups, wildcards and clear_record_buffer. The fixture
 * opens the file in SetUp, and the tests work on its buffer without reading or writing a record.
 */
#include "records/field_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/stored_numbers.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "tests/support/data_fixture.h"

namespace kv {
namespace {

using test::DataFixture;

// Data record: 1 "T" 6 primary key, 2 "T" 5 secondary key, 3 "F", 4 "D", 5 "I", 6 "J", 7 "L",
// 8 raw 3 bytes. Header record: 20 "T" 4, 21 "L".
FileLayout sample_file() {
    // The eight data fields take 6+5+4+8+2+4+4+3 = 36 of the 40 bytes, which leaves room that
    // belongs to no field; the clearing test needs the last byte to be such a one.
    FileLayout file;
    file.number = 2;
    file.record_length = 40;
    file.layouts = {
        {1, {{20, 'T', 4}, {21, 'L', 4}}},
        {2, {{1, 'T', 6, 'P'}, {2, 'T', 5, 'S'}, {3, 'F', 4}, {4, 'D', 8}, {5, 'I', 2}, {6, 'J', 4},
             {7, 'L', 4}, {8, 'X', 3}}},
    };
    return file;
}

struct FieldAccess : ::testing::Test {
    DataFixture fx;
    int16_t h = -1;

    void SetUp() override {
        fx.install({sample_file()});
        // open_files stores the handle through the pointer in the first entry; the entry with file
        // number 0 ends the list.
        OpenRequest list[] = {{2, 0, 0, &h}, {0, 0, 0, nullptr}};
        ASSERT_EQ(open_files("KVAR", "01", list), 0);
    }
    // The field must exist in record type 2, since the descriptor is used without a check for
    // null.
    uint8_t* bytes(uint16_t field) { return find_field(2, field, h)->location; }
    // Takes the full field length, so padding blanks are part of the result and expected values
    // must spell them out.
    std::string stored_text(uint16_t field) {
        const FieldDescriptor* f = find_field(2, field, h);
        return std::string(reinterpret_cast<const char*>(f->location), f->length);
    }
    // What a read of the record does to the key fields: saved copies equal the record.
    void refresh_saved_keys() {
        // The dictionary has no count; a descriptor with record type 0xFF ends it.
        for (FieldDescriptor* f = file_control(h).dictionary; f->record_type != 0xFF; ++f) {
            if (f->saved_key == nullptr) continue;
            std::memcpy(f->saved_key, f->location, f->length);
            // Only 'Y' goes back to 'N', so the 'P' of the primary key survives a refresh.
            if (f->key_state == 'Y') f->key_state = 'N';
        }
    }
};

TEST_F(FieldAccess, TextIsPaddedWithBlanksAndCutToTheFieldLength) {
    struct Case {
        const char* put;
        const char* stored;
    };
    const Case cases[] = {{"ABCDEFG", "ABCDE"}, {"AB", "AB   "}, {"", "     "}, {"ABCDE", "ABCDE"}};
    for (const Case& c : cases) {
        ASSERT_EQ(put_field(2, 2, c.put, h), 0);
        EXPECT_EQ(stored_text(2), c.stored) << c.put;
    }
    // Planted straight into the buffer so that reading is tested apart from what put_field does.
    std::memcpy(bytes(2), "AB   ", 5);
    char got[8];
    // The filler shows how far get_field writes: five characters and a NUL fill bytes 0 to 5, and
    // byte 6 must still be '#'. A caller's buffer therefore needs the field length plus one.
    std::memset(got, '#', sizeof got);
    ASSERT_EQ(get_field(2, 2, got, h), 0);
    EXPECT_EQ(std::string(got, 6), std::string("AB   \0", 6));  // blanks kept, then a NUL
    EXPECT_EQ(got[6], '#');
}

TEST_F(FieldAccess, AmountsAreStoredAsTenThousandthsRoundedHalfAwayFromZero) {
    struct Case {
        double put;
        int32_t stored;
        double got;
    };
    // For example 12.34567 is 123456.7 ten-thousandths, stored as 123457 and read back as 12.3457.
    // The two negative cases fall on a half, -0.5 and -123456.5, and must move away from zero to
    // -1 and -123457.
    const Case cases[] = {
        {12.34567, 123457, 12.3457},
        {-0.00005, -1, -0.0001},
        {0.00004, 0, 0},
        {-12.34565, -123457, -12.3457},
        {214748.3647, 2147483647, 214748.3647},
        {1e12, 2147483647, 214748.3647},      // beyond the range: the nearest end
        {-1e12, INT32_MIN, -214748.3648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.put);
        ASSERT_EQ(put_field(2, 3, &c.put, h), 0);
        EXPECT_EQ(static_cast<int32_t>(load_be32(bytes(3))), c.stored);
        // No case expects 99, so a get_field that left its destination alone would fail.
        double got = 99;
        ASSERT_EQ(get_field(2, 3, &got, h), 0);
        EXPECT_DOUBLE_EQ(got, c.got);
    }
}

TEST_F(FieldAccess, IntegersAreBigEndianAndDoublesNativeAtFourDecimals) {
    const int16_t small = -2;
    // Four different bytes, so that a wrong byte order cannot go unnoticed.
    const int32_t day = 0x01020304;
    const int32_t count = -70000;
    const double amount = 1.23456;
    ASSERT_EQ(put_field(2, 5, &small, h), 0);
    ASSERT_EQ(put_field(2, 6, &day, h), 0);
    ASSERT_EQ(put_field(2, 7, &count, h), 0);
    ASSERT_EQ(put_field(2, 4, &amount, h), 0);

    // -2 in 16-bit two's complement is FF FE, high byte first.
    EXPECT_EQ(0, std::memcmp(bytes(5), "\xFF\xFE", 2));
    EXPECT_EQ(0, std::memcmp(bytes(6), "\x01\x02\x03\x04", 4));
    EXPECT_EQ(static_cast<int32_t>(load_be32(bytes(7))), -70000);
    double stored;
    // Copied out instead of read through a cast pointer, because a field's location need not be
    // aligned for a double.
    std::memcpy(&stored, bytes(4), 8);
    EXPECT_DOUBLE_EQ(stored, 1.2346);

    int16_t small_back = 0;
    int32_t day_back = 0, count_back = 0;
    double amount_back = 0;
    ASSERT_EQ(get_field(2, 5, &small_back, h), 0);
    ASSERT_EQ(get_field(2, 6, &day_back, h), 0);
    ASSERT_EQ(get_field(2, 7, &count_back, h), 0);
    ASSERT_EQ(get_field(2, 4, &amount_back, h), 0);
    EXPECT_EQ(small_back, -2);
    EXPECT_EQ(day_back, 0x01020304);
    EXPECT_EQ(count_back, -70000);
    EXPECT_DOUBLE_EQ(amount_back, 1.2346);
}

TEST_F(FieldAccess, OtherTypesMoveTheirBytesUnchanged) {
    // The zero in front would end a copy that treated the field as text.
    const uint8_t raw[3] = {0, 0xFF, 'A'};
    ASSERT_EQ(put_field(2, 8, raw, h), 0);
    EXPECT_EQ(0, std::memcmp(bytes(8), raw, 3));
    uint8_t back[4] = {9, 9, 9, 9};
    ASSERT_EQ(get_field(2, 8, back, h), 0);
    EXPECT_EQ(0, std::memcmp(back, raw, 3));
    // Unlike text, these types get no NUL after their bytes.
    EXPECT_EQ(back[3], 9);
}

TEST_F(FieldAccess, SecondaryKeyStateFollowsTheSavedCopy) {
    ASSERT_EQ(put_field(2, 2, "SMITH", h), 0);
    // Makes SMITH the saved copy that the steps below are compared with.
    refresh_saved_keys();
    FieldDescriptor* key = find_field(2, 2, h);
    ASSERT_EQ(key->key_state, 'N');

    struct Step {
        const char* put;
        uint8_t state;
    };
    // The state is worked out anew at each put and does not stick: going back to SMITH clears the
    // 'Y'. SMITHERS counts as unchanged because it is cut to SMITH before it is compared.
    const Step steps[] = {{"SMITH", 'N'}, {"JONES", 'Y'}, {"BROWN", 'Y'}, {"SMITH", 'N'}, {"SMITHERS", 'N'}};
    for (const Step& s : steps) {
        ASSERT_EQ(put_field(2, 2, s.put, h), 0);
        EXPECT_EQ(key->key_state, s.state) << s.put;
    }
    // The primary key keeps its state whatever is stored.
    ASSERT_EQ(put_field(2, 1, "C00001", h), 0);
    EXPECT_EQ(find_field(2, 1, h)->key_state, 'P');
    // A field that is not a key has no state to track.
    const double amount = 5;
    ASSERT_EQ(put_field(2, 3, &amount, h), 0);
    EXPECT_EQ(find_field(2, 3, h)->key_state, 'X');
}

TEST_F(FieldAccess, AMissingFieldIsReportedAndChangesNothing) {
    char destination[8] = "KEEP";
    EXPECT_EQ(get_field(2, 99, destination, h), 35);
    EXPECT_STREQ(destination, "KEEP");
    EXPECT_TRUE(fx.message_shown(PLACE_GET_FIELD, 35));

    // A copy of the whole record, so that a stray write anywhere in it is caught and not just one
    // in the field asked for.
    std::vector<uint8_t> before(file_control(h).record_buffer, file_control(h).record_buffer + 40);
    EXPECT_EQ(put_field(1, 3, "X", h), 35);  // field 3 belongs to the data record only
    EXPECT_TRUE(fx.message_shown(PLACE_PUT_FIELD, 35));
    EXPECT_EQ(0, std::memcmp(before.data(), file_control(h).record_buffer, 40));

    EXPECT_EQ(get_field(2, 1, destination, 15), 35);  // nothing open on that handle
    EXPECT_TRUE(fx.message_shown(PLACE_GET_FIELD, 35));
}

TEST_F(FieldAccess, WildcardsFindTheFirstFieldOfAType) {
    // Field number 0 takes the first field of the given record type, while record type 0 in the
    // get below finds field 20 whichever type holds it.
    ASSERT_EQ(put_field(1, 0, "HDR", h), 0);  // field 20, the header record's first
    char text[5];
    ASSERT_EQ(get_field(0, 20, text, h), 0);
    EXPECT_STREQ(text, "HDR ");
}

TEST_F(FieldAccess, ClearingARecordTypeBlanksTextAndZeroesTheRest) {
    // A filler that is neither blank nor zero, so every byte that clearing sets can be told from
    // one it skipped.
    std::memset(file_control(h).record_buffer, 0x55, 40);
    ASSERT_EQ(put_field(2, 2, "JONES", h), 0);
    // Confirms the state is 'Y' beforehand, so the 'N' expected later must come from the clearing.
    ASSERT_EQ(find_field(2, 2, h)->key_state, 'Y');
    ASSERT_EQ(clear_record_buffer(2, h), 0);

    EXPECT_EQ(stored_text(1), "      ");
    EXPECT_EQ(stored_text(2), "     ");
    EXPECT_EQ(find_field(2, 2, h)->key_state, 'N');
    // Eight bytes are enough for the comparison, as the longest of these fields is the double,
    // field 4.
    const uint8_t zeros[8] = {};
    for (uint16_t field : {3, 4, 5, 6, 7, 8}) {
        const FieldDescriptor* f = find_field(2, field, h);
        EXPECT_EQ(0, std::memcmp(f->location, zeros, f->length)) << field;
    }
    // Bytes no data field covers are left alone.
    EXPECT_EQ(file_control(h).record_buffer[39], 0x55);
}

}  // namespace
}  // namespace kv
