/*
 * Links, unlinks, moves and deletes records that name each other by record number in a next and a
 * previous field, 0 meaning no neighbour. Members are altered in the member file's record buffer,
 * so values needed later are copied out before another member is read. The search leaves its
 * insertion point in the descriptor for the linking that follows. New ends stay in the descriptor
 * until store_chain_ends puts them into the owner.
 */
#include "maintenance/record_chain.h"

#include "records/record_ops.h"
#include "base/result_codes.h"
#include "system/sys_service.h"
#include "maintenance/maintenance.h"

namespace kv {

namespace {

int32_t member_link(const RecordChain& chain, uint16_t field) {
    return static_cast<int32_t>(numeric_field(RECORD_DATA, field, chain.handle));
}

void set_member_link(const RecordChain& chain, uint16_t field, int32_t member) {
    put_numeric_field(RECORD_DATA, field, member, chain.handle);
}

int16_t read_member(const RecordChain& chain, int32_t member) {
    return record_op(RECORD_DATA, &member, chain.handle, OP_GET);
}

int16_t rewrite_member(const RecordChain& chain, int32_t member) {
    return record_op(RECORD_DATA, &member, chain.handle, OP_PUT);
}

// One link of a member set and written.
int16_t relink(const RecordChain& chain, int32_t member, uint16_t field, int32_t to) {
    // Read whole first, so that the rewrite keeps the member's other fields.
    const int16_t rc = read_member(chain, member);
    if (rc != RC_OK) return rc;
    set_member_link(chain, field, to);
    return rewrite_member(chain, member);
}

// The same under the member's own lock.
int16_t relink_locked(const RecordChain& chain, int32_t member, uint16_t field, int32_t to) {
    const int16_t locked = lock_record_waiting(member, chain.handle);
    if (locked != RC_OK) return locked;
    const int16_t rc = relink(chain, member, field, to);
    unlock_record(member, chain.handle);
    return rc;
}

// Joins the members before and after a member taken out; an end taken out moves the chain's.
int16_t join_neighbours(RecordChain& chain, int32_t previous, int32_t next) {
    // Taking 7 out of 4, 7, 9 gives 4 the next link 9 and 9 the previous link 4. For a sole member
    // both arguments are 0, so both ends become 0, which link_chain_record takes for an empty
    // chain.
    int16_t rc = RC_OK;
    if (previous != 0) rc = relink_locked(chain, previous, chain.next_field, next);
    else chain.first = next;
    if (rc != RC_OK) return rc;
    if (next != 0) rc = relink_locked(chain, next, chain.previous_field, previous);
    else chain.last = previous;
    return rc;
}

}  // namespace

RecordChain chain_on(int16_t handle, const ChainLinks& links) {
    RecordChain chain;
    chain.handle = handle;
    chain.next_field = links.next_field;
    chain.previous_field = links.previous_field;
    return chain;
}

void take_chain_ends(RecordChain& chain, const ChainLinks& links, int16_t owner_handle) {
    chain.first = static_cast<int32_t>(numeric_field(RECORD_DATA, links.first_field, owner_handle));
    chain.last = static_cast<int32_t>(numeric_field(RECORD_DATA, links.last_field, owner_handle));
}

int16_t store_chain_ends(const RecordChain& chain, const ChainLinks& links, int16_t owner_handle,
                         int32_t owner_record) {
    // The buffer must still hold the owner's record, as the rewrite covers more than these two
    // fields.
    put_numeric_field(RECORD_DATA, links.first_field, chain.first, owner_handle);
    put_numeric_field(RECORD_DATA, links.last_field, chain.last, owner_handle);
    return record_op(RECORD_DATA, &owner_record, owner_handle, OP_PUT);
}

bool find_chain_place(RecordChain& chain, uint16_t order_field, uint8_t number) {
    chain.insertion = 0;
    ChainWalk walk;
    start_chain_walk(&walk, chain.handle, chain.next_field, chain.first);
    for (int32_t member; (member = next_chain_member(&walk)) > 0;) {
        chain.insertion = member;
        const auto its_number =
            static_cast<uint8_t>(numeric_field(RECORD_DATA, order_field, chain.handle));
        if (its_number == number) return true;
        // The walk is one member too far here: for 25 among the numbers 10, 20, 30 it stops at 30,
        // whose previous link leads to 20. For 5 it stops at 10, whose previous link is 0, the
        // head.
        if (its_number > number) {
            chain.insertion = member_link(chain, chain.previous_field);
            return false;
        }
    }
    return false;
}

int16_t link_chain_record(RecordChain& chain, bool add) {
    if (add) {
        const int16_t rc = record_op(RECORD_DATA, &chain.current, chain.handle, OP_ADD);
        if (rc != RC_OK) return rc;
    }
    // A sole member needs no rewrite, its links being 0 already.
    if (chain.first == 0 && chain.last == 0) {
        chain.first = chain.last = chain.current;
        return RC_OK;
    }
    if (chain.insertion == 0) {
        const int32_t next = chain.first;
        chain.first = chain.current;
        const int16_t rc = relink(chain, next, chain.previous_field, chain.current);
        if (rc != RC_OK) return rc;
        return relink(chain, chain.current, chain.next_field, next);
    }
    // Putting 7 in after 4 in the chain 4, 9: next is 9, 4 gets the next link 7, 7 gets previous 4
    // and next 9, and 9 gets previous 7.
    int16_t rc = read_member(chain, chain.insertion);
    if (rc != RC_OK) return rc;
    const int32_t next = member_link(chain, chain.next_field);
    set_member_link(chain, chain.next_field, chain.current);
    rc = rewrite_member(chain, chain.insertion);
    if (rc == RC_OK) rc = read_member(chain, chain.current);
    if (rc != RC_OK) return rc;
    set_member_link(chain, chain.previous_field, chain.insertion);
    set_member_link(chain, chain.next_field, next);
    rc = rewrite_member(chain, chain.current);
    if (rc != RC_OK) return rc;
    if (next == 0) {
        chain.last = chain.current;
        return RC_OK;
    }
    return relink(chain, next, chain.previous_field, chain.current);
}

int16_t unlink_chain_record(RecordChain& chain) {
    int16_t rc = read_member(chain, chain.current);
    if (rc != RC_OK) return rc;
    // Both links are taken now because the joining reads the neighbours into this buffer.
    const int32_t next = member_link(chain, chain.next_field);
    const int32_t previous = member_link(chain, chain.previous_field);
    rc = record_op(RECORD_DATA, &chain.current, chain.handle, OP_DELETE);
    if (rc != RC_OK) return rc;
    return join_neighbours(chain, previous, next);
}

int16_t move_chain_record(RecordChain& chain, uint16_t order_field) {
    // The buffer must hold the old links beside the new values; all three are copied out before
    // the joining reads other members.
    const auto number = static_cast<uint8_t>(numeric_field(RECORD_DATA, order_field, chain.handle));
    const int32_t next = member_link(chain, chain.next_field);
    const int32_t previous = member_link(chain, chain.previous_field);
    // Linking at the head sets only the member's next link and linking into an empty chain sets
    // neither, so old links would survive without this.
    set_member_link(chain, chain.next_field, 0);
    set_member_link(chain, chain.previous_field, 0);
    int16_t rc = rewrite_member(chain, chain.current);
    if (rc == RC_OK) rc = join_neighbours(chain, previous, next);
    if (rc != RC_OK) return rc;
    // The place is looked for among the others only: the member itself is out of the chain now.
    find_chain_place(chain, order_field, number);
    return link_chain_record(chain, false);
}

int16_t delete_chain(RecordChain& chain, int16_t (*before_delete)(int32_t member)) {
    ChainWalk walk;
    start_chain_walk(&walk, chain.handle, chain.next_field, chain.first);
    int32_t member;
    while ((member = next_chain_member(&walk)) > 0) {
        int16_t rc = RC_OK;
        if (before_delete != nullptr) rc = before_delete(member);
        if (rc == RC_OK) rc = record_op(RECORD_DATA, &member, chain.handle, OP_DELETE);
        if (rc != RC_OK) return rc;
        // The walk already holds the deleted member's next link, so first keeps pace with the
        // deleting if a later step fails.
        chain.first = walk.next;
    }
    // A failed walk ends with the negated result code: -20 is returned as 20.
    if (member < 0) return static_cast<int16_t>(-member);
    chain.first = chain.last = 0;
    return RC_OK;
}

}  // namespace kv
