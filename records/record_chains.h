// The chains of the module's files: the records of one file that belong to a record of another,
// linked in order. The owner holds the record numbers of its first and last member; each member
// holds its owner's record number and those of its neighbours, 0 at the ends of the chain. The
// programs reach the members only through their owner's chain, and kvutil check walks every
// chain of this table.
#pragma once

#include <cstdint>

namespace kv {

struct ChainLinks {
    int16_t owner_file;       // file number of the owners
    uint16_t first_field;     // owner field: the first member's record number, 0 for none
    uint16_t last_field;      // owner field: the last member's record number, 0 for none
    int16_t member_file;      // file number of the members
    uint16_t owner_field;     // member field: the owner's record number
    uint16_t next_field;      // member field: the next member, 0 for the last
    uint16_t previous_field;  // member field: the previous member, 0 for the first
    const char* member;       // what a member is, in the checker's findings
};

// The ship-tos of a customer, in ascending ship-to number.
constexpr ChainLinks SHIP_TO_CHAIN{1, 54, 55, 15, 69, 70, 71, "ship-to"};

// The commission rates of a salesperson, in ascending rate code.
constexpr ChainLinks RATE_CHAIN{9, 101, 102, 10, 69, 70, 71, "commission rate"};

// The open items of a customer, the details of an open item (with the offsets the budget
// posting links in after the details they offset) and the budget records of a customer, in the
// order they were added.
constexpr ChainLinks OPEN_ITEM_CHAIN{1, 52, 53, 6, 69, 70, 71, "open item"};
constexpr ChainLinks OPEN_ITEM_DETAIL_CHAIN{6, 52, 53, 7, 69, 70, 71, "open item detail"};
constexpr ChainLinks BUDGET_CHAIN{1, 50, 51, 8, 69, 70, 71, "budget"};

constexpr ChainLinks MODULE_CHAINS[] = {SHIP_TO_CHAIN, RATE_CHAIN, OPEN_ITEM_CHAIN,
                                        OPEN_ITEM_DETAIL_CHAIN, BUDGET_CHAIN};

// A walk along one owner's chain from its first member, each member read (waiting while another
// console holds it) into the member file's record buffer. It ends after the last member, at a
// member that cannot be read, or after as many members as the file holds, so that a damaged chain
// that runs in a circle ends too.
struct ChainWalk {
    int16_t handle = -1;  // the member file
    uint16_t next_field = 0;
    int32_t next = 0;  // the member read next, 0 at the end
    int32_t steps_left = 0;
};

// Starts the walk at `first`, waiting while another console holds the member file's header;
// 0, or the failure to read it (the walk then meets no member).
int16_t start_chain_walk(ChainWalk* walk, int16_t handle, uint16_t next_field, int32_t first);
// The next member, read, its next link already taken; 0 at the end; a failed read negated.
int32_t next_chain_member(ChainWalk* walk);

}  // namespace kv
