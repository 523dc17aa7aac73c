// The balance check of the consistency checker: the open item file's control total (header field
// 64) against the total of every open item's balance (79), which the budget posting moves
// together. (A customer's own balance is not checked: the customer master lets it be typed.)
// Amounts agree when they round to the same cents. Like the rest of the checker it takes no
// locks.
#pragma once

#include "sources/company_data.h"
#include "tools/checker.h"

namespace kv {

// Adds a line when the control total disagrees with the open items; a company without the open
// item file is passed over. Returns the lines added.
int check_balances(const Company& company, Findings& findings);

}  // namespace kv
