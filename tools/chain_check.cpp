/*
 * Follows linked lists of member records that hang from owner records and reports links that do
 * not agree. For each kind of chain, check_chains opens the owner and member files and hands them
 * to a ChainCheck, which first walks from the owners and then scans the members. The two passes
 * share claimed_, the map of members already reached, so the owner walk has to come first: without
 * it, the second pass would take each live member for one in no chain.
 */
#include "tools/chain_check.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/sys_service.h"

namespace kv {

namespace {

bool has_file(const Company& company, int number) {
    for (const DictionaryFile& file : company.dictionary.files)
        if (file.number == number && file.kind == 'M') return true;
    return false;
}

// A record number field of the record in the buffer; 0 when the dictionary lacks it.
int32_t record_link(int16_t handle, uint16_t field) {
    const FieldDescriptor* descriptor = find_field(RECORD_DATA, field, handle);
    // The type is checked first because get_field is given the address of an int32_t. A missing
    // field or one of another type reads as 0, which walk_chain takes for the end of a chain.
    if (descriptor == nullptr || descriptor->type_letter != 'L') return 0;
    int32_t value = 0;
    get_field(RECORD_DATA, field, &value, handle);
    return value;
}

class ChainCheck {
public:
    // Without a pending list both references name the same vector, so the methods need no null
    // test. The links and the lists are held by reference and must outlive the object.
    ChainCheck(const ChainLinks& links, int16_t owners, int16_t members, Findings& findings,
               Findings* pending)
        : links_(links), owners_(owners), members_(members), findings_(findings),
          pending_(pending != nullptr ? *pending : findings),
          member_capacity_(slots_to_walk(members)) {}

    void walk_every_owner() {
        const int32_t owner_capacity = slots_to_walk(owners_);
        for (int32_t owner = 1; owner <= owner_capacity; ++owner) {
            const int state = read_checked_record(owners_, owner);
            if (state < 0) {
                line(findings_, owners_,
                     "record %d cannot be read (result %d); its chain and those after it were "
                     "not walked", owner, -state);
                return;
            }
            if (state == 1) walk_chain(owner);
        }
    }

    void find_unreached_members() {
        for (int32_t member = 1; member <= member_capacity_; ++member) {
            if (claimed_.count(member) != 0 || read_checked_record(members_, member) != 1)
                continue;
            const int32_t owner = record_link(members_, links_.owner_field);
            // Only state 0 counts as free; an owner that is live or cannot be read sends the line
            // to the findings.
            const bool owner_free = read_checked_record(owners_, owner) == 0;
            line(owner_free ? pending_ : findings_, members_,
                 "%s record %d is in no chain (it names owner %d)", links_.member, member, owner);
        }
    }

    int added() const { return added_; }

private:
    // The attribute counts the implicit this as argument 1, which makes the format the fourth.
    // Text past 255 characters is cut off by vsnprintf.
    __attribute__((format(printf, 4, 5))) void line(Findings& into, int16_t handle,
                                                    const char* format, ...) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        into.push_back(std::string(file_name_text(handle)) + ": " + text);
        ++added_;
    }

    // Whether the chain may go on to `member`, reached from `from` (0: the owner's first link).
    bool reachable(int32_t owner, int32_t from, int32_t member) {
        const std::string by = from == 0 ? "the first link of owner " + std::to_string(owner)
                                         : "the next link of " + std::string(links_.member) +
                                               " record " + std::to_string(from);
        if (member < 1 || member > member_capacity_) {
            line(findings_, members_, "%s names record %d, outside 1..%d", by.c_str(), member,
                 member_capacity_);
            return false;
        }
        const auto claimed = claimed_.find(member);
        // A member reached before ends the walk, which keeps a looping chain finite. With links 3,
        // 7, 3 in owner 5's chain, record 3 is already claimed by 5 and the loop is reported; had
        // owner 4 claimed it, the line would name owners 4 and 5.
        if (claimed != claimed_.end()) {
            if (claimed->second == owner)
                line(findings_, members_,
                     "the chain of owner %d runs in a loop: %s leads back to record %d", owner,
                     by.c_str(), member);
            else
                line(findings_, members_,
                     "%s record %d is claimed by the chains of owners %d and %d", links_.member,
                     member, claimed->second, owner);
            return false;
        }
        const int state = read_checked_record(members_, member);
        if (state < 0) {
            line(findings_, members_, "record %d cannot be read (result %d)", member, -state);
            return false;
        }
        if (state == 0) {
            line(pending_, members_, "%s names record %d, which is free", by.c_str(), member);
            // Tells walk_chain that the chain broke off at a free record, so that a mismatch with
            // the owner's last link lands in the same list.
            stopped_at_free_ = true;
            return false;
        }
        return true;
    }

    void walk_chain(int32_t owner) {
        const int32_t first = record_link(owners_, links_.first_field);
        const int32_t last = record_link(owners_, links_.last_field);
        int32_t previous = 0;
        stopped_at_free_ = false;
        // reachable leaves the member's record in the buffer, and the record_link calls in the
        // body read it from there.
        for (int32_t member = first; member != 0 && reachable(owner, previous, member);) {
            claimed_[member] = owner;
            const int32_t named_owner = record_link(members_, links_.owner_field);
            if (named_owner != owner)
                line(findings_, members_, "%s record %d in the chain of owner %d names owner %d",
                     links_.member, member, owner, named_owner);
            const int32_t back = record_link(members_, links_.previous_field);
            if (back != previous)
                line(findings_, members_, "%s record %d links back to %d, the chain comes from %d",
                     links_.member, member, back, previous);
            previous = member;
            member = record_link(members_, links_.next_field);
        }
        // previous now holds the last member accepted, or 0 for an empty chain. An owner naming 9
        // as its last, whose chain runs 3, 9 with 9 free, ends at 3; that line is pending along
        // with the one for the free link.
        if (previous != last)
            line(stopped_at_free_ ? pending_ : findings_, owners_,
                 "owner record %d names %d as its last %s, its chain ends at %d", owner,
                 last, links_.member, previous);
    }

    const ChainLinks& links_;
    int16_t owners_;
    int16_t members_;
    Findings& findings_;
    Findings& pending_;  // the findings themselves when the caller keeps no pending ones apart
    int32_t member_capacity_;
    bool stopped_at_free_ = false;  // the chain being walked ended at a link to a free record
    std::map<int32_t, int32_t> claimed_;  // member -> the owner whose chain reached it
    int added_ = 0;
};

}  // namespace

int check_chains(const Company& company, std::span<const ChainLinks> chains, Findings& findings,
                 Findings* pending) {
    int added = 0;
    for (const ChainLinks& links : chains) {
        if (!has_file(company, links.owner_file) || !has_file(company, links.member_file))
            continue;
        OpenDataFile owners, members;
        std::string error;
        // A file that fails to open costs this chain one line, and the next chain is still
        // checked.
        if (open_data_file(company, links.owner_file, OPEN_SHARED, &owners, &error) != 0 ||
            open_data_file(company, links.member_file, OPEN_SHARED, &members, &error) != 0) {
            findings.push_back(error);
            ++added;
            continue;
        }
        ChainCheck walk(links, owners.data, members.data, findings, pending);
        walk.walk_every_owner();
        walk.find_unreached_members();
        added += walk.added();
    }
    return added;
}

}  // namespace kv
