#include "screen/message_window.h"

#include <cstring>

#include "base/run_context.h"
#include "base/upcalls.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "system/console.h"
#include "system/messages.h"

namespace kv {

namespace {

constexpr int UNPAGED_LINES = 18;
constexpr int PAGE_WITH_TRAILER = 16;
constexpr int WINDOW_LEFT = 9;
// 60 text columns from column 1, and the right border beside them.
constexpr int WINDOW_LAST_COL = 61;
constexpr int PROMPT_ROW = 22;
constexpr int MESSAGE_ROW = 23;

// The lines of one window and the part of them on show.
struct WindowPage {
    const char* lines;
    int text_lines;  // lines before the trailer
    int trailer;     // 2 when the last two lines are the message number trailer, else 0
    int shown;       // text rows of the window
    bool paging;
    int first = 0;   // first text line on show

    const char* line(int i) const { return lines + i * MESSAGE_LINE_BYTES; }
    int prompt_row() const { return shown + trailer + 1; }
    bool has_next() const { return first + shown < text_lines; }
};

WindowPage layout_page(int total, const char* lines) {
    WindowPage page{lines, total, 0, total, false};
    const char* last = lines + (total - 1) * MESSAGE_LINE_BYTES;
    if (total >= 2 && std::strncmp(last, "Message", 7) == 0) page.trailer = 2;
    page.text_lines = total - page.trailer;
    page.paging = total > UNPAGED_LINES;
    page.shown = page.paging ? (page.trailer ? PAGE_WITH_TRAILER : UNPAGED_LINES) : page.text_lines;
    return page;
}

void draw_page(const WindowPage& page, uint8_t attribute) {
    for (int row = 1; row <= page.shown; ++row) {
        int index = page.first + row - 1;
        print_at(row, 1, attribute, "%-60.60s", index < page.text_lines ? page.line(index) : "");
    }
    for (int i = 0; i < page.trailer; ++i) {
        print_at(page.shown + 1 + i, 1, attribute, "%-60.60s", page.line(page.text_lines + i));
    }
    if (page.paging) print_at(page.prompt_row(), 1, attribute, "Up/Dn Arrows to see more.");
    print_at(page.prompt_row(), 34, attribute, "Touch any key to continue:");
}

// Handles one key; false when the window is to be closed.
bool page_key(WindowPage& page, int16_t key, bool hint, uint8_t attribute) {
    switch (key) {
    case KEY_DOWN:
    case KEY_PAGE_DOWN:
        if (!page.paging) return false;
        if (page.has_next()) {
            page.first += page.shown;
            draw_page(page, attribute);
        }
        return true;
    case KEY_UP:
    case KEY_PAGE_UP:
        if (!page.paging) return false;
        if (page.first > 0) {
            page.first = page.first > page.shown ? page.first - page.shown : 0;
            draw_page(page, attribute);
        }
        return true;
    case KEY_F1:
        if (!hint) return false;
        show_help(0, 0, 'X', 0);
        return true;
    default:
        return false;
    }
}

}  // namespace

int16_t message_window(int16_t count, uint8_t attribute, char* lines) {
    const bool hint = count >= 0;
    const int total = hint ? count : -int{count};
    if (total == 0 || lines == nullptr) return 0;

    WindowPage page = layout_page(total, lines);
    const int rows = page.shown + page.trailer;
    if (open_window(10 - (rows + 1) / 2, WINDOW_LEFT, rows + 1, WINDOW_LAST_COL, attribute) != 0) {
        return -1;
    }
    if (hint) print_at(rows + 2, 5, attribute, "F1=Standard Keys");
    draw_page(page, attribute);

    char no_text[1] = {};
    while (page_key(page, enter_field(page.prompt_row(), 60, attribute, 0, no_text), hint,
                    attribute)) {
    }
    close_window();
    return 0;
}

// The prompt lines belong to the base screen, also while windows are open; the help and the abort
// prompt it may open run on the window level in force.
int16_t wait_for_return() {
    static constexpr char PROMPT[] = "Please Enter RTN To Continue:";
    {
        const OnBaseScreen base;
        clear_line(PROMPT_ROW);
        print_at(PROMPT_ROW, 0, ATTR_PROMPT, PROMPT);
    }
    char no_text[1] = {};
    for (;;) {
        int16_t key;
        {
            const OnBaseScreen base;
            key = enter_field(PROMPT_ROW, sizeof PROMPT - 1, ATTR_PROMPT, 0, no_text);
        }
        if (key == KEY_CTRL_Z) {
            // Returns only when the user chooses to go on; the help is shown before asking again.
            up_abort_prompt(true);
            key = KEY_F1;
        }
        if (key != KEY_F1) break;
        show_help(0, 0, 'R', 0);
    }
    const OnBaseScreen base;
    clear_line(PROMPT_ROW);
    clear_line(MESSAGE_ROW);
    ctx.message_pending = false;
    return 0;
}

}  // namespace kv
