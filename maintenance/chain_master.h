// What the maintenance programs of a customer's chained records share: the customer chosen by
// access key, the chain of its records on a numbered page, and the loops of Add, Change, Delete
// and View over them. Each program gives what differs as a table of its parts and routines.
#pragma once

#include <cstdint>
#include <span>

#include "maintenance/chain_page.h"
#include "maintenance/customer_master.h"
#include "maintenance/maintenance.h"
#include "maintenance/record_chain.h"
#include "records/record_chains.h"

namespace kv {

enum class ChainAction { none, add, change, remove, view };

// The form groups that every chain master's screen format has at the same numbers; a program
// numbers its own groups around them.
enum : int {
    NUMBER_KEY_GROUP = 2,  // the customer's three key entries
    NAME_KEY_GROUP = 3,
    TELEPHONE_KEY_GROUP = 5,
    CUSTOMER_GROUP = 4,  // shown with the selected customer, blanked after each action
    LINE_GROUP = 6,      // the page's list line
    LINE_NUMBER_GROUP = 7,
    DELETE_BACKGROUND_GROUP = 9,
    NORMAL_BACKGROUND_GROUP = 10,
};

struct ChainMasterParts {
    ChainLinks links;
    int16_t place = 0;  // where the program's messages come from
    int page_lines = 0;
    std::span<const int> page_groups;  // blanked with the page
    std::span<const int> member_and_line_groups;  // blanked after a line was deleted or kept
    void (*customer_taken)() = nullptr;  // after a customer was selected, when given
    int16_t (*show_member_of_line)(int line) = nullptr;  // 0 or the read's failure
    bool (*delete_all)() = nullptr;  // "A" in Delete; true when the customer's page is done
    // Before the member goes, read into the buffer; its failure keeps the member. When given.
    int16_t (*before_delete)(int32_t member) = nullptr;
};

struct ChainMaster {
    CustomerFiles files;
    int16_t members = -1;  // the handle of the members' file
    SureMode sure;
    KeySelection selection;
    RecordChain chain;
    ChainPage page;
    ChainAction action = ChainAction::none;
    char line_number[3] = {};
    const ChainMasterParts* parts = nullptr;
};

// Selects a customer by its keys, locked or not, and takes its chain's ends; 0 or the selection's
// result.
int16_t select_chain_customer(ChainMaster& master, bool lock);

void release_chain_customer(ChainMaster& master);

// The chain's ends into the customer, rewritten; 0 or the failure.
int16_t store_customer_chain_ends(ChainMaster& master);

// The page from line `start` (see show_chain_page), as after an add while Add runs.
int show_master_page(ChainMaster& master, int start);

// The page from its first member again.
void restart_master_page(ChainMaster& master);

// The line number of a member of the page (or, in Delete, "A" for all).
int enter_master_line(ChainMaster& master, bool delete_all_allowed);

// Runs `work` for customer after customer until the user backs out of the selection; Add shows
// the page (empty or not), the others need members and give message 130 without any.
void work_on_customers(ChainMaster& master, bool lock, void (*work)());

// View: shows the member of each line the user names.
void view_members(ChainMaster& master);

// Delete: lines (or all) of customer after customer, on the delete background.
void delete_members(ChainMaster& master);

// A fresh master on `parts`, selecting customers by their keys; its page set up.
void reset_chain_master(ChainMaster& master, const ChainMasterParts& parts);

// The start-up common to the programs once their files are open: the background, the sure mode,
// the control record and its decimals, the saved keys, the line-number entry and the chain.
void start_chain_master(ChainMaster& master);

// Runs `routine` as the current action of `master`; the customer display is blanked after it.
void run_as_action(ChainMaster& master, ChainAction action, void (*routine)());

template <ChainMaster& master, ChainAction action, void (*routine)()>
void run_chain_action() {
    run_as_action(master, action, routine);
}

template <ChainMaster& master, void (*work)()>
void work_on_locked_customers() {
    work_on_customers(master, true, work);
}

template <ChainMaster& master>
void delete_master_members() {
    delete_members(master);
}

template <ChainMaster& master>
void view_master_members() {
    view_members(master);
}

// The action table of a program on `master`: Add and Change run `add` and `change` for each
// customer selected and locked, Delete and View are the pattern's own; each runs as the current
// action.
template <ChainMaster& master, void (*add)(), void (*change)()>
constexpr MaintenanceActions chain_actions(bool refusal_shown) {
    return {run_chain_action<master, ChainAction::add, work_on_locked_customers<master, add>>,
            run_chain_action<master, ChainAction::change, work_on_locked_customers<master, change>>,
            run_chain_action<master, ChainAction::remove, delete_master_members<master>>,
            run_chain_action<master, ChainAction::view, view_master_members<master>>,
            refusal_shown};
}

}  // namespace kv
