// Pop-up windows over the base screen: opening with a frame, closing with the restore of what the
// levels beneath recorded, redrawing from the shadow, and clearing the whole screen.
#include <algorithm>
#include <cstring>

#include "base/run_context.h"
#include "platform/video.h"
#include "system/console.h"
#include "system/memory.h"

namespace kv {

namespace {

constexpr int LAST_ROW = SCREEN_ROWS - 1;
constexpr int LAST_COL = SCREEN_COLS - 1;

int clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Writes one row of the current level from `cell_of(col)`; a negative `flags` gives every cell
// its own recorded flags. Control characters and never-written cells show as blanks.
template <class CellOf>
void write_row(int row, int first_col, int last_col, int flags, CellOf cell_of) {
    move_cursor(row, first_col);
    for (int col = first_col; col <= last_col; ++col) {
        const Cell cell = cell_of(col);
        // A cell keeps its flags in the high byte and its character in the low one: 0x0741 gives
        // flags 7 and "A".
        set_attributes(static_cast<uint8_t>(flags >= 0 ? flags : cell >> 8));
        const auto character = static_cast<uint8_t>(cell);
        put_char(character < 32 ? ' ' : static_cast<char>(character));
    }
    flush_console();
}

// The last_row and last_col of a window are offsets, not counts, so both edges belong to it: top 5
// with last_row 3 covers screen rows 5 to 8. A size of 0 marks an unused level, which covers
// nothing.
bool window_covers(const ScreenWindow& w, int row, int col) {
    return w.size > 0 && row >= w.top && row <= w.top + w.last_row && col >= w.left &&
           col <= w.left + w.last_col;
}

// What lies beneath the closing level at a screen cell: the highest level below that covers it.
Cell cell_beneath(int closing, int row, int col) {
    const ConsoleState& s = console_state();
    // Going down from the level under the closing one, the first hit is the topmost. Its shadow is
    // addressed from the window's own corner, hence the subtractions; level 0 spans the screen and
    // takes the position unchanged.
    for (int level = closing - 1; level >= 1; --level) {
        const ScreenWindow& w = s.windows[level];
        if (window_covers(w, row, col)) {
            const Cell* cell = shadow_cell(w, row - w.top, col - w.left);
            return cell != nullptr ? *cell : 0;
        }
    }
    const Cell* cell = shadow_cell(s.windows[0], row, col);
    return cell != nullptr ? *cell : 0;
}

void draw_frame(int last_row, int last_col, uint8_t flags) {
    const uint8_t* record = ctx.terminal_record;
    const uint8_t vertical = record[TR_VERTICAL];
    const uint8_t horizontal = record[TR_HORIZONTAL];
    const int inner = last_col - 1;
    // The corners take one column each and the repeat fills the rest: last_col 20 gives inner 19,
    // so 21 characters for columns 0 to 20.
    print_at(0, 0, flags, "%c%*r%c", record[TR_TOP_LEFT], inner, horizontal, record[TR_TOP_RIGHT]);
    for (int row = 1; row < last_row; ++row) {
        print_at(row, 0, flags, "%c%*r%c", vertical, inner, ' ', vertical);
    }
    print_at(last_row, 0, flags, "%c%*r%c", record[TR_BOTTOM_LEFT], inner, horizontal,
             record[TR_BOTTOM_RIGHT]);
}

void release_window(ScreenWindow& w) {
    // The base shadow must not be freed, as clear_screen goes on using it. Resetting the entry
    // sets its size to 0, so releasing it again does nothing.
    if (w.size > 0 && w.cells != nullptr && w.cells != base_shadow()) mem_free(w.cells);
    w = {};
}

}  // namespace

int16_t open_window(int top, int left, int last_row, int last_col, uint8_t flags) {
    ConsoleState& s = console_state();
    if (s.level >= WINDOW_LEVELS - 1) return -1;
    top = clamp(top, 0, LAST_ROW);
    left = clamp(left, 0, LAST_COL);
    // The extents are limited after the corner because they count from it: with top at LAST_ROW -
    // 2, a last_row of 10 becomes 2.
    last_row = clamp(last_row, 0, LAST_ROW - top);
    last_col = clamp(last_col, 0, LAST_COL - left);
    const auto size = static_cast<uint16_t>((last_row + 1) * (last_col + 1) * sizeof(Cell));
    auto* cells = static_cast<Cell*>(mem_alloc(size));
    if (cells == nullptr) out_of_memory(CONSOLE_MEMORY_PLACE, size);
    std::memset(cells, 0, size);
    // Level 0 is the base screen, so the first window gets level 1, even from a negative level.
    // The entry is filled before the frame is drawn, because drawing works on the current level.
    s.level = std::max(s.level, 0) + 1;
    ScreenWindow& w = s.windows[s.level];
    w = {};
    w.top = static_cast<int16_t>(top);
    w.left = static_cast<int16_t>(left);
    w.last_row = static_cast<int16_t>(last_row);
    w.last_col = static_cast<int16_t>(last_col);
    w.size = size;
    w.cells = cells;
    draw_frame(last_row, last_col, flags);
    return 0;
}

int16_t close_window() {
    ConsoleState& s = console_state();
    if (s.level <= 0) return -1;
    const int closing = std::min(s.level, WINDOW_LEVELS - 1);
    ScreenWindow& w = s.windows[closing];
    {
        // At level 0 positions are screen positions, and the pause keeps the restored text of
        // other windows out of the base shadow.
        RecordingPaused paused;
        s.level = 0;
        const int first_col = clamp(w.left, 0, LAST_COL);
        const int last_col = clamp(w.left + w.last_col, 0, LAST_COL);
        const int last_row = clamp(w.top + w.last_row, 0, LAST_ROW);
        for (int row = clamp(w.top, 0, LAST_ROW); row <= last_row; ++row) {
            write_row(row, first_col, last_col, -1,
                      [&](int col) { return cell_beneath(closing, row, col); });
        }
    }
    release_window(w);
    s.level = closing - 1;
    return 0;
}

// Positions count from the window's corner. Unlike in close_window, the flags cannot be negative,
// so they replace the recorded ones in every cell drawn.
int16_t redraw_area(int first_row, int first_col, int last_row, int last_col, uint8_t flags) {
    ScreenWindow& w = current_window();
    if (w.size == 0 || w.cells == nullptr) return -1;
    first_row = std::max(first_row, 0);
    first_col = std::max(first_col, 0);
    last_row = std::min(last_row, static_cast<int>(w.last_row));
    last_col = std::min(last_col, static_cast<int>(w.last_col));
    // An empty column range has to stop here, since write_row would still move the cursor; an
    // empty row range just runs no loop.
    if (first_col > last_col) return 0;
    for (int row = first_row; row <= last_row; ++row) {
        write_row(row, first_col, last_col, flags, [&](int col) {
            const Cell* cell = shadow_cell(w, row, col);
            return cell != nullptr ? *cell : Cell{0};
        });
    }
    return 0;
}

void clear_screen() {
    ConsoleState& s = console_state();
    set_attributes(ATTR_NORMAL);
    for (int level = WINDOW_LEVELS - 1; level >= 1; --level) release_window(s.windows[level]);
    // Recording stays off until the screen is cleared, so that nothing sent for it lands in the
    // shadow zeroed below. It ends switched on, whatever it was before.
    s.recording = 0;
    s.level = 0;
    s.windows[0] = full_screen_window();
    std::memset(base_shadow(), 0, s.windows[0].size);
    if (pc_output()) {
        bios_clear(s.current_attribute);
        s.physical_row = 0;
        s.physical_col = 0;
        bios_set_cursor(0, 0);
    } else {
        put_terminal_sequence(0, 0, ATTR_HEADER, TR_CLEAR_SCREEN);
    }
    s.recording = 1;
}

}  // namespace kv
