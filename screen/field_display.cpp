/*
 * Draws the labels, lines and fields of form groups and turns field values into text. A group call
 * walks the group's records and hands each field to show_field, which fetches the value from a
 * variable or a data record, converts it by type into ctx.work_text and, for a screen position,
 * writes it through put_clipped. Reports use the same path with a code in place of the row and
 * take the text from ctx.work_text, so that buffer holds just the latest conversion.
 */
#include "screen/field_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "base/text.h"
#include "base/value_text.h"
#include "records/field_access.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"

namespace kv {

namespace {

// Room for any field's working form: a text of up to 255 characters and its NUL, or a number.
constexpr int VALUE_BYTES = 264;
// Keeps the low seven bits of the decimals byte as the count; the signed forms leave out the top
// bit.
constexpr uint8_t DECIMAL_BITS = 0x7F;
constexpr int DISPLAY_DECIMALS = 4;
constexpr int MAX_START_CHARS = 9;  // of a number column's starting value

struct FieldValue {
    // Starts as zeros, so a value fetched with fewer bytes is padded with zeros and a copied text
    // is already ended by a NUL.
    alignas(8) uint8_t bytes[VALUE_BYTES] = {};

    double as_double() const { return load<double>(); }
    int16_t as_short() const { return load<int16_t>(); }
    int32_t as_long() const { return load<int32_t>(); }
    const char* as_text() const { return reinterpret_cast<const char*>(bytes); }

