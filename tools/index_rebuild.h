// Repair of a company's files from its data files: index files are made anew from the records,
// and a data file's header is put back in step with its slots. Run it while no program uses the
// company: the files are opened exclusively, so that a file another console holds is reported
// instead of changed under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/company_data.h"

namespace kv {

// Rebuilds the index files of data file `data_file` (every one of its index slots, or only
// index file `only_index` when it is not 0). Each is created anew, empty and without the damaged
// mark, in the shape the dictionary gives it (a missing index file is created too), and receives
// its keys again: a "P" or "S" index the key of every live record; an index of another kind,
// which the record operations keep only on key changes, each entry it still held whose record is
// live, with that record's current key. Rebuilding every index of the data file also repairs
// its header (repair_data_header). The data file is read once, a run of records at a time, for
// its header's counts and every record's keys, before any index is made anew; each index is then
// built whole from its keys (btree_build). The keys are held in memory meanwhile: K bytes a live
// record for each "P" and "S" index rebuilt, and 4 bytes a key more while one is built. A data
// file whose size does not hold the registry's capacity is not touched. One line per change goes
// to `report`. 0, or the result of the failed step with `error` set.
int16_t rebuild_indexes(const Company& company, int data_file, int only_index,
                        std::vector<std::string>* report, std::string* error);

// Counts the live slots 1 to `capacity` (the registry's) of the data file open on `handle` and
// writes its header's capacity, live count, highest used and next-free hint anew when they
// differ. One line per number changed goes to `report`. 0 or the result of the failed read or
// write.
int16_t repair_data_header(int16_t handle, int32_t capacity, std::vector<std::string>* report);

}  // namespace kv
