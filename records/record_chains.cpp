/*
 * Follows the links between records of a member file: start_chain_walk fills a ChainWalk, and each
 * next_chain_member call advances it.
 */
#include "records/record_chains.h"

#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"

namespace kv {

int16_t start_chain_walk(ChainWalk* walk, int16_t handle, uint16_t next_field, int32_t first) {
    FileHeader header;
    const int16_t status = read_file_header_waiting(&header, handle);
    walk->handle = handle;
    walk->next_field = next_field;
    walk->next = first;
    walk->steps_left = status == 0 ? header.capacity : 0;
    return status;
}

int32_t next_chain_member(ChainWalk* walk) {
    if (walk->next <= 0 || walk->steps_left <= 0) return 0;
    int32_t member = walk->next;
    // With a capacity of 3, a ring of records 1 and 2 gives 1, 2, 1 and then 0.
    --walk->steps_left;
    const int16_t status = record_op(RECORD_DATA, &member, walk->handle, OP_GET);
    if (status != 0) {
        walk->next = 0;
        return -status;
    }
    // Cleared first, so the walk ends should get_field store nothing.
    walk->next = 0;
    get_field(RECORD_DATA, walk->next_field, &walk->next, walk->handle);
    return member;
}

}  // namespace kv
