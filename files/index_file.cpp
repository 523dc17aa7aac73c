/*
 * Creates an index file with no keys: a header record followed by free nodes. The shape is turned
 * into an IndexHeader and checked, then the file is created, filled and closed, also when filling
 * fails.
 */
#include "files/index_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "records/btree.h"
#include "records/record_runs.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr uint8_t MARK_NOT_DAMAGED = 'N';

IndexHeader empty_header(const IndexFileShape& shape) {
    IndexHeader header;
    header.next_free = 1;
    header.capacity = shape.capacity;
    header.key_length = shape.key_length;
    header.max_keys = shape.max_keys;
    header.max_height = shape.max_height;
    header.damaged = MARK_NOT_DAMAGED;
    return header;
}

int16_t write_records(const IndexHeader& header, int16_t node_size, int16_t handle) {
    std::vector<uint8_t> record(static_cast<size_t>(node_size), 0);
    store_index_header(header, record.data());
    // Record 0 is written on its own, because the run of node records starts at record 1.
    int16_t rc = svc_write(record.data(), 0, node_size, handle);
    // The header's buffer is reused as the image of a free node, so it may be overwritten only
    // after the header is written.
    std::fill(record.begin(), record.end(), uint8_t{0xFF});
    RecordRun nodes;
    if (rc == RC_OK) rc = start_record_run(&nodes, handle, node_size, 1);
    for (int32_t node = 1; rc == RC_OK && node <= header.capacity; ++node)
        rc = append_record(&nodes, record.data());
    // The flush result counts as part of the writing: success is reported only when it succeeds
    // too.
    return rc == RC_OK ? flush_record_run(&nodes) : rc;
}

}  // namespace

uint16_t node_size_for(int16_t key_length, int16_t max_keys) {
    const int needed = NODE_HEADER_BYTES + max_keys * entry_size(key_length);
    return static_cast<uint16_t>(std::max(needed, INDEX_HEADER_BYTES));
}

int16_t create_index_file(const char* path, const IndexFileShape& shape) {
    const IndexHeader header = empty_header(shape);
    // The geometry is checked before the create, which would replace an existing file.
    if (!index_geometry_valid(header, shape.node_size)) return RC_INDEX_DAMAGED;
    std::string name = path;
    int16_t handle = -1;
    int16_t rc = svc_create(name.data(), OPEN_EXCLUSIVE, &handle);
    if (rc != RC_OK) return rc;
    rc = write_records(header, static_cast<int16_t>(shape.node_size), handle);
    svc_close(handle);
    return rc;
}

}  // namespace kv
