// The search for keys that more than one row of an import gives, in memory that does not grow
// with the rows: the keys are sorted in runs of a fixed size, the runs that fill are spilled to
// a scratch file (tools/spill_file.h), and the runs are merged at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/btree.h"
#include "tools/spill_file.h"

namespace kv {

struct KeyEntry {
    int32_t row;
    int32_t line;
    uint16_t length;
    uint8_t slot;  // keys of different slots never repeat each other
    char key[INDEX_KEY_MAX];
};

// A row whose key an earlier row gave already: the earliest such row, and of its keys the one
// in the lowest slot.
struct KeyRepeat {
    int32_t row = 0;  // 0: no key repeats
    int32_t line = 0;
    uint8_t slot = 0;
    std::string key;
};

struct RepeatedKeys {
    size_t run_entries = 4096;  // keys sorted in memory at a time
    std::vector<KeyEntry> run;  // the run being filled
    std::vector<int64_t> spilled_runs;  // where each spilled run ends in the scratch file
    std::unique_ptr<SpillFile> spill;
};

// Adds the key of `slot` that row `row` (starting on `line`) gives: 0, or the failure of the
// scratch file when a full run cannot be spilled.
int16_t add_key(RepeatedKeys* keys, uint8_t slot, std::string_view key, int32_t row,
                int32_t line);
// The first repeat among the keys added: 0, or the failure of the scratch file.
int16_t first_repeat(RepeatedKeys* keys, KeyRepeat* repeat);

}  // namespace kv
