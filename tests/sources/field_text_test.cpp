// The text form of field values, which the demo data, CSV import and export and the dump of
// data files share: each type reads back what it writes, and a text that is no value of the
// field is refused with the record buffer unchanged.
#include "sources/field_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/stored_numbers.h"
#include "records/registry.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

// A row is either accepted or refused: with `shown` set, `refusal` stays nullptr; with `shown`
// nullptr, `refusal` must be set, because the test searches the error for it.
struct TextCase {
    uint16_t field;
    const char* text;
    const char* shown;    // what field_text gives back; nullptr: the text is refused
    const char* refusal;  // part of the reason for a refused text
};

// The pairs sit on either side of a limit. Field 13 is stored in ten-thousandths as 32 bits, so
// 214748.3647 becomes 2147483647, the largest signed value, and 214748.3648 is one too many. An
// accepted text need not come back as typed: the empty text of field 20 reads back as 0x000000.
const TextCase CASES[] = {
    {10, "AB", "AB", nullptr},
    {10, "", "", nullptr},
    {10, "ABCDEFG", nullptr, "longer than 6"},
    {13, "12.3457", "12.3457", nullptr},
    {13, "-0.5", "-0.5", nullptr},
    {13, "214748.3647", "214748.3647", nullptr},
    {13, "214748.3648", nullptr, "outside"},
    {13, "12.34567", nullptr, "more than four decimals"},
    {13, "1e5", nullptr, "not a number"},
    {13, ".", nullptr, "not a number"},
    {14, "-32768", "-32768", nullptr},
    {14, "32768", nullptr, "outside"},
    {14, "12x", nullptr, "not a whole number"},
    {15, "07/04/86", "07/04/86", nullptr},
    {15, "02/29/84", "02/29/84", nullptr},
    {15, "12.31.99", "12.31.99", nullptr},
    {15, "", "", nullptr},
    {15, "02/29/85", nullptr, "not a date"},
    {15, "13/01/86", nullptr, "not a date"},
    {15, "7/4/86", nullptr, "not a date"},
    {16, "255", "255", nullptr},
    {16, "256", nullptr, "outside"},
    {16, "-1", nullptr, "outside"},
    {17, "A", "A", nullptr},
    {17, "ABC", nullptr, "longer than 2"},
    {18, "-2147483648", "-2147483648", nullptr},
    {19, "0.0001", "0.0001", nullptr},
    {19, "-12.5", "-12.5", nullptr},
    {20, "0x00ff10", "0x00ff10", nullptr},
    {20, "", "0x000000", nullptr},
    {20, "0xff", nullptr, "hex digits"},
};

class FieldTextTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a file that did
    // not open.
    void SetUp() override {
        std::string error;
        ASSERT_EQ(open_data_file(company.company, ITEMS, 0, &items, &error), 0) << error;
    }
    // The result is dereferenced at once, so `number` must be a field of ITEMS.
    const FieldDescriptor& field(uint16_t number) const {
        return *find_field(RECORD_DATA, number, items.data);
    }
    // Returns a copy of the bytes, so a snapshot taken before a put stays as it was when the
    // buffer changes.
    std::vector<uint8_t> stored(uint16_t number) const {
        const FieldDescriptor& f = field(number);
        return {f.location, f.location + f.length};
    }

    CompanyFixture company;
    OpenDataFile items;
};

TEST_F(FieldTextTest, EachTypeReadsBackWhatItWritesAndRefusesWhatDoesNotFit) {
    for (const TextCase& c : CASES) {
        SCOPED_TRACE(std::to_string(c.field) + " \"" + c.text + "\"");
        // Starting from a cleared buffer keeps one row's value from leaking into the next row for
        // the same field.
        clear_record_buffer(RECORD_DATA, items.data);
        const std::vector<uint8_t> before = stored(c.field);
        std::string error;
        const bool stored_ok = put_field_text(items.data, field(c.field), c.text, &error);
        EXPECT_EQ(stored_ok, c.shown != nullptr) << error;
        if (c.shown != nullptr) {
            EXPECT_EQ(field_text(items.data, field(c.field)), c.shown);
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(stored(c.field), before);
        }
    }
}

TEST_F(FieldTextTest, StoredFormsAreTheFieldAccessOnes) {
    std::string error;
    ASSERT_TRUE(put_field_text(items.data, field(13), "12.3457", &error));
    // 12.3457 times 10000 is 123457, stored with the high byte first.
    EXPECT_EQ(load_be32(field(13).location), 123457u);
    ASSERT_TRUE(put_field_text(items.data, field(10), "AB", &error));
    EXPECT_EQ(std::memcmp(field(10).location, "AB    ", 6), 0);
    ASSERT_TRUE(put_field_text(items.data, field(17), "A", &error));
    // Field 17 is filled up with a zero byte, where field 10 above is filled with blanks.
    EXPECT_EQ(stored(17), (std::vector<uint8_t>{'A', 0}));
    ASSERT_TRUE(put_field_text(items.data, field(16), "200", &error));
    EXPECT_EQ(stored(16), std::vector<uint8_t>{200});
}

TEST_F(FieldTextTest, ASecondaryKeyFieldNotesItsChange) {
    // Held by reference, so the check below reads the state that the put left in the live
    // descriptor.
    FieldDescriptor& name = *find_field(RECORD_DATA, 11, items.data);
    refresh_saved_keys(RECORD_DATA, items.data);
    std::string error;
    ASSERT_TRUE(put_field_text(items.data, name, "OTHER", &error));
    EXPECT_EQ(name.key_state, 'Y');
}

}  // namespace
}  // namespace kv::test
