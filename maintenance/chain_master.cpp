/*
 * Runs the part that maintenance programs for a customer's chained member records have in common:
 * a customer is selected by key, its chain ends are taken, its members are shown a page at a time,
 * and the add, view or delete work runs on them. What differs between programs comes in through
 * the callbacks, links and screen groups of ChainMasterParts. The selection, chain, page and
 * current action are shared through one ChainMaster, so a program resets it first, starts it next
 * and only then runs actions.
 */
#include "maintenance/chain_master.h"

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "records/record_ops.h"
#include "screen/field_display.h"
#include "screen/screen_format.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr int CUSTOMER_KEY_GROUPS[ACCESS_KEYS] = {NUMBER_KEY_GROUP, NAME_KEY_GROUP,
                                                  TELEPHONE_KEY_GROUP};
constexpr int CUSTOMER_GROUPS[] = {CUSTOMER_GROUP};

}  // namespace

// A nonzero result returns before the chain ends are taken, so master.chain then still describes
// the customer selected before.
int16_t select_chain_customer(ChainMaster& master, bool lock) {
    const int16_t rc = select_record(master.selection, lock);
    if (rc != 0) return rc;
    if (master.parts->customer_taken) master.parts->customer_taken();
    take_chain_ends(master.chain, master.parts->links, master.files.customer);
    return rc;
}

// Unlocks whatever record the selection holds now, so it must run before another customer is
// selected.
void release_chain_customer(ChainMaster& master) {
    unlock_record(master.selection.record, master.files.customer);
}

int16_t store_customer_chain_ends(ChainMaster& master) {
    return store_chain_ends(master.chain, master.parts->links, master.files.customer,
                            master.selection.record);
}

int show_master_page(ChainMaster& master, int start) {
    return show_chain_page(master.page, master.chain, start, master.action == ChainAction::add);
}

void restart_master_page(ChainMaster& master) {
    // Page lines count from 1, so a zero in entry 1 means that no member is on the page.
    if (master.page.table[1] != 0) clear_chain_page(master.page);
    show_master_page(master, 1);
}

int enter_master_line(ChainMaster& master, bool delete_all_allowed) {
    return enter_page_line(master.page, master.chain, LINE_NUMBER_GROUP, master.line_number,
                           delete_all_allowed, master.parts->place);
}

namespace {

void give_up_customer(ChainMaster& master, bool locked) {
    if (locked) release_chain_customer(master);
    clear_chain_page(master.page);
}

// The selected customer's page, or message 130 (and the customer given up) without members.
bool page_shown(ChainMaster& master, bool locked) {
    // On false the lock is already released, so callers go straight to the next selection without
    // give_up_customer.
    if (show_master_page(master, 1) == 0) return true;
    show_message(master.parts->place, MSG_NOTHING_TO_WORK_ON, "");
    if (locked) release_chain_customer(master);
    return false;
}

void delete_line(ChainMaster& master, int line) {
    if (!write_confirmed(master.sure)) return;
    RecordChain& chain = master.chain;
    // unlink_chain_record is given only the chain, so the member to remove must be made current
    // first.
    chain.current = page_member(master.page, line);
    if (master.parts->before_delete && master.parts->before_delete(chain.current) != RC_OK)
        return;
    if (unlink_chain_record(chain) == RC_OK) store_customer_chain_ends(master);
    close_page_gap(master.page, chain, line);
    show_master_page(master, line);
}

// Deletes members of the selected customer until the user backs out, the page is empty or all
// were deleted.
void delete_customer_members(ChainMaster& master) {
    const ChainMasterParts& parts = *master.parts;
    while (master.page.table[1] != 0) {
        const int line = enter_master_line(master, true);
        if (line == PAGE_LINE_BACKED_OUT) return;
        if (line == PAGE_LINE_ALL) {
            // A false result from delete_all returns to the line prompt, provided the page still
            // has a member.
            if (parts.delete_all()) return;
            continue;
        }
        if (parts.show_member_of_line(line) == RC_OK) delete_line(master, line);
        blank_group_list(parts.member_and_line_groups);
    }
}

}  // namespace

void work_on_customers(ChainMaster& master, bool lock, void (*work)()) {
    while (select_chain_customer(master, lock) == 0) {
        // Add accepts a customer without members, since its first one may be about to be entered;
        // the other actions pass over such a customer.
        if (master.action == ChainAction::add) show_master_page(master, 1);
        else if (!page_shown(master, lock)) continue;
        work();
        give_up_customer(master, lock);
    }
}

void view_members(ChainMaster& master) {
    while (select_chain_customer(master, false) == 0) {
        if (!page_shown(master, false)) continue;
        // Deleting all is not allowed here because the loop takes every result except backing out
        // as a line number.
        for (int line; (line = enter_master_line(master, false)) != PAGE_LINE_BACKED_OUT;)
            master.parts->show_member_of_line(line);
        give_up_customer(master, false);
    }
}

void delete_members(ChainMaster& master) {
    draw_group(DELETE_BACKGROUND_GROUP);
    while (select_chain_customer(master, true) == 0) {
        if (!page_shown(master, true)) continue;
        delete_customer_members(master);
        give_up_customer(master, true);
    }
    draw_group(NORMAL_BACKGROUND_GROUP);
}

void run_as_action(ChainMaster& master, ChainAction action, void (*routine)()) {
    // Set before the routine runs, because page display and the empty-chain test both depend on
    // it.
    master.action = action;
    routine();
    master.action = ChainAction::none;
    blank_group(CUSTOMER_GROUP, 0);
}

void reset_chain_master(ChainMaster& master, const ChainMasterParts& parts) {
    // This also wipes the file handles, so files are opened after the reset and before
    // start_chain_master, which uses the customer handle. Only a pointer to parts is kept, so
    // parts must outlive master.
    master = ChainMaster{};
    master.parts = &parts;
    select_customers_by_keys(master.selection, master.files, CUSTOMER_KEY_GROUPS);
    master.selection.shown_groups = CUSTOMER_GROUPS;
    ChainPage& page = master.page;
    page.lines = parts.page_lines;
    page.line_group = LINE_GROUP;
    page.cleared_groups = parts.page_groups;
}

void start_chain_master(ChainMaster& master) {
    draw_group(NORMAL_BACKGROUND_GROUP);
    toggle_sure(master.sure);
    set_up_control_record(master.files.customer);
    apply_control_decimals(master.files.customer);
    clear_saved_keys(master.selection);
    bind_variable(VARIABLE_SCREEN, LINE_NUMBER_GROUP, 1, master.line_number);
    master.chain = chain_on(master.members, master.parts->links);
}

}  // namespace kv