    template <class T>
    T load() const {
        T value;
        // Copying the bytes reads them as another type without breaking the aliasing rules.
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
};

// The row argument of show_field doubles as a request code, and this test depends on how the SHOW_
// constants are ordered.
bool is_report_code(int row) { return row <= SHOW_TRAILING_SIGN; }

// The bytes a variable's buffer holds for a field type; a text takes the field width and a NUL.
int variable_bytes(uint8_t type, int width) {
    switch (type) {
    case 'D':
    case 'F':
    case 'J':
        return 8;
    case 'I':
        return 2;
    case 'L':
        return 4;
    case 'Y':
        return 1;
    case 'T':
        return width + 1;
    default:
        // An unknown type copies nothing, so its value stays zero.
        return 0;
    }
}

// A floating day number as a day number of the calendar (0 when it is none).
int32_t day_number_of(double day) {
    // Written as a negated test so that NaN gives 0 as well. The upper limit is applied before the
    // cast, since converting a double too large for 32 bits is undefined.
    if (!(day > 0)) return 0;
    return day < LAST_DAY_NUMBER ? static_cast<int32_t>(day) : LAST_DAY_NUMBER;
}

// A variable's value from its binding. A text is read up to its NUL, at most the width (and no
// further than a default slot of the variable area reaches).
int16_t fetch_variable(const uint8_t* record, const void* binding, FieldValue& value) {
    if (binding == nullptr) return MSG_NO_VARIABLE;
    const uint8_t type = record[FIELD_TYPE];
    const int capacity = binding_capacity(binding);
    int bytes = variable_bytes(type, record[FIELD_WIDTH]);
    // A negative capacity sets no limit; otherwise the copy stops at the end of the slot, even for
    // a wider field.
    if (capacity >= 0 && bytes > capacity) bytes = capacity;
    if (type == 'T') {
        // The NUL is not counted or copied; the zeroed buffer supplies it. The widest text, 255
        // characters, still leaves room.
        bytes = static_cast<int>(
            strnlen(static_cast<const char*>(binding), static_cast<size_t>(bytes)));
    }
    std::memcpy(value.bytes, binding, static_cast<size_t>(bytes));
    if (type == 'J') {
        // Variables hold dates as floating day numbers; they are shown through the 32-bit form.
        const int32_t number = day_number_of(value.as_double());
        // The day number was taken out first, as this wipes the double it came from. Without it,
        // half of the old double would remain behind the four new bytes.
        std::memset(value.bytes, 0, sizeof(double));
        std::memcpy(value.bytes, &number, sizeof number);
    }
    return 0;
}

int16_t fetch_record_field(const uint8_t* record, FieldValue& value) {
    const int16_t handle = named_file_handle(record, FIELD_APP_CODE, FIELD_FILE);
    if (handle < 0) {
        char name[16];
        format_to_buffer(name, "%.4s%s%02d.DAT",
                         reinterpret_cast<const char*>(record + FIELD_APP_CODE), ctx.company_code,
                         record[FIELD_FILE]);
        // The file is named in the message by its code, company and two-digit number, and what
        // show_message returns becomes the status of the fetch.
        return show_message(PLACE_SHOW_VALUE, RC_BAD_HANDLE, name);
    }
    return get_field(record[FIELD_RECORD_TYPE], load_be16(record + FIELD_NUMBER), value.bytes,
                     handle);
}

int16_t fetch_value(const uint8_t* record, int row, FieldValue& value) {
    if (record[FIELD_SOURCE] != 'V') return fetch_record_field(record, value);
    if (!is_report_code(row)) return fetch_variable(record, record_binding(record), value);
    // Report variables are found by group and number, screen variables through the record's own
    // binding. A missing slot and a slot with nothing bound both end as MSG_NO_VARIABLE.
    void** slot = report_variable_slot(record[FORM_GROUP], load_be16(record + FIELD_NUMBER));
    if (slot == nullptr) return MSG_NO_VARIABLE;
    return fetch_variable(record, *slot, value);
}

void blank_text(char* text, int width) { format_to_buffer(text, WORK_TEXT_SIZE, "%*s", width, ""); }

// The signed forms of report conversions, over width - 1 as the amount's own text.
void signed_amount_text(double amount, const uint8_t* record, int code, char* text) {
    const int width = record[FIELD_WIDTH];
    const int decimals = record[FIELD_DECIMALS] & DECIMAL_BITS;
    const char mode = static_cast<char>(record[FIELD_ROUNDING]);
    // Rounding comes before the sign is tested, so a small negative amount that rounds to zero
    // gets no minus, "CR" or parentheses.
    round_amount(&amount, decimals, mode);
    const bool negative = amount < 0;
    char body[WORK_TEXT_SIZE];
    // The magnitude with a blank sign column, which is then dropped.
    amount_text(std::fabs(amount), body, width - 1, static_cast<uint8_t>(decimals), mode);
    const size_t length = std::strlen(body);
    // For a width of 12 the amount is asked for over 11 characters and loses its sign column,
    // leaving 10; "CR" or the two parentheses bring it back to 12.
    if (length > 0) body[length - 1] = '\0';
    switch (code) {
    case SHOW_CREDIT:
        format_to_buffer(text, WORK_TEXT_SIZE, "%s%s", body, negative ? "CR" : "  ");
        break;
    case SHOW_PARENTHESES:
        format_to_buffer(text, WORK_TEXT_SIZE, "%c%s%c", negative ? '(' : ' ', body,
                         negative ? ')' : ' ');
        break;
    case SHOW_NO_SIGN:
        format_to_buffer(text, WORK_TEXT_SIZE, "%s", body);
        break;
    default:
        format_to_buffer(text, WORK_TEXT_SIZE, "%s%c", body, negative ? '-' : ' ');
        break;
    }
}

void amount_field_text(double amount, const uint8_t* record, uint8_t mode, int code, char* text) {
    // Removes tiny remainders of floating arithmetic, so that an amount zero to four decimals
    // counts as zero in the test below.
    round_amount(&amount, DISPLAY_DECIMALS, 'N');
    const int width = record[FIELD_WIDTH];
    if ((mode == 'Z' || mode == 'F') && amount == 0) {
        blank_text(text, width);
        return;
    }
    if (is_report_code(code) && (mode == 'D' || mode == 'F')) {
        // Codes below SHOW_NO_SIGN ask for the opposite sign. The amount is negated and the code
        // moved up to its plain counterpart, which ties this step to the constants lying four
        // apart.
        if (code < SHOW_NO_SIGN) {
            amount = -amount;
            code += 4;
        }
        signed_amount_text(amount, record, code, text);
        return;
    }
    amount_text(amount, text, width, record[FIELD_DECIMALS],
                static_cast<char>(record[FIELD_ROUNDING]));
}

// The text of the fetched value by the field type, into `text` (WORK_TEXT_SIZE bytes).
void convert_value(const FieldValue& value, const uint8_t* record, uint8_t mode, int code,
                   char* text) {
    const int width = record[FIELD_WIDTH];
    const bool zero_blank = mode == 'Z';
    // Types without a case leave the text empty.
    text[0] = '\0';
    switch (record[FIELD_TYPE]) {
    case 'D':
    case 'F':
        amount_field_text(value.as_double(), record, mode, code, text);
        break;
    case 'I':
        if (zero_blank && value.as_short() == 0) blank_text(text, width);
        else int_text(value.as_short(), text, width, record[FIELD_DECIMALS]);
        break;
    case 'L':
        if (zero_blank && value.as_long() == 0) blank_text(text, width);
        else long_text(value.as_long(), text, width, record[FIELD_DECIMALS]);
        break;
    case 'J':
        if (zero_blank && value.as_long() == 0) blank_text(text, width);
        else format_to_buffer(text, WORK_TEXT_SIZE, "%-*s", width, date_text(value.as_long()));
        break;
    case 'T':
        // The width pads a short text but does not cut a long one; show_field cuts it for the
        // screen.
        format_to_buffer(text, WORK_TEXT_SIZE, "%-*s", width, value.as_text());
        break;
    case 'Y':
        if (zero_blank && value.bytes[0] == 0) blank_text(text, width);
        else format_to_buffer(text, WORK_TEXT_SIZE, "%*d", width, int{value.bytes[0]});
        break;
    default:
        break;  // "C" texts are never shown
    }
}

template <class Visit>
void for_each_field(int group, int repeat, Visit visit) {
    const GroupPosition position = group_position(group, repeat);
    // A group without fields has no first record and is simply skipped; records of other kinds are
    // passed over.
    for (uint8_t* record = position.first_field; record != nullptr;
         record = next_group_record(record)) {
        if (record[FORM_KIND] == FORM_FIELD) visit(record, position);
    }
}

char line_character(int offset) { return static_cast<char>(ctx.terminal_record[offset]); }

// "|" and "~" of a label stand for the terminal's line characters; substituted in place.
void substitute_line_characters(uint8_t* text, int length) {
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        // The change stays in the form record, so a later drawing finds the terminal's character
        // already there.
        if (text[i] == '|') text[i] = static_cast<uint8_t>(line_character(TR_VERTICAL));
        else if (text[i] == '~') text[i] = static_cast<uint8_t>(line_character(TR_HORIZONTAL));
    }
}

int last_row_of_window() {
    return console_state().level > 0 ? current_window().last_row : SCREEN_ROWS - 1;
}

// Writes a text that starts inside the current window, cut at the end of its row (short of the
// screen's last cell, which would scroll a terminal). Places outside the window show nothing.
void put_clipped(int row, int col, uint8_t flags, const char* text) {
    // Level 0 means no window is open, and the whole screen sets the limits.
    const bool window = console_state().level > 0;
    const int last_col = window ? current_window().last_col : SCREEN_COLS - 1;
    if (row < 0 || col < 0 || row > last_row_of_window() || col > last_col) return;
    // One past the last column that may be written. On the bottom row of the bare screen it is one
    // less, and a text starting in the very last cell is then dropped by the test below.
    const int end = !window && row == SCREEN_ROWS - 1 ? last_col : last_col + 1;
    if (end > col) print_at(row, col, flags, "%.*s", end - col, text);
}

uint8_t highlight_attribute(uint8_t flag) {
    return flag == 'H' || flag == 'h' ? ATTR_PROMPT : ATTR_NORMAL;
}

void draw_label(uint8_t* record) {
    substitute_line_characters(record + FORM_LABEL_TEXT, FORM_LABEL_CHARS);
    char text[FORM_LABEL_CHARS + 1];
    // The precision stops the read after 25 characters, even if the stored label has no NUL.
    format_to_buffer(text, "%.25s", reinterpret_cast<const char*>(record + FORM_LABEL_TEXT));
    put_clipped(record[FORM_ROW], record[FORM_COL], highlight_attribute(record[FORM_HIGHLIGHT]),
                text);
}

// A vertical line, or a column of numbers counting up from the text's value.
void draw_column(uint8_t* record, uint8_t attribute) {
    char* stored = reinterpret_cast<char*>(record + FORM_LINE_TEXT);
    // The text runs up to the byte that holds the number width, so that distance is its greatest
    // length.
    const int text_bytes = FORM_LINE_NUMBER_WIDTH - FORM_LINE_TEXT;
    if (stored[0] == '|') stored[0] = line_character(TR_VERTICAL);
    const int step = record[FORM_LINE_STEP];
    const int last = std::min<int>(record[FORM_LINE_LAST_ROW], last_row_of_window());
    // Nine characters at most, so that the value always fits.
    int number = digits_value(stored, std::min(text_bytes, MAX_START_CHARS));
    // A step above 128 is a negative byte and asks for numbers: 254 gives 256 - 254 = 2 rows for
    // each. From "5" in row 3 down to row 7, it writes 5, 6 and 7 in rows 3, 5 and 7. The smallest
    // advance is 1, so the loop ends.
    const bool numbers = step > 128;
    const int rows_per_step = numbers ? 256 - step : 1;
    char text[WORK_TEXT_SIZE];
    for (int row = record[FORM_ROW]; row <= last; row += rows_per_step) {
        if (numbers) format_to_buffer(text, "%*d", int{record[FORM_LINE_NUMBER_WIDTH]}, number++);
        else format_to_buffer(text, "%.*s", text_bytes, stored);
        put_clipped(row, record[FORM_COL], attribute, text);
    }
}

void draw_line(uint8_t* record) {
    const uint8_t attribute = highlight_attribute(record[FORM_HIGHLIGHT]);
    // A last row below the first makes it vertical; otherwise it is drawn along its row.
    if (record[FORM_LINE_LAST_ROW] > record[FORM_ROW]) {
        draw_column(record, attribute);
        return;
    }
    char& c = reinterpret_cast<char&>(record[FORM_LINE_TEXT]);
    if (c == '~') c = line_character(TR_HORIZONTAL);
    put_clipped(record[FORM_ROW], record[FORM_COL], attribute,
                repeat_char(c, record[FORM_LINE_LAST_COL] - record[FORM_COL] + 1));
}

uint8_t* group_header(int group) {
    uint8_t* header = find_form_record(group, FORM_HEADER);
    // The message is shown here, so callers just return when they get null.
    if (header == nullptr) show_message(PLACE_DRAW_GROUP, MSG_NO_PROGRAM_FORMATS, "");
    return header;
}

}  // namespace

int16_t draw_group(int group) {
    uint8_t* header = group_header(group);
    if (header == nullptr) return MSG_NO_PROGRAM_FORMATS;
    for (uint8_t* record = next_group_record(header); record != nullptr;
         record = next_group_record(record)) {
        const uint8_t kind = record[FORM_KIND];
        if (kind == FORM_LABEL) draw_label(record);
        else if (kind == FORM_LINE) draw_line(record);
        else if (kind > FORM_LINE) break;
    }
    return 0;
}

int16_t show_group(int group, int repeat) {
    for_each_field(group, repeat, [](uint8_t* record, const GroupPosition& position) {
        const int16_t status = show_field(record, field_row(record, position),
                                          field_col(record, position));
        // A field that fails is reported and the rest are still shown; the group call itself
        // returns 0.
        if (status != 0) show_message(PLACE_SHOW_GROUP, status, "");
    });
    return 0;
}

int16_t blank_group(int group, int repeat) {
    for_each_field(group, repeat, [](uint8_t* record, const GroupPosition& position) {
        // Covers the fields on the screen with blanks and leaves their stored values alone.
        put_clipped(field_row(record, position), field_col(record, position), ATTR_PROMPT,
                    repeat_char(' ', record[FIELD_WIDTH]));
    });
    return 0;
}

int16_t clear_group_area(int group) {
    const uint8_t* header = group_header(group);
    if (header == nullptr) return MSG_NO_PROGRAM_FORMATS;
    // The area is cut at the bottom of the current window, and put_clipped cuts its right edge.
    const int last = std::min<int>(header[FORM_AREA_LAST_ROW], last_row_of_window());
    const int width = header[FORM_AREA_LAST_COL] - header[FORM_COL] + 1;
    for (int row = header[FORM_ROW]; row <= last; ++row) {
        put_clipped(row, header[FORM_COL], ATTR_NORMAL, repeat_char(' ', width));
    }
    return 0;
}

int16_t show_field(uint8_t* record, int row, int col) {
    const bool on_screen = row >= 0 && col >= 0;
    const int width = record[FIELD_WIDTH];
    if (row == SHOW_SAMPLE) {
        // A sample needs no value: it is a run of "X" as wide as the field, and nothing is
        // fetched.
        format_to_buffer(ctx.work_text, WORK_TEXT_SIZE, "%*r", width, 'X');
        return 0;
    }
    // Reports take their mode from the style byte, which on the screen decides the highlight
    // instead.
    const uint8_t mode = is_report_code(row) ? record[FIELD_STYLE] : record[FIELD_DISPLAY];
    // On the screen, modes other than "D" and "Z" leave the place untouched and skip the fetch.
    if (on_screen && mode != 'D' && mode != 'Z') return 0;
    if (on_screen)
        put_clipped(row, col, highlight_attribute(record[FIELD_STYLE]), repeat_char(' ', width));

    FieldValue value;
    const int16_t status = fetch_value(record, row, value);
    if (status != 0) return status;
    if (width == 0) return 0;
    convert_value(value, record, mode, row, ctx.work_text);
    if (on_screen) {
        char shown[WORK_TEXT_SIZE];
        // Keeps a text longer than the field out of its neighbours; ctx.work_text itself remains
        // uncut.
        format_to_buffer(shown, "%.*s", width, ctx.work_text);
        put_clipped(row, col, highlight_attribute(record[FIELD_STYLE]), shown);
    }
    return 0;
}

}  // namespace kv
