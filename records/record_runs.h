// Runs of consecutive records moved with one transfer for as many records as a transfer holds,
// for work that passes over a whole file from one record on: reading every record of a data
// file, writing the nodes of a new index. The run keeps the file's position, so nothing else may
// transfer at the handle's current position while a run is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

struct RecordRun {
    int16_t handle = -1;
    int16_t record_length = 0;
    int32_t per_transfer = 0;    // the records of one transfer (the service's length is 16-bit)
    int32_t held = 0;            // records in `bytes`: read, or waiting to be written
    std::vector<uint8_t> bytes;  // per_transfer records
};

// A run over the file open on `handle` from record `first` on (its offset below 2 GB). 0 or the
// failure of positioning the file.
int16_t start_record_run(RecordRun* run, int16_t handle, int16_t record_length, int32_t first);

// Reads the next `count` records (1 to per_transfer) into the run's bytes; 0 or the read's
// failure.
int16_t read_record_run(RecordRun* run, int32_t count);
// Record i (0 .. held-1) of the last read.
inline const uint8_t* run_record(const RecordRun& run, int32_t i) {
    return run.bytes.data() + static_cast<size_t>(i) * static_cast<size_t>(run.record_length);
}

// Adds one record to write next, writing the run first when it is full; 0 or the write's
// failure.
int16_t append_record(RecordRun* run, const uint8_t* record);
// Writes the records still waiting; 0 or the write's failure.
int16_t flush_record_run(RecordRun* run);

}  // namespace kv
