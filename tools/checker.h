// The consistency checker: walks a data file and its index files and lists every inconsistency
// as one readable line. It reads through the system services only and checks every node number,
// count and record number before using it, so it reports on damaged files instead of failing
// on them. It takes no locks: run it while no program changes the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

using Findings = std::vector<std::string>;

// The index open on `handle` (node size = its FileControl record length): header, damaged
// mark, key order, node counts, equal leaf depth, nodes reached twice or out of range, nodes in
// use, free-node marks. The keys met, in tree order, go to `keys` when given. Returns the number
// of lines added to `findings`.
int check_index(int16_t handle, Findings& findings, std::vector<std::string>* keys = nullptr);

// The data file open on `handle`: header counts against the slots, highest used, free-slot
// marks. Returns the number of lines added.
int check_data_file(int16_t handle, Findings& findings);

// What keeps the size of the file open on `handle` (a data or an index file) from holding
// record 0 and records 1 to `capacity` exactly; empty when it holds them.
std::string size_fault(int16_t handle, int32_t capacity);

// The file open on `handle` against the capacity its registry gives it: the capacity in its
// header (bytes 8-11 of a data and of an index file alike) and its size. Returns the number of
// lines added.
int check_capacity(int16_t handle, int32_t registry_capacity, Findings& findings);

// The index on `index_handle` against the data file on `data_handle`: entries without a live
// record or with a stale key and, when `complete` (a "P" or "S" index), live records without
// their entry. Returns the number of lines added.
int check_index_entries(int16_t data_handle, int16_t index_handle, bool complete,
                        Findings& findings);

// Reads record `record` of the data file open on `handle` into its record buffer without
// waiting for locks: 1 when it is live, 0 when its slot is marked free, else the read's failure
// negated.
int read_checked_record(int16_t handle, int32_t record);

// The data file, then every index of its index slots that is open (as find_open_file finds it),
// each by itself and against the data. Returns the number of lines added.
int check_files(int16_t data_handle, Findings& findings);

}  // namespace kv
