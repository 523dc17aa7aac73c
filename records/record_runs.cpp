/*
 * Gathers consecutive records in one buffer, so a pass over a file costs one service call per run
 * of records. start_record_run sizes the buffer and seeks once; later reads and writes go on from
 * where the last transfer ended. A writer must finish with flush_record_run, because append_record
 * writes only when it meets a full buffer.
 */
#include "records/record_runs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/result_codes.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr int32_t TRANSFER_BYTES_MAX = std::numeric_limits<int16_t>::max();
constexpr int32_t AT_POSITION = -1;  // the record number of a transfer at the current position

int16_t run_bytes(const RecordRun& run, int32_t records) {
    return static_cast<int16_t>(records * run.record_length);
}

}  // namespace

int16_t start_record_run(RecordRun* run, int16_t handle, int16_t record_length, int32_t first) {
    const int64_t offset = record_offset(first, record_length);
    // Has to come before the division by record_length below; the offset must also fit the 32-bit
    // position svc_seek is given.
    if (record_length <= 0 || first < 0 || offset > std::numeric_limits<int32_t>::max())
        return RC_BAD_RECNO;
    run->handle = handle;
    run->record_length = record_length;
    // Records of 148 bytes give 32767 / 148 = 221 per transfer, 32708 bytes, so run_bytes stays
    // within 16 bits.
    run->per_transfer = std::max<int32_t>(1, TRANSFER_BYTES_MAX / record_length);
    run->held = 0;
    run->bytes.assign(static_cast<size_t>(run->per_transfer) * static_cast<size_t>(record_length),
                      0);
    return svc_seek(handle, static_cast<int32_t>(offset));
}

int16_t read_record_run(RecordRun* run, int32_t count) {
    // Cleared first, so a refused or failed read leaves no records of the previous run counted.
    run->held = 0;
    if (count < 1 || count > run->per_transfer) return RC_BAD_RECNO;
    const int16_t rc =
        svc_read(run->bytes.data(), AT_POSITION, run_bytes(*run, count), run->handle);
    if (rc == RC_OK) run->held = count;
    return rc;
}

int16_t append_record(RecordRun* run, const uint8_t* record) {
    if (run->held == run->per_transfer) {
        const int16_t rc = flush_record_run(run);
        if (rc != RC_OK) return rc;
    }
    std::memcpy(run->bytes.data() + static_cast<size_t>(run->held) * run->record_length, record,
                static_cast<size_t>(run->record_length));
    ++run->held;
    return RC_OK;
}

int16_t flush_record_run(RecordRun* run) {
    if (run->held == 0) return RC_OK;
    const int16_t rc =
        svc_write(run->bytes.data(), AT_POSITION, run_bytes(*run, run->held), run->handle);
    // Emptied even when the write fails: those records are dropped and a second flush does not
    // write them again.
    run->held = 0;
    return rc;
}

}  // namespace kv
