// The line editor: one field on one screen row, edited with the terminal's keys.
#include "screen/field_entry.h"

#include <algorithm>
#include <cstring>

#include "base/run_context.h"
#include "base/upcalls.h"
#include "screen/calculator.h"
#include "system/console.h"

namespace kv {

namespace {

// Turns keystrokes into an edited text on one row and reports how the user left it. enter_field
// decodes the modes packed into its row, column and length, fills a Field and passes it to edit,
// which feeds keys to edit_key until one ends the entry. Changes are made in a working copy and
// drawn as they happen. The caller's buffer is written only when the entry is finished with a
// changed text or backed out of with the Up key, so help, look-up and Tab leave it as it was.
constexpr int EDIT_BYTES = 80;
constexpr int LABEL_ROW = 21;
constexpr int MODE_LABEL_COL = 72;
constexpr int LOOK_UP_LABEL_COL = 17;
constexpr int LOOK_UP_LABEL_WIDTH = 10;
constexpr int MESSAGE_ROW = 23;
constexpr uint8_t ATTRIBUTE_BITS = 0x3F;

// Typing overwrites ("Chg") unless switched to insert ("Ins") with F9; off at every field.
bool insert_mode = false;

// The editing keeps 0 <= cursor <= strlen(text) <= length. The cursor may therefore stand one past
// the last position of a full field. `start` stays unchanged during editing, for F8 and for the
// comparison in finish.
struct Field {
    int row;
    int col;
    int length;         // positions of the field, 1..80
    uint8_t flags;      // the caller's style flags
    bool key_mode;
    bool look_up;       // F6 offered
    char* caller_text;  // in/out
    char start[EDIT_BYTES + 1] = {};
    char text[EDIT_BYTES + 1] = {};
    int cursor = 0;

