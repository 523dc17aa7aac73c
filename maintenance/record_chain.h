// The chain of records an owner holds (records/record_chains.h): finding the place of a number in a
// chain kept in ascending order, linking a new or moved member in after that place, unlinking a
// member, and deleting a whole chain. One descriptor serves every chain: the member file and its
// two link fields, the first and last member (the owner's two fields), the insertion point and
// the member being added, changed or deleted.
//
// The owner's record lock guards its whole chain: a program changes a chain only while it holds
// its owner. The neighbours a link joins are rewritten under that lock alone; those an unlink or
// a move joins are each locked besides around their rewrite, waiting while another console reads
// them under a lock.
#pragma once

#include <cstdint>

#include "records/record_chains.h"

namespace kv {

struct RecordChain {
    int16_t handle = -1;  // the member file
    uint16_t next_field = 0;
    uint16_t previous_field = 0;
    int32_t insertion = 0;  // the member after which a new or moved one goes; 0 = the head
    int32_t first = 0;
    int32_t last = 0;
    int32_t current = 0;  // the member being added, changed or deleted
};

// An empty chain on the member file open on `handle`, with nothing current.
RecordChain chain_on(int16_t handle, const ChainLinks& links);

// First and last from the owner in the record buffer of the owner file open on `owner_handle`.
void take_chain_ends(RecordChain& chain, const ChainLinks& links, int16_t owner_handle);
// First and last into the owner's record buffer, and the owner rewritten; 0 or the failure.
int16_t store_chain_ends(const RecordChain& chain, const ChainLinks& links, int16_t owner_handle,
                         int32_t owner_record);

// Walks the chain, kept in ascending order of the one-byte field `order_field`, for the place of
// `number`: the insertion point becomes the member after which it goes (0: the head). True when
// a member already has the number. A walk that fails to read, or meets more members than the
// file holds (a damaged chain), stops there.
bool find_chain_place(RecordChain& chain, uint16_t order_field, uint8_t number);

// With `add`, first adds the record buffer as a new member (it becomes current; a failed add
// links nothing); then links the current member in after the insertion point. Its own links must
// be 0. 0 or the first failure.
int16_t link_chain_record(RecordChain& chain, bool add);

// Deletes the current member and joins its neighbours; 0 or the first failure.
int16_t unlink_chain_record(RecordChain& chain);

// Moves the current member, whose new values (a new number in `order_field` among them) are in
// the record buffer, to the place of its number: it is written with both links 0, its neighbours
// are joined, and it is linked in again after its new predecessor among the others, never after
// itself. The caller holds its lock. 0 or the first failure.
int16_t move_chain_record(RecordChain& chain, uint16_t order_field);

// Deletes every member from the first along the next links and leaves the chain empty; 0 or the
// first failure, with the members not reached still chained from first. `before_delete`, when
// given, runs for each member read into the record buffer before it goes; its failure stops
// the deleting there.
int16_t delete_chain(RecordChain& chain, int16_t (*before_delete)(int32_t member) = nullptr);

}  // namespace kv
