// The chain walk of the consistency checker: every owner's chain of members (records/record_chains.h)
// followed from its first member along the next links, each member checked against its owner and
// its neighbours. Like the rest of the checker it takes no locks: run it while no program changes
// the files.
#pragma once

#include <span>

#include "records/record_chains.h"
#include "tools/checker.h"
#include "sources/company_data.h"

namespace kv {

// Walks the chains of every owner of the company: a link outside the member file or to a free
// record, a member whose owner field or previous link disagrees with the chain that reaches it, a
// chain that runs in a loop, a member two chains claim, an owner whose last member is not where
// its chain ends, and a live member no chain reaches. A chain whose files the company lacks is
// passed over. Returns the number of lines added.
// With `pending`, the faults that only wait for records yet to come go there instead: a link to a
// free record and the owner's last link its chain cannot reach past it, a member whose owner is
// free (a file of owners loaded before its members' file, or after it).
int check_chains(const Company& company, std::span<const ChainLinks> chains, Findings& findings,
                 Findings* pending = nullptr);

}  // namespace kv
