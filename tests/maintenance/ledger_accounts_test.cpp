// The distribution accounts of a department: completed from the general ledger's account index
// when there is a ledger, filled out with "0" characters when there is none, and the rule of a
// pair's code.
#include "maintenance/ledger_accounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/message_numbers.h"
#include "files/index_file.h"
#include "files/registry_file.h"
#include "frame/customer_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "tests/support/data_fixture.h"

namespace kv {
namespace {

using test::DataFixture;

constexpr uint8_t CUSTOMERS = 1;
constexpr uint8_t ACCOUNTS = 2;
constexpr uint8_t BY_NUMBER = 3;
constexpr uint16_t F_ACCOUNT = 10;
// Kept small, like CAPACITY below, since no test adds more than three accounts.
constexpr int16_t MAX_KEYS = 4;
constexpr int32_t CAPACITY = 10;

// A customer file whose control record holds the ledger company, and an account file with its
// index of 7-character account numbers.
class LedgerAccounts : public ::testing::Test {
protected:
    // The account field and the index slot share the letter 'P', which ties the field to file
    // BY_NUMBER. The tests rely on this: they add account records and never enter a key
    // themselves.
    void SetUp() override {
        FileLayout customers;
        customers.number = CUSTOMERS;
        customers.record_length = 64;
        customers.layouts = {{RECORD_HEADER, {{1, 'X', 16}, {CONTROL_GL_COMPANY, 'T', 2}}},
                             {RECORD_DATA, {{18, 'T', 6}}}};
        FileLayout accounts;
        accounts.number = ACCOUNTS;
        accounts.record_length = 32;
        accounts.index_slots = {{BY_NUMBER, 'P'}};
        accounts.layouts = {{RECORD_HEADER, {{1, 'X', 16}}},
                            {RECORD_DATA, {{F_ACCOUNT, 'T', ACCOUNT_CHARS, 'P'}}}};
        const FileLayout files[] = {customers, accounts,
                                    test::text_index_layout(BY_NUMBER, F_ACCOUNT, ACCOUNT_CHARS,
                                                            MAX_KEYS)};
        fx.install(files, CAPACITY);
        // The record length comes from the layout just installed, so the index file and its
        // registry entry agree.
        const IndexFileShape shape{files[2].record_length, ACCOUNT_CHARS + 4, MAX_KEYS, 8,
                                   4 * CAPACITY};
        // The index file is created by a call of its own and has to exist before open_files is
        // asked for it.
        ASSERT_EQ(create_index_file(fx.data_path(BY_NUMBER).c_str(), shape), 0);
        // No count is passed with the list; the entry with file 0 and a null handle pointer ends
        // it.
        OpenRequest list[] = {{CUSTOMERS, 0, 0, &customer_file},
                              {ACCOUNTS, 0, 0, &account_file},
                              {BY_NUMBER, 0, 0, &account_index},
                              {0, 0, 0, nullptr}};
        ASSERT_EQ(open_files("KVAR", "01", list), 0);
    }

    // The account goes into the record buffer first, and OP_ADD then stores that buffer as a new
    // record. Its number is not handed back, because the tests find accounts by key.
    void add_account(const char* number) {
        ASSERT_EQ(put_field(RECORD_DATA, F_ACCOUNT, number, account_file), 0);
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_DATA, &record, account_file, OP_ADD), 0);
    }

    // The control record is read before the one field is changed, so that writing it back keeps
    // the rest of the header as it was.
    void name_ledger(const char* company) {
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_HEADER, &record, customer_file, OP_GET), 0);
        ASSERT_EQ(put_field(RECORD_HEADER, CONTROL_GL_COMPANY, company, customer_file), 0);
        ASSERT_EQ(record_op(RECORD_HEADER, &record, customer_file, OP_PUT), 0);
    }

    DataFixture fx;
    // A handle of -1 stands for a file that is not open; settle_account takes the same value as
    // "no ledger".
    int16_t customer_file = -1;
    int16_t account_file = -1;
    int16_t account_index = -1;
};

