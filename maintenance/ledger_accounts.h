// The general-ledger accounts of a department's distribution pairs. When the control record
// names a general-ledger company, a typed account is checked against that company's account
// index (application KVGL) and completed from the first account that begins with it; without a
// ledger it is only filled out to its width with "0" characters.
#pragma once

#include <cstdint>

namespace kv {

// A distribution account: 7 characters and a NUL.
constexpr int ACCOUNT_CHARS = 7;
constexpr int ACCOUNT_BYTES = ACCOUNT_CHARS + 1;

// The ledger's index of accounts by number, asked for in the negative form (65533) so that a
// ledger that cannot be opened leaves the accounts unchecked instead of ending the program.
constexpr int16_t LEDGER_ACCOUNT_INDEX = -3;

// Opens the account index of the ledger company the control record of `customer_file` names;
// `*ledger_index` is its handle, or -1 when the record names none ("00" or blank) or the index
// cannot be opened (its failure shown).
void open_ledger_accounts(int16_t customer_file, int16_t* ledger_index);

// Settles a typed account: blank stays blank; with a ledger index (not -1) the account becomes
// the first 7 characters of the first key that begins with the typed text, and a text that no
// key begins with gives 62; without one the text is filled out with "0" characters. 0, 62, or
// the failure of the index search.
int16_t settle_account(char (&account)[ACCOUNT_BYTES], int16_t ledger_index);

// Whether `code` suits a pair with these accounts: "C" cost, "S" sales or "P" payment, or blank
// (or NUL) while both accounts are blank.
bool pair_code_valid(char code, const char* debit, const char* credit);

}  // namespace kv