    // The mask drops ENTRY_FOLD (64), which shares the flags byte but is no screen attribute.
    uint8_t entry_attribute() const { return (flags & ATTRIBUTE_BITS) | ATTR_ENTRY; }
    int text_length() const { return static_cast<int>(std::strlen(text)); }
};

char fill_char() {
    char fill = static_cast<char>(ctx.terminal_record[TR_FILL_CHAR]);
    return fill != '\0' ? fill : ' ';
}

void ring_bell() {
    put_char('\a');
    flush_console();
}

void show_mode_label() {
    const char* label = insert_mode ? "Ins" : "Chg";
    const ConsoleState& console = console_state();
    if (console.level == 0) {
        print_at(LABEL_ROW, MODE_LABEL_COL, ATTR_HEADER, label);
    } else {
        // Inside a window the label goes on its last row, 7 columns left of its last column: with
        // last_col 60 it starts at 53.
        const ScreenWindow& window = console.windows[console.level];
        print_at(window.last_row, window.last_col - 7, ATTR_HEADER, label);
    }
}

void show_fill(const Field& field, int from) {
    if (from < field.length) {
        print_at(field.row, field.col + from, ATTR_ENTRY, "%*r", field.length - from, fill_char());
    }
}

// Rewrites the text from a position to the end of the field, fill characters after the text.
void show_from(const Field& field, int from) {
    int end = field.text_length();
    if (from < end)
        print_at(field.row, field.col + from, field.entry_attribute(), "%s", field.text + from);
    // When nothing is left from `from` on, as after deleting the last character, the fill starts
    // at `from` itself and covers the old character.
    show_fill(field, end > from ? end : from);
}

void restart(Field& field) {
    std::memcpy(field.text, field.start, sizeof field.text);
    field.cursor = 0;
    show_from(field, 0);
}

void type_char(Field& field, int16_t key) {
    int end = field.text_length();
    // Inserting lengthens the text, so the whole text must be shorter than the field; overwriting
    // needs only a position under the cursor.
    bool room = insert_mode ? end < field.length : field.cursor < field.length;
    if (!room) {
        ring_bell();
        return;
    }
    char c = static_cast<char>(key);
    if ((field.flags & ENTRY_FOLD) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    char* at = field.text + field.cursor;
    if (insert_mode) {
        // The count includes the NUL: inserting at 2 in "ABD" moves the two bytes "D" and NUL.
        std::memmove(at + 1, at, static_cast<size_t>(end - field.cursor + 1));
        *at = c;
        show_from(field, field.cursor);
    } else {
        // Overwriting at the end of the text replaces its NUL, so a new one is put behind it
        // first.
        if (field.cursor == end) at[1] = '\0';
        *at = c;
        print_at(field.row, field.col + field.cursor, field.entry_attribute(), "%c", c);
    }
    ++field.cursor;
}

// The position after the last character that is not blank.
int end_of_text(const Field& field) {
    int end = field.text_length();
    while (end > 0 && field.text[end - 1] == ' ') --end;
    return end;
}

// Closes the gap by moving the rest of the text with its NUL: position 1 of "ABC" moves 2 bytes
// and leaves "AC". The position must lie inside the text.
void delete_at(Field& field, int position) {
    char* at = field.text + position;
    std::memmove(at, at + 1, std::strlen(at));
    show_from(field, position);
}

// The text is filled with blanks to the full field length rather than cut at the cursor; this is
// why the End key looks for the last character that is not blank.
void erase_to_end(Field& field) {
    std::memset(field.text + field.cursor, ' ', static_cast<size_t>(field.length - field.cursor));
    field.text[field.length] = '\0';
    show_fill(field, field.cursor);
}

// The calculator, opened for the field's length; a value it sends becomes the field's text.
void take_calculator_value(Field& field) {
    char value[EDIT_BYTES + 1] = {};
    calculator(value, field.length);
    // A blank result means no value was sent, and the text stays as it was.
    if (value[std::strspn(value, " ")] == '\0') return;
    std::memcpy(field.text, value, sizeof field.text);
    field.text[field.length] = '\0';
    show_from(field, 0);
}

bool is_end_request(const char* text) { return text[0] == ';' || text[0] == '@'; }

// Leaving by backing out or finishing acknowledges the message on show.
int16_t leave(int16_t result) {
    ctx.message_pending = false;
    if (console_state().level == 0) clear_line(MESSAGE_ROW);
    return result;
}

// Redraws the field without the entry attribute, padded with blanks over the fill characters. An
// unchanged text is not copied back, and only then does Down report ENTRY_MOVED_ON; a changed text
// is accepted with either key.
int16_t finish(Field& field, int16_t key) {
    // An end request overwritten onto an old value ends at the cursor: ";3" typed over "SMITH"
    // gives ";3", not ";3ITH".
    if (is_end_request(field.text)) field.text[field.cursor] = '\0';
    print_at(field.row, field.col, field.flags & ATTRIBUTE_BITS, "%-*.*s", field.length,
             field.length, field.text);
    if (std::strcmp(field.text, field.start) == 0) {
        return leave(key == KEY_DOWN ? ENTRY_MOVED_ON : ENTRY_ACCEPTED);
    }
    std::strcpy(field.caller_text, field.text);
    return leave(ENTRY_ACCEPTED);
}

// One key of the editing loop; returns the result when the key ends the entry, else 1.
constexpr int16_t KEEP_EDITING = 1;

int16_t edit_key(Field& field, int16_t key) {
    const bool first_position = field.cursor == 0;
    if (key >= ' ' && key < 127) {
        type_char(field, key);
        return KEEP_EDITING;
    }
    switch (key) {
    case KEY_LEFT:
        if (field.cursor > 0) --field.cursor;
        break;
    case KEY_RIGHT:
        if (field.cursor < field.text_length() && field.cursor < field.length) ++field.cursor;
        break;
    case KEY_HOME:
        field.cursor = 0;
        break;
    case KEY_END:
        field.cursor = std::min(end_of_text(field), field.length);
        break;
    case KEY_BACKSPACE:
        if (field.cursor > 0) delete_at(field, --field.cursor);
        break;
    case KEY_DELETE:
        if (field.cursor < field.text_length()) delete_at(field, field.cursor);
        break;
    case KEY_F7:
        erase_to_end(field);
        break;
    case KEY_F8:
        restart(field);
        break;
    case KEY_F9:
        insert_mode = !insert_mode;
        show_mode_label();
        break;
    case KEY_CTRL_C:
        // Taken only at the first position, so the cursor still fits whatever text comes back, and
        // not while a calculator is already open.
        if (first_position && !calculator_open()) take_calculator_value(field);
        break;
    case KEY_CTRL_Z:
        if (first_position) up_abort_prompt(true);
        break;
    case KEY_TAB:
        if (first_position) return leave(RC_BACKED_OUT);
        break;
    case KEY_UP:
        // Backing out with Up still hands over the edited text, uncut, so the caller can store a
        // change; an end request is not passed on.
        if (!is_end_request(field.text)) std::strcpy(field.caller_text, field.text);
        return leave(RC_BACKED_OUT);
    case KEY_ENTER:
    case KEY_LINE_FEED:
        // In overwrite mode Enter drops what lies behind the cursor: "AB" typed over "SMITH" gives
        // "AB", while insert mode keeps "ABSMITH". At the first position the text stays whole,
        // except in key mode, where it becomes empty.
        if ((!insert_mode && field.cursor > 0) || field.key_mode) field.text[field.cursor] = '\0';
        return finish(field, KEY_ENTER);
    case KEY_DOWN:
        return finish(field, KEY_DOWN);
    default:
        // F3 to F5, F6 when no look-up is offered, and every other key do nothing here.
        break;
    }
    return KEEP_EDITING;
}

void place_cursor(const Field& field) {
    // Past the end of a full field the cursor is shown on its last position: in a field of 8,
    // cursor 8 is drawn at offset 7.
    int position = field.cursor < field.length ? field.cursor : field.length - 1;
    move_cursor(field.row, field.col + position);
    set_attributes(field.entry_attribute());
}

int16_t edit(Field& field) {
    show_mode_label();
    for (;;) {
        place_cursor(field);
        int16_t key = read_command_key();
        // Help and look-up return without passing through leave, so a pending message stays
        // pending and edits made so far are not copied to the caller.
        if (key == ENTRY_HELP) return ENTRY_HELP;
        if (key == ENTRY_LOOK_UP && field.look_up) return ENTRY_LOOK_UP;
        int16_t result = edit_key(field, key);
        if (result != KEEP_EDITING) return result;
    }
}

}  // namespace

int16_t enter_field(int row, int col, uint8_t flags, int length, char* text) {
    insert_mode = false;
    const bool key_mode = row < 0;
    // The column carries the look-up offer: 95 means column 15 with F6 offered. `length` is stored
    // raw here and replaced by the usable length before editing starts.
    Field field{key_mode ? -row : row, col, length, flags, key_mode, col >= ENTRY_LOOK_UP_OFFER,
                text};
    if (field.look_up) {
        field.col -= ENTRY_LOOK_UP_OFFER;
        print_at(LABEL_ROW, LOOK_UP_LABEL_COL, ATTR_HEADER, "F6=Look-Up");
    }

    int16_t result;
    if (length == 0) {
        move_cursor(field.row, field.col);
        set_attributes(field.entry_attribute());
        result = read_command_key();
    } else {
        // A negative length starts from an empty text shown as fill characters only.
        int limit = length < 0 ? -length : length;
        field.length = limit < EDIT_BYTES ? limit : EDIT_BYTES;
        // At most 80 bytes go into the zeroed 81-byte buffer, so the copy ends with a NUL even
        // when the caller's text fills the field.
        if (length > 0) std::strncpy(field.start, text, static_cast<size_t>(field.length));
        restart(field);
        result = edit(field);
    }

    if (field.look_up) {
        // Draws the horizontal line character over the 10 positions of the look-up label,
        // whichever way the entry ended.
        print_at(LABEL_ROW, LOOK_UP_LABEL_COL, ATTR_HEADER, "%*r", LOOK_UP_LABEL_WIDTH,
                 static_cast<char>(ctx.terminal_record[TR_HORIZONTAL]));
    }
    return result;
}

}  // namespace kv
