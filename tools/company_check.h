// The consistency check of a whole company: every data file of its dictionary with the index
// files of its slots (tools/checker.h), every index file that no data file names, by itself, the
// chains of the module's files (tools/chain_check.h), and the open items' control total
// (tools/balance_check.h).
// A file that cannot be opened is a finding of its own. Run it while no program changes the
// files: the checker takes no locks.
#pragma once

#include "sources/company_data.h"
#include "tools/checker.h"

namespace kv {

// The findings over every file of the company, one line each; none when everything agrees.
Findings check_company(const Company& company);

// The company's registry against the application's installed dictionary: every file in both,
// alike but for its capacity (which a company may choose). A file whose fields moved would be
// read at the wrong places. One line per file that differs, naming its first difference.
Findings compare_with_installed(const Dictionary& registry, const Dictionary& installed);

}  // namespace kv
