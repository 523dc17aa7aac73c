// The checker's balance check on an open item file of two items: the control total is compared
// with the items' balances, and the walk over the items stays within the file.
#include "tools/balance_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "records/field_access.h"
#include "records/record_ops.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

constexpr const char* OPEN_ITEM_DICTIONARY = R"(
application KVAR
file 6 "Open items" data length 32 path 1 capacity 8
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
    field 64 control_total D 8
  record 2
    field 79 balance D 8
)";

enum : uint16_t { CONTROL_TOTAL = 64, BALANCE = 79 };

// Items of 30.00 and 12.50 under a control total of 40.00: one finding.
class OpenItems : public CompanyFixture {
public:
    OpenItems() : CompanyFixture(OPEN_ITEM_DICTIONARY) {
        std::string error;
        EXPECT_EQ(open_data_file(company, 6, 0, &items, &error), 0) << error;
        for (double balance : {30.0, 12.5}) {
            clear_record_buffer(RECORD_DATA, items.data);
            EXPECT_EQ(put_field(RECORD_DATA, BALANCE, &balance, items.data), 0);
            int32_t record = 0;
            EXPECT_EQ(record_op(RECORD_DATA, &record, items.data, OP_ADD), 0);
        }
        int32_t header = 0;
        const double control = 40;
        EXPECT_EQ(record_op(RECORD_HEADER, &header, items.data, OP_GET), 0);
        EXPECT_EQ(put_field(RECORD_HEADER, CONTROL_TOTAL, &control, items.data), 0);
        EXPECT_EQ(record_op(RECORD_HEADER, &header, items.data, OP_PUT), 0);
    }

    Findings findings() {
        Findings found;
        check_balances(company, found);
        return found;
    }

    OpenDataFile items;
};

const Findings DISAGREEMENT = {
    "KVAR0106.DAT: the control total is 40.00, the open items' balances add up to 42.50"};

// A capacity far beyond the file's nine slots (a damaged header) must not send the walk through
// every slot it names: the file's own size bounds it, and the finding is the same.
TEST(BalanceCheck, ADamagedCapacityIsHeldToTheFile) {
    OpenItems files;
    const auto reads_of_a_check = [&] {
        const int before = files.fx.fake.calls(FakeOs::Call::read);
        EXPECT_EQ(files.findings(), DISAGREEMENT);
        return files.fx.fake.calls(FakeOs::Call::read) - before;
    };
    const int sound = reads_of_a_check();
    {
        std::fstream data(files.path(6), std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(8);
        data.write("\x00\x01\x86\xA0", 4);  // 100000
    }
    EXPECT_EQ(reads_of_a_check(), sound);
}

}  // namespace
}  // namespace kv::test
