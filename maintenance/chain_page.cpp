/*
 * Draws a chain's members by following their links on file, rebuilding the line table on the way:
 * the member read for one line supplies the record number of the next. Drawing therefore runs
 * downward from a line whose entry is already right. The reads go through the record buffer of
 * chain.handle, which afterwards may hold another member than chain.current.
 */
#include "maintenance/chain_page.h"

#include <algorithm>
#include <cstdlib>

#include "records/record_ops.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "maintenance/maintenance.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "system/messages.h"

namespace kv {

namespace {

int page_lines(const ChainPage& page) { return std::clamp(page.lines, 1, CHAIN_PAGE_MOST_LINES); }

// The clamp keeps this index between 2 and 15, inside the table's 16 entries.
int32_t& next_page_start(ChainPage& page) { return page.table[page_lines(page) + 1]; }

uint8_t member_number(const ChainPage& page, const RecordChain& chain) {
    return static_cast<uint8_t>(numeric_field(RECORD_DATA, page.order_field, chain.handle));
}

int32_t member_link(const RecordChain& chain, uint16_t field) {
    return static_cast<int32_t>(numeric_field(RECORD_DATA, field, chain.handle));
}

// After an add, where the page starts so that the new member shows: its predecessor (or itself at
// the head) when it lies beyond a full page or before line 1; else where it started.
void follow_added_member(ChainPage& page, const RecordChain& chain) {
    int32_t added = chain.current;
    if (record_op(RECORD_DATA, &added, chain.handle, OP_GET) != RC_OK) return;
    const uint8_t number = member_number(page, chain);
    const int32_t previous = member_link(chain, chain.previous_field);
    if (page.appended) {
        if (page.table[page_lines(page)] != 0) page.table[1] = previous;
    } else if (number > page.last_number && page.table[page_lines(page)] != 0) {
        page.table[1] = previous;
    } else if (number < page.first_number) {
        page.table[1] = previous != 0 ? previous : chain.current;
    }
}

void show_line(ChainPage& page, const RecordChain& chain, int line) {
    int32_t member = page.table[line];
    // A member that cannot be read is treated like the chain's end: the 0 handed down blanks the
    // lines below as well.
    if (member == 0 || record_op(RECORD_DATA, &member, chain.handle, OP_GET) != RC_OK) {
        blank_group(page.line_group, line);
        page.table[line + 1] = 0;
        return;
    }
    if (page.take_line != nullptr) page.take_line();
    page.last_number = member_number(page, chain);
    if (line == 1) page.first_number = page.last_number;
    show_group(page.line_group, line);
    page.table[line + 1] = member_link(chain, chain.next_field);
}

// The lines from `start` on, each from the line before's next link.
void show_lines(ChainPage& page, const RecordChain& chain, int start) {
    const int lines = page_lines(page);
    for (int line = std::min(start, lines + 1); line <= lines; ++line)
        show_line(page, chain, line);
    // A chain that ends on this page leaves 0 here; chain.first in its place makes the next roll
    // start over.
    if (next_page_start(page) == 0) next_page_start(page) = chain.first;
    // A page left empty (its last member deleted) has no next page; the chain keeps its ends.
    if (page.table[1] == 0) next_page_start(page) = 0;
}

}  // namespace

int show_chain_page(ChainPage& page, RecordChain& chain, int start, bool adding) {
    if (chain.first == 0) return 1;
    // This moves entry 1 only, while show_lines draws from entry `start`, so a moved page shows
    // only with a start of 1.
    if (adding && page.table[1] != 0) {
        follow_added_member(page, chain);
    } else if (start == 1 && next_page_start(page) == 0) {
        page.table[1] = page.table[page_lines(page)] != 0 ? chain.current : chain.first;
    }
    if (start <= 0) {
        start = 1;
        if (next_page_start(page) != 0) page.table[1] = next_page_start(page);
    }
    show_lines(page, chain, start);
    return 0;
}

void show_chain_page_at(ChainPage& page, const RecordChain& chain, int32_t member) {
    page.table[1] = member;
    show_lines(page, chain, 1);
}

int enter_page_line(ChainPage& page, RecordChain& chain, int group, char (&text)[3],
                    bool all_allowed, int16_t place) {
    const auto holds = [&](char letter) { return text[0] == letter || text[1] == letter; };
    for (;;) {
        text[0] = '\0';
        int16_t position = FORM_START;
        if (enter_form(-group, 0, &position) != 0) return PAGE_LINE_BACKED_OUT;
        if (holds('R')) {
            show_chain_page(page, chain, 0, false);
            continue;
        }
        if (all_allowed && holds('A')) return PAGE_LINE_ALL;
        char* end = nullptr;
        const long line = std::strtol(text, &end, 10);
        const bool digits = end != text;
        while (*end == ' ') ++end;
        // Blanks around the digits are accepted, but "3x" is not. A typed "-1" names no member, so
        // it cannot come back as PAGE_LINE_ALL.
        if (digits && *end == '\0' && page_member(page, static_cast<int>(line)) != 0)
            return static_cast<int>(line);
        show_message(place, MSG_INVALID_ENTRY, "");
    }
}

void clear_chain_page(ChainPage& page) {
    blank_group_list(page.cleared_groups);
    for (int line = 1; line <= page_lines(page); ++line) blank_group(page.line_group, line);
    std::fill(std::begin(page.table), std::end(page.table), 0);
}

int32_t page_member(const ChainPage& page, int line) {
    // Entry lines + 1 lies in the table but is not a shown member, so 15 on a 14-line page gives
    // 0.
    if (line < 1 || line > page_lines(page)) return 0;
    return page.table[line];
}

void close_page_gap(ChainPage& page, const RecordChain& chain, int line) {
    const int lines = page_lines(page);
    for (int i = std::max(line, 1); i <= lines && page.table[i] != 0; ++i)
        page.table[i] = page.table[i + 1];
    if (page.table[lines] == chain.first) page.table[lines] = 0;
}

}  // namespace kv
