// The checker's chain walk on a company of owners (file 1) and their members (file 15): silent
// over sound chains, and each planted fault named once.
#include "tools/chain_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include <functional>
#include <string>
#include <vector>

#include "records/field_access.h"
#include "records/record_ops.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

// The tests address fields by these numbers: 54 and 55 are an owner's first and last member, 69 to
// 71 a member's owner, next and previous. The members' capacity of 8 is the upper bound in the
// finding "outside 1..8".
constexpr const char* CHAIN_DICTIONARY = R"(
application KVAR
file 1 "Owners" data length 32 path 1 capacity 5
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 18 code T 6
    field 54 first L 4
    field 55 last L 4
file 15 "Members" data length 32 path 1 capacity 8
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 69 owner L 4
    field 70 next L 4
    field 71 previous L 4
    field 153 number Y 1
)";

// Owner 1 with members 1, 2, 3 in that order; owner 2 with member 4; owner 3 with none.
class ChainFiles : public CompanyFixture {
public:
    // Links are written as plain record numbers before the records they name exist. This works
    // because adds to a new file number the records 1, 2, 3 and so on, so the order of the calls
    // fixes the chains; changing it breaks the numbers in the expected findings.
    ChainFiles() : CompanyFixture(CHAIN_DICTIONARY) {
        std::string error;
        EXPECT_EQ(open_data_file(company, 1, 0, &owners, &error), 0) << error;
        EXPECT_EQ(open_data_file(company, 15, 0, &members, &error), 0) << error;
        // An owner's arguments are its first and last member; 0 stands for no link.
        add_owner(1, 3);
        add_owner(4, 4);
        add_owner(0, 0);
        // A member's arguments are owner, next and previous, so record 1 belongs to owner 1, leads
        // to record 2 and has nothing before it.
        add_member(1, 2, 0);
        add_member(1, 3, 1);
        add_member(1, 0, 2);
        add_member(2, 0, 0);
    }

    // Plants a fault by changing one field. The record is read first so that its other fields go
    // back unchanged. A failed assertion leaves only this method, not the test that called it.
    void set(const OpenDataFile& file, int32_t record, uint16_t field, int32_t value) {
        ASSERT_EQ(record_op(RECORD_DATA, &record, file.data, OP_GET), 0);
        ASSERT_EQ(put_field(RECORD_DATA, field, &value, file.data), 0);
        ASSERT_EQ(record_op(RECORD_DATA, &record, file.data, OP_PUT), 0);
    }

    Findings findings() {
        Findings found;
        // The span holds just one chain description, so the findings come from the ship-to chain
        // alone.
        check_chains(company, std::span(&SHIP_TO_CHAIN, 1), found);
        return found;
    }

    OpenDataFile owners, members;

private:
    void add_owner(int32_t first, int32_t last) {
        // The buffer belongs to the file handle and still holds the record added before, so it is
        // cleared before the links are put in.
        clear_record_buffer(RECORD_DATA, owners.data);
        put_field(RECORD_DATA, 54, &first, owners.data);
        put_field(RECORD_DATA, 55, &last, owners.data);
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_DATA, &record, owners.data, OP_ADD), 0);
    }
    void add_member(int32_t owner, int32_t next, int32_t previous) {
        clear_record_buffer(RECORD_DATA, members.data);
        put_field(RECORD_DATA, 69, &owner, members.data);
        put_field(RECORD_DATA, 70, &next, members.data);
        put_field(RECORD_DATA, 71, &previous, members.data);
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_DATA, &record, members.data, OP_ADD), 0);
    }
};

TEST(ChainCheck, SoundChainsGiveNoFinding) {
    ChainFiles files;
    EXPECT_TRUE(files.findings().empty());
    EXPECT_TRUE(files.check().empty()) << "the company check walks the ship-to chains too";
}

// A header whose capacity says far more records than the file holds (the largest number it can
// hold) bounds the walk by the file instead: the chains are walked as they are, at once.
TEST(ChainCheck, ADamagedCapacityIsHeldToTheFile) {
    ChainFiles files;
    for (int file : {1, 15}) {
        std::fstream data(files.path(file), std::ios::in | std::ios::out | std::ios::binary);
        // Capacity is the third four-byte field of the header record, hence byte 8. The stream
        // closes at the end of each turn, which brings the bytes into the file before the check
        // reads it.
        data.seekp(8);
        data.write("\x7F\xFF\xFF\xFF", 4);
    }
    EXPECT_TRUE(files.findings().empty());
}

// Each case plants its fault in a new company, and the findings must match in number, order and
// wording, so a side effect of a fault has to be listed as well.
TEST(ChainCheck, EachPlantedFaultIsNamed) {
    struct Case {
        const char* what;
        std::function<void(ChainFiles&)> plant;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"a broken back link",
         [](ChainFiles& f) { f.set(f.members, 3, 71, 1); },
         {"ship-to record 3 links back to 1, the chain comes from 2"}},
        {"a loop",
         [](ChainFiles& f) { f.set(f.members, 3, 70, 1); },
         {"the chain of owner 1 runs in a loop: the next link of ship-to record 3 leads back to "
          "record 1"}},
        {"a wrong owner",
         [](ChainFiles& f) { f.set(f.members, 2, 69, 2); },
         {"ship-to record 2 in the chain of owner 1 names owner 2"}},
        {"a member two chains claim",
         [](ChainFiles& f) {
             // Owner 3 had no chain, so both ends are set to record 2. Its walk stops there
             // because owner 1 already claims that record; no member is counted as reached, which
             // is why the second finding says that the chain ends at 0.
             f.set(f.owners, 3, 54, 2);
             f.set(f.owners, 3, 55, 2);
         },
         {"ship-to record 2 is claimed by the chains of owners 1 and 3",
          "owner record 3 names 2 as its last ship-to, its chain ends at 0"}},
        {"a link outside the file",
         [](ChainFiles& f) { f.set(f.members, 4, 70, 99); },
         {"the next link of ship-to record 4 names record 99, outside 1..8"}},
        {"a link to a free record",
         [](ChainFiles& f) { f.set(f.owners, 3, 54, 7); },
         {"the first link of owner 3 names record 7, which is free"}},
        {"a wrong last member",
         [](ChainFiles& f) { f.set(f.owners, 1, 55, 2); },
         {"owner record 1 names 2 as its last ship-to, its chain ends at 3"}},
        {"a member no chain reaches",
         [](ChainFiles& f) { f.set(f.owners, 2, 54, 0); },
         {"owner record 2 names 4 as its last ship-to, its chain ends at 0",
          "ship-to record 4 is in no chain (it names owner 2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChainFiles files;
        c.plant(files);
        const Findings found = files.findings();
        std::vector<std::string> texts;
        // Cuts the file name off at the first ": ". A later one, as in the text of the loop
        // finding, stays.
        for (const std::string& line : found) texts.push_back(line.substr(line.find(": ") + 2));
        EXPECT_EQ(texts, c.named);
    }
}

}  // namespace
}  // namespace kv::test
