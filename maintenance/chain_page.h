// The numbered page of a chain's members on a maintenance screen: up to 14 list lines, one member
// a line in chain order, the user naming a member by its line number. "R" rolls to the next
// page, and rolling past the last page shows the first again. The page's line table holds the
// record number of each line's member and, after the last line, where the next page starts.
#pragma once

#include <cstdint>
#include <span>

#include "maintenance/record_chain.h"

namespace kv {

constexpr int CHAIN_PAGE_MOST_LINES = 14;

struct ChainPage {
    int lines = 0;              // list lines of a page, 1 to CHAIN_PAGE_MOST_LINES
    int line_group = 0;         // shown at repeat i for the member of line i
    uint16_t order_field = 0;   // the one-byte member field the chain is ordered by
    bool appended = false;      // the chain is in the order members were added, not by number
    void (*take_line)() = nullptr;       // moves the member read into the line's variables
    std::span<const int> cleared_groups;  // blanked with the page when it is cleared
    // Entries 1 to lines: the members shown, 0 for an empty line; entry lines + 1: the member at
    // which the next page starts.
    int32_t table[CHAIN_PAGE_MOST_LINES + 2] = {};
    uint8_t first_number = 0;  // the number on line 1
    uint8_t last_number = 0;   // the number on the last line shown
};

// Shows the page from line `start`; a start of 0 or less rolls to the next page. After an add
// (`adding`, the chain's current member being the one just added) the page moves so that the new
// member shows: to its predecessor when it lies beyond the last line of a full page or before
// line 1 (in a chain kept in the order of adding: whenever the page is full). 1 when the chain
// is empty, else 0.
int show_chain_page(ChainPage& page, RecordChain& chain, int start, bool adding);

// Shows the page starting at `member` on line 1 (a member just moved to its new place).
void show_chain_page_at(ChainPage& page, const RecordChain& chain, int32_t member);

// What the user typed for a line number of the page.
enum : int { PAGE_LINE_BACKED_OUT = 0, PAGE_LINE_ALL = -1 };

// Asks for a line number, the two characters `text` bound to variable 1 of `group`, until it
// names a member of the page: "R" in either place rolls the page and, with `all_allowed`, "A"
// stands for every member; anything else gives message 62 at `place`. The line, PAGE_LINE_ALL,
// or PAGE_LINE_BACKED_OUT when the user backed out.
int enter_page_line(ChainPage& page, RecordChain& chain, int group, char (&text)[3],
                    bool all_allowed, int16_t place);

// Blanks the list lines and the page's other groups and empties the line table.
void clear_chain_page(ChainPage& page);

// The member on `line`, or 0 when the line is outside the page or empty.
int32_t page_member(const ChainPage& page, int line);

// After the member on `line` was deleted: the lines below move up one, stopping at the first
// empty one; a last line that now holds the first member (the page ran round the chain's end) is
// emptied.
void close_page_gap(ChainPage& page, const RecordChain& chain, int line);

}  // namespace kv