// The typed text as the field entry leaves it: blank-padded to the field's width.
std::string settled(const char* typed, int16_t index, int16_t* status) {
    char account[ACCOUNT_BYTES] = {};
    // "12" becomes "12" and five blanks. The buffer is then changed in place, so the returned
    // string is what settle_account left there.
    std::snprintf(account, sizeof account, "%-7s", typed);
    *status = settle_account(account, index);
    return account;
}

// Only the blanks behind the text turn into zeros: "12" gives "1200000", seven characters stay as
// they are, and an empty entry stays blank. "4A" is accepted too, so without a ledger letters are
// no reason to refuse.
TEST_F(LedgerAccounts, WithoutALedgerTheTextIsFilledOutWithZeros) {
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"12", "1200000"}, {"4100", "4100000"}, {"1234567", "1234567"}, {"", "       "},
        {"4A", "4A00000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        int16_t status = -1;
        EXPECT_EQ(settled(c.typed, -1, &status), c.stored);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(LedgerAccounts, WithALedgerTheFirstAccountBeginningWithTheTextIsTaken) {
    add_account("5010000");
    add_account("4010000");
    add_account("4020000");
    // With a ledger the text is the beginning of a key and is not filled out: "402" finds 4020000.
    // "41" sorts between 4010000 and 4020000 and begins neither; "6" sorts behind the last key.
    const struct {
        const char* typed;
        const char* stored;
        int16_t status;
    } cases[] = {
        {"5", "5010000", 0},
        {"4", "4010000", 0},        // the first of two in key order
        {"402", "4020000", 0},
        {"4020000", "4020000", 0},
        {"", "       ", 0},         // blank is not looked up
        {"6", "6      ", MSG_INVALID_ENTRY},
        {"41", "41     ", MSG_INVALID_ENTRY},  // a key follows it, but does not begin with it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        int16_t status = -1;
        const std::string account = settled(c.typed, account_index, &status);
        EXPECT_EQ(status, c.status);
        // A refused entry is judged by its status alone; the text it leaves in the buffer is not
        // compared.
        if (c.status == 0) {
            EXPECT_EQ(account, c.stored);
        }
    }
}

// An open index without keys is not the same as no ledger: "1" is refused here, while with index
// -1 it would be filled out to "1000000" and accepted.
TEST_F(LedgerAccounts, AnEmptyLedgerKnowsNoAccount) {
    int16_t status = -1;
    settled("1", account_index, &status);
    EXPECT_EQ(status, MSG_INVALID_ENTRY);
}

TEST_F(LedgerAccounts, NoLedgerIsOpenedWhenTheControlRecordNamesNoneOrOneThatIsMissing) {
    for (const char* company : {"00", "  ", "", "07"}) {
        SCOPED_TRACE(company);
        name_ledger(company);
        // Starts at a value that is neither -1 nor set by the fixture, so a call that left the
        // handle untouched would fail the test.
        int16_t ledger = 99;
        open_ledger_accounts(customer_file, &ledger);
        EXPECT_EQ(ledger, -1);
    }
}

// A blank or null code passes only when both accounts are blank, while C, S and P pass with one
// account, both or, as the S case shows, none. X is refused even for a blank pair, and a small c
// is not taken for C.
TEST(PairCode, CostSalesOrPaymentAlwaysBlankOnlyForABlankPair) {
    const struct {
        char code;
        const char* debit;
        const char* credit;
        bool valid;
    } cases[] = {
        {'C', "1200000", "       ", true}, {'S', "       ", "4010000", true},
        {'P', "1200000", "4010000", true}, {'S', "       ", "       ", true},
        {' ', "       ", "       ", true}, {'\0', "", "", true},
        {' ', "1200000", "       ", false}, {' ', "       ", "4010000", false},
        {'X', "       ", "       ", false}, {'c', "1200000", "4010000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.code << "' " << c.debit << "/" << c.credit);
        EXPECT_EQ(pair_code_valid(c.code, c.debit, c.credit), c.valid);
    }
}

}  // namespace
}  // namespace kv
