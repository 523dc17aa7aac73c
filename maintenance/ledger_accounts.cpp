/*
 * Ties a department's accounts to a general ledger that may be absent. The handle left by
 * open_ledger_accounts decides what settle_account does with a typed account: from zero up it
 * searches the index, below zero it only pads. The company comes from the control record's buffer,
 * so that record must have been read before the ledger is opened.
 */
#include "maintenance/ledger_accounts.h"

#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "frame/customer_file.h"
#include "maintenance/maintenance.h"
#include "records/btree.h"
#include "records/record_ops.h"
#include "records/registry.h"

namespace kv {

namespace {

constexpr const char* LEDGER_APP = "KVGL";
constexpr int COMPANY_BYTES = 3;

// The length of the text without its trailing blanks.
int text_length(const char* text, int most) {
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(most)));
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

}  // namespace

void open_ledger_accounts(int16_t customer_file, int16_t* ledger_index) {
    *ledger_index = -1;
    char company[COMPANY_BYTES] = {};
    text_field(RECORD_HEADER, CONTROL_GL_COMPANY, customer_file, company, sizeof company);
    if (is_blank(company) || std::strcmp(company, "00") == 0) return;
    OpenRequest ledger[] = {{LEDGER_ACCOUNT_INDEX, 0, 0, ledger_index}, {0, 0, 0, nullptr}};
    if (open_files(LEDGER_APP, company, ledger) != 0) *ledger_index = -1;
}

int16_t settle_account(char (&account)[ACCOUNT_BYTES], int16_t ledger_index) {
    const int length = text_length(account, ACCOUNT_CHARS);
    // Cuts the text after its last character that is not blank. Without a ledger "4010" then gets
    // three "0" characters and becomes "4010000".
    account[length] = '\0';
    if (length == 0) {
        format_to_buffer(account, "%*r", ACCOUNT_CHARS, ' ');
        return 0;
    }
    if (ledger_index < 0) {
        std::memset(account + length, '0', static_cast<size_t>(ACCOUNT_CHARS - length));
        return 0;
    }
    // The search leaves the key it stopped at in this buffer, so it needs room for a whole index
    // key. The account itself is overwritten only after a hit.
    uint8_t key[INDEX_KEY_MAX] = {};
    std::memcpy(key, account, static_cast<size_t>(length));
    const int32_t found = find_key(key, static_cast<int16_t>(length), KEY_PREFIX, ledger_index);
    if (found == -RC_KEY_NOT_FOUND || found == -RC_SHORT) return MSG_INVALID_ENTRY;
    if (found < 0) return static_cast<int16_t>(-found);
    std::memcpy(account, key, ACCOUNT_CHARS);
    account[ACCOUNT_CHARS] = '\0';
    return 0;
}

bool pair_code_valid(char code, const char* debit, const char* credit) {
    // One of the three letters passes even when both accounts are blank; a blank code fails as
    // soon as one account is filled.
    if (code == 'C' || code == 'S' || code == 'P') return true;
    return (code == ' ' || code == '\0') && is_blank(debit) && is_blank(credit);
}

}  // namespace kv
