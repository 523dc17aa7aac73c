#include "screen/form_entry.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/dates.h"
#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "base/text.h"
#include "base/upcalls.h"
#include "base/value_text.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "screen/look_up.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"

namespace kv {

namespace {

constexpr int TEXT_BYTES = WORK_TEXT_SIZE;
constexpr uint8_t DECIMAL_BITS = 0x7F;
constexpr int MAX_AMOUNT_DIGITS = 9;
constexpr int MAX_DECIMALS = 6;
constexpr double FLOAT_FIELD_LIMIT = 214748.36;
constexpr const char* NO_DATE = "00/00/00";
constexpr int ADVANCE_TO_END = -1;

// ---- field records ----------------------------------------------------------------------------

uint8_t* current_field() { return screen_format().current_field; }

bool required(const uint8_t* field) { return field[FIELD_CLASS] == 'M'; }

bool is_number_type(uint8_t type) {
    return type == 'D' || type == 'F' || type == 'I' || type == 'L' || type == 'Y';
}

bool is_text_type(uint8_t type) { return type == 'T' || type == 'C'; }

uint16_t field_number(const uint8_t* field) { return load_be16(field + FIELD_NUMBER); }

// The next field record of the group, or none past its fields.
uint8_t* next_field(uint8_t* field) {
    uint8_t* next = next_group_record(field);
    return next != nullptr && next[FORM_KIND] == FORM_FIELD ? next : nullptr;
}

uint8_t* first_enterable(uint8_t* field) {
    while (field != nullptr && !field_enterable(field)) field = next_field(field);
    return field;
}

// The last enterable field before `limit` (none = to the group's end), starting at `first`.
uint8_t* last_enterable_before(uint8_t* first, const uint8_t* limit) {
    uint8_t* found = nullptr;
    for (uint8_t* field = first; field != nullptr && field != limit; field = next_field(field)) {
        if (field_enterable(field)) found = field;
    }
    return found;
}

// The style flags of the line editor from the entry style byte.
uint8_t style_flags(const uint8_t* field) {
    switch (field[FIELD_STYLE]) {
    case 'H':
        return ENTRY_FOLD | ATTR_PROMPT;
    case 'L':
        return ENTRY_FOLD;
    case 'l':
        return 0;
    default:
        return ATTR_PROMPT;
    }
}

// ---- texts ------------------------------------------------------------------------------------

void copy_text(char* destination, const char* source) {
    format_to_buffer(destination, TEXT_BYTES, "%s", source);
}

void drop_trailing_blanks(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
}

void drop_leading_blanks(char* text) {
    const size_t blanks = std::strspn(text, " ");
    if (blanks > 0) std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
}

bool is_end_request(const char* text) { return text[0] == ';' || text[0] == '@'; }

// A text of at most `bytes` bytes of a check record, without its trailing blanks.
void check_text(const uint8_t* check, int offset, int bytes, char* text) {
    std::memcpy(text, check + offset, static_cast<size_t>(bytes));
    text[bytes] = '\0';
    drop_trailing_blanks(text);
}

// The stored value of a field as the text it is edited from; 0 or the error of converting it.
int16_t stored_text(uint8_t* field, char* text) {
    const int16_t status = show_field(field, SHOW_CONVERT, SHOW_CONVERT);
    if (status != 0) return status;
    copy_text(text, ctx.work_text);
    const uint8_t type = field[FIELD_TYPE];
    if (is_number_type(type) || (type == 'T' && field[FIELD_ALIGN] == 'R')) {
        drop_leading_blanks(text);
    }
    drop_trailing_blanks(text);
    return 0;
}

// ---- numbers ----------------------------------------------------------------------------------

// The amount limit of a "D" field: min(w - d, 9) nines before the point and d after it.
void amount_limits(const uint8_t* field, char* low, char* high) {
    const int decimals = std::min(field[FIELD_DECIMALS] & DECIMAL_BITS, MAX_DECIMALS);
    int w = field[FIELD_WIDTH];
    if (!(field[FIELD_DECIMALS] & NO_SIGN_COLUMN)) --w;
    if (decimals > 0) --w;
    const int whole = std::min(w - decimals, MAX_AMOUNT_DIGITS);
    format_to_buffer(low, TEXT_BYTES, "-%*r%c%*r", whole, '9', '.', decimals, '9');
    copy_text(high, low + 1);
}

bool whole_number_in(double value, double low, double high) {
    return value == std::trunc(value) && value >= low && value <= high;
}

// ---- storing ----------------------------------------------------------------------------------

// A value in the form its destination takes: a record field's working form, or a variable's.
struct StoredValue {
    alignas(8) uint8_t bytes[TEXT_BYTES + 8] = {};
    int size = 0;  // bytes a variable takes; a text counts its NUL
    bool text = false;

    template <class T>
    void set(T value) {
        std::memcpy(bytes, &value, sizeof value);
        size = sizeof value;
    }
    void set_text(const char* source) {
        copy_text(reinterpret_cast<char*>(bytes), source);
        size = static_cast<int>(std::strlen(source)) + 1;
        text = true;
    }
};

int16_t amount_value(const uint8_t* field, const char* text, double* value) {
    if (parse_number(text, value, 'D') != 0) return STORE_REJECTED;
    if (field[FIELD_TYPE] == 'D') {
        char low[TEXT_BYTES];
        char high[TEXT_BYTES];
        amount_limits(field, low, high);
        if (in_range(low, text, high) != 0) return STORE_REJECTED;
    } else if (*value < -FLOAT_FIELD_LIMIT || *value > FLOAT_FIELD_LIMIT) {
        return STORE_REJECTED;
    }
    const int decimals = std::min(field[FIELD_DECIMALS] & DECIMAL_BITS, MAX_DECIMALS);
    round_amount(value, decimals, static_cast<char>(field[FIELD_ROUNDING]));
    return 0;
}

// Blanks and zeros (with dividers) are the way to type no date at all.
bool typed_as_no_date(const char* text) { return text[std::strspn(text, " 0/.")] == '\0'; }

// "00/00/00" for a text that is not a date. No date at all is refused by a checked field; a text
// that does not make a date (02/30/86) is refused by every field, rather than kept as none.
int16_t date_value(const uint8_t* field, char* text, bool in_record, StoredValue& value) {
    drop_trailing_blanks(text);
    const bool no_date_typed = typed_as_no_date(text);
    format_to_buffer(ctx.work_text, WORK_TEXT_SIZE, "%s", text);
    normalize_date();
    copy_text(text, ctx.work_text);
    if (std::strcmp(text, NO_DATE) == 0 && (field[FIELD_CHECKED] == 'Y' || !no_date_typed))
        return STORE_REJECTED;
    const int32_t day = parse_date(text);
    if (in_record) value.set(day);
    else value.set(static_cast<double>(day));
    return 0;
}

// The text as a text field keeps it: cut to the width, padded ("L") or right-aligned ("R").
void text_value(const uint8_t* field, char* text, StoredValue& value) {
    const int width = field[FIELD_WIDTH];
    char aligned[TEXT_BYTES];
    if (field[FIELD_ALIGN] == 'R') {
        drop_trailing_blanks(text);
        const int length = static_cast<int>(std::strlen(text));
        const char* kept = length > width ? text + (length - width) : text;
        format_to_buffer(aligned, "%*s", width, kept);
    } else if (field[FIELD_ALIGN] == 'L') {
        format_to_buffer(aligned, "%-*.*s", width, width, text);
    } else {
        format_to_buffer(aligned, "%.*s", width, text);
    }
    copy_text(text, aligned);
    value.set_text(text);
}

// The value of the text by the field's type rule; the text may be completed (dates, alignment).
int16_t convert_text(const uint8_t* field, char* text, StoredValue& value) {
    const bool in_record = field[FIELD_SOURCE] == 'D';
    const uint8_t type = field[FIELD_TYPE];
    const char* number = is_blank(text) ? "0" : text;  // an emptied number field counts as 0
    double parsed = 0;
    switch (type) {
    case 'D':
    case 'F':
        if (amount_value(field, number, &parsed) != 0) return STORE_REJECTED;
        value.set(parsed);
        return 0;
    case 'I':
        if (parse_number(number, &parsed, 'D') != 0 || !whole_number_in(parsed, -32768, 32767)) {
            return STORE_REJECTED;
        }
        value.set(static_cast<int16_t>(parsed));
        return 0;
    case 'L': {
        int32_t whole = 0;
        if (parse_number(number, &whole, 'L') != 0) return STORE_REJECTED;
        value.set(whole);
        return 0;
    }
    case 'Y':
        if (parse_number(number, &parsed, 'D') != 0 || !whole_number_in(parsed, 0, 255)) {
            return STORE_REJECTED;
        }
        value.set(static_cast<uint8_t>(parsed));
        return 0;
    case 'J':
        return date_value(field, text, in_record, value);
    case 'T':
        text_value(field, text, value);
        return 0;
    default:
        // "C" and unknown types keep the text as typed, within the width.
        text[std::min<size_t>(std::strlen(text), field[FIELD_WIDTH])] = '\0';
        value.set_text(text);
        return 0;
    }
}

int16_t put_value(const uint8_t* field, const StoredValue& value) {
    if (field[FIELD_SOURCE] == 'D') {
        const int16_t handle = named_file_handle(field, FIELD_APP_CODE, FIELD_FILE);
        if (handle < 0) return RC_BAD_HANDLE;
        return put_field(field[FIELD_RECORD_TYPE], field_number(field), value.bytes, handle);
    }
    void* binding = record_binding(field);
    if (binding == nullptr) return MSG_NO_VARIABLE;
    const int capacity = binding_capacity(binding);
    int size = value.size;
    if (capacity >= 0 && size > capacity) size = capacity;
    std::memcpy(binding, value.bytes, static_cast<size_t>(size));
    // A value cut short by a default slot ends with a NUL, unless it is a day number (type J).
    if (field[FIELD_TYPE] != 'J') {
        if (size < value.size && size > 0) static_cast<char*>(binding)[size - 1] = '\0';
    }
    return 0;
}

// ---- checks -----------------------------------------------------------------------------------

int16_t key_check(const uint8_t* check, const uint8_t* field, const char* value, char* text) {
    const int16_t handle = named_file_handle(check, CHECK_FIRST, CHECK_FILE_NUMBER);
    if (handle < 0) return 0;
    if (is_blank(value)) return CHECK_FAILED;
    uint8_t key[INDEX_KEY_MAX + 1] = {};
    const size_t length = std::min<size_t>(std::strlen(value), INDEX_KEY_MAX);
    std::memcpy(key, value, length);
    if (find_key(key, static_cast<int16_t>(length), KEY_PREFIX, handle) <= 0) return CHECK_FAILED;
    const size_t width = std::min<size_t>(field[FIELD_WIDTH], INDEX_KEY_MAX);
    format_to_buffer(text, TEXT_BYTES, "%.*s", static_cast<int>(width),
                     reinterpret_cast<const char*>(key));
    return 0;
}

int16_t record_number_check(const uint8_t* check, const char* value) {
    const int16_t handle = named_file_handle(check, CHECK_FIRST, CHECK_FILE_NUMBER);
    if (handle < 0) return 0;
    int32_t record = 0;
    if (parse_number(value, &record, 'L') != 0 || record < 0) return CHECK_FAILED;
    if (record == 0) return check[CHECK_TYPE] == '2' ? CHECK_FAILED : 0;
    return record_on_file(record, handle) ? 0 : CHECK_FAILED;
}

// The items of a list check, each ended by "|", within the record's two texts.
int16_t list_check(const uint8_t* check, const char* value) {
    const char* item = reinterpret_cast<const char*>(check + CHECK_LIST);
    const char* end = reinterpret_cast<const char*>(check + CHECK_FIELD_NUMBER);
    for (int i = 0; i < check[CHECK_LIST_COUNT] && item < end; ++i) {
        const char* bar =
            static_cast<const char*>(std::memchr(item, '|', static_cast<size_t>(end - item)));
        const char* item_end = bar != nullptr ? bar : end;
        const size_t length = static_cast<size_t>(item_end - item);
        if (std::strlen(value) == length && std::memcmp(value, item, length) == 0) return 0;
        if (bar == nullptr) break;
        item = bar + 1;
    }
    return CHECK_FAILED;
}

int16_t range_check(const uint8_t* check, const uint8_t* field, const char* value) {
    char first[CHECK_TEXT_BYTES + 1];
    char second[CHECK_TEXT_BYTES + 1];
    check_text(check, CHECK_FIRST, CHECK_TEXT_BYTES, first);
    check_text(check, CHECK_SECOND, CHECK_TEXT_BYTES, second);
    if (is_text_type(field[FIELD_TYPE])) {
        return std::strcmp(first, value) <= 0 && std::strcmp(value, second) <= 0 ? 0 : CHECK_FAILED;
    }
    return in_range(first, value, second) == 0 ? 0 : CHECK_FAILED;
}

// ---- the group walk ---------------------------------------------------------------------------

struct FormWalk {
    int group;
    bool key_mode;
    GroupPosition position;
};

// True when the field's stored value passes its check (a field without one always does).
bool stored_value_passes(const FormWalk& walk, uint8_t* field) {
    if (field[FIELD_CHECKED] != 'Y' || !field_enterable(field)) return true;
    screen_format().current_field = field;
    char text[TEXT_BYTES];
    return stored_text(field, text) == 0 && check_entry(walk.group, text) == 0;
}

void reject() { show_message(PLACE_FORM_ENTRY, MSG_INVALID_ENTRY, ""); }

// From `field`, `count` enterable fields on (ADVANCE_TO_END: to the group's end), checking every
// stored value passed. The field the walk stops at: a failing check, a required field or the
// count reached; none when the walk passed the group's end.
uint8_t* advance(const FormWalk& walk, uint8_t* field, int count) {
    for (;;) {
        if (!stored_value_passes(walk, field)) {
            reject();
            return field;
        }
        field = next_field(field);
        if (field == nullptr) return nullptr;
        if (!field_enterable(field)) continue;
        if (required(field)) return field;
        if (count != ADVANCE_TO_END && --count == 0) return field;
    }
}

void show_at_place(const FormWalk& walk, uint8_t* field) {
    show_field(field, field_row(field, walk.position), field_col(field, walk.position));
}

enum class Leave { back, end_request, moved_on, value, failed };

struct Entry {
    char start[TEXT_BYTES] = {};
    char text[TEXT_BYTES] = {};
    int16_t status = 0;  // of a failed conversion
};

bool look_up_offered(uint8_t* field, const char* text) {
    char probe[TEXT_BYTES];
    copy_text(probe, text);
    return pick_list(field, probe, PICK_TEST) == 0;
}

// Edits one field until the user leaves it; help and look-up lists are handled here.
Leave edit_field(const FormWalk& walk, uint8_t* field, Entry& entry) {
    bool key_mode = walk.key_mode;
    for (bool restart = true;;) {
        if (restart) {
            key_mode = walk.key_mode;
            entry.status = stored_text(field, entry.start);
            if (entry.status != 0) return Leave::failed;
            copy_text(entry.text, entry.start);
        }
        restart = true;
        const int row = field_row(field, walk.position);
        int col = field_col(field, walk.position);
        if (look_up_offered(field, entry.text)) col += ENTRY_LOOK_UP_OFFER;
        const int16_t result = enter_field(key_mode ? -row : row, col, style_flags(field),
                                           field[FIELD_WIDTH], entry.text);
        switch (result) {
        case ENTRY_HELP:
            show_help(ctx.program_number, static_cast<uint8_t>(walk.group),
                      static_cast<char>(field[FIELD_SOURCE]), field_number(field));
            continue;
        case ENTRY_LOOK_UP: {
            char picked[TEXT_BYTES];
            copy_text(picked, entry.text);
            if (pick_list(field, picked, PICK_RUN) == 0) {
                // Edited again from the picked key, no longer as an access key.
                copy_text(entry.text, picked);
                key_mode = false;
                restart = false;
            }
            continue;
        }
        case RC_BACKED_OUT:
            return Leave::back;
        case ENTRY_MOVED_ON:
            if (std::strcmp(entry.text, entry.start) == 0 && is_blank(entry.text)) {
                return Leave::moved_on;
            }
            [[fallthrough]];
        case ENTRY_ACCEPTED:
            return is_end_request(entry.text) ? Leave::end_request : Leave::value;
        default:
            continue;
        }
    }
}

// The count of an end request (";3" gives 3); 0 when none follows the sign.
int jump_count(const char* text) {
    int count = 0;
    for (const char* p = text + 1; *p >= '0' && *p <= '9' && count < 10000; ++p) {
        count = count * 10 + (*p - '0');
    }
    return count;
}

// Where the walk goes once the user has left a field: on to `next` (none: no field is left to
// enter), or out of the form with `status`.
struct Step {
    uint8_t* next = nullptr;
    bool out = false;
    int16_t status = 0;
};

Step go_to(uint8_t* next) { return {next}; }
Step out_with(int16_t status) { return {nullptr, true, status}; }

// The field is entered again after the rejection message.
Step again(uint8_t* field) {
    reject();
    return go_to(field);
}

Step failed(int16_t status) {
    show_message(PLACE_FORM_ENTRY, status, "");
    return out_with(status);
}

// A value typed (or an unchanged one backed out of) is stored and shown in place; then the walk
// goes on to the next field, or back to the previous one.
Step store_and_go(const FormWalk& walk, uint8_t* first, uint8_t* field, Entry& entry, Leave leave,
                  int16_t* position) {
    // A required field cannot be left empty; in key mode an empty key is how programs step.
    if (leave == Leave::value && required(field) && !walk.key_mode && is_blank(entry.text))
        return again(field);
    const bool changed = std::strcmp(entry.text, entry.start) != 0;
    const int16_t status =
        leave == Leave::value || changed ? store_value(walk.group, entry.text) : 0;
    if (status == STORE_REJECTED) return again(field);
    if (status != 0) return failed(status);
    show_at_place(walk, field);
    if (leave == Leave::value) return go_to(advance(walk, field, 1));
    uint8_t* previous = last_enterable_before(first, field);
    if (previous != nullptr) return go_to(previous);
    *position = FORM_FROM_LAST;
    return out_with(RC_BACKED_OUT);
}

// An empty field passed over keeps its stored value, which must pass the field's checks.
Step move_on(const FormWalk& walk, uint8_t* field) {
    if (required(field) || !stored_value_passes(walk, field)) return again(field);
    return go_to(advance(walk, field, 1));
}

// ";" ends the group, ";n" skips n fields.
Step end_request(const FormWalk& walk, uint8_t* field, const Entry& entry, int16_t* position) {
    show_at_place(walk, field);
    if (required(field)) return again(field);
    const int count = jump_count(entry.text);
    uint8_t* next = advance(walk, field, count > 0 ? count : ADVANCE_TO_END);
    if (next != nullptr) return go_to(next);
    *position = count > 0 ? FORM_START : FORM_ENDED;
    return out_with(0);
}

Step enter_one(const FormWalk& walk, uint8_t* first, uint8_t* field, int16_t* position) {
    screen_format().current_field = field;
    Entry entry;
    const Leave leave = edit_field(walk, field, entry);
    switch (leave) {
    // The field's value cannot be read (the layout names a file, field or value the program does
    // not have): entering the form again would fail the same way, without reading a key.
    case Leave::failed: leave_for_layout_fault(PLACE_FORM_ENTRY, entry.status);
    case Leave::back:
    case Leave::value: return store_and_go(walk, first, field, entry, leave, position);
    case Leave::moved_on: return move_on(walk, field);
    case Leave::end_request: break;
    }
    return end_request(walk, field, entry, position);
}

}  // namespace

void leave_for_layout_fault(int16_t place, int16_t number) {
    ctx.message_pending = false;
    show_message(place, number, "");
    up_run_program("P00");
}

bool field_enterable(const uint8_t* field) {
    const uint8_t entry_class = field[FIELD_CLASS];
    // A field of width 0 has nothing to edit (the line editor would only read a key).
    return (entry_class == 'I' || entry_class == 'M' || entry_class == 'V') &&
           field[FIELD_WIDTH] > 0;
}

int16_t enter_form(int group, int repeat, int16_t* position) {
    const int own_group = group < 0 ? -group : group;
    // Taken as entered, a group without fields would send the program round its steps for ever
    // without reading a key.
    if (find_form_record(own_group, FORM_FIELD) == nullptr)
        leave_for_layout_fault(PLACE_FORM_ENTRY, MSG_NO_GROUP_FIELD);
    const FormWalk walk{own_group, group < 0, group_position(own_group, repeat)};

    uint8_t* first = first_enterable(walk.position.first_field);
    uint8_t* field = first;
    if (*position == FORM_FROM_LAST) {
        field = last_enterable_before(first, nullptr);
        *position = FORM_START;
    } else if (*position > 0 && field != nullptr) {
        field = advance(walk, field, *position);
    }
    // The walk ends where no field is left to enter.
    while (field != nullptr) {
        const Step step = enter_one(walk, first, field, position);
        if (step.out) return step.status;
        field = step.next;
    }
    *position = FORM_START;
    return 0;
}

int16_t store_value(int group, char* text) {
    uint8_t* field = current_field();
    if (field == nullptr) return STORE_REJECTED;
    StoredValue value;
    if (convert_text(field, text, value) != 0) return STORE_REJECTED;
    if (field[FIELD_CHECKED] == 'Y') {
        if (check_entry(group, text) != 0) return STORE_REJECTED;
        // A key check may have completed the text.
        value = StoredValue{};
        if (convert_text(field, text, value) != 0) return STORE_REJECTED;
    }
    return put_value(field, value);
}

int16_t check_entry(int group, char* text) {
    const uint8_t* field = current_field();
    if (field == nullptr || field[FIELD_CHECKED] != 'Y' || !field_enterable(field)) return 0;
    const uint8_t* check =
        find_group_record_at(group, FORM_CHECK, field[FORM_ROW], field[FORM_COL]);
    if (check == nullptr) return 0;
    char value[TEXT_BYTES];
    copy_text(value, text);
    drop_trailing_blanks(value);
    switch (check[CHECK_TYPE]) {
    case '1':
    case 'V':
        return key_check(check, field, value, text);
    case '2':
    case 'D':
        return record_number_check(check, value);
    case '3':
    case 'S':
        return list_check(check, value);
    default:
        return range_check(check, field, value);
    }
}

int16_t parse_number(const char* text, void* destination, char type) {
    const char* first = text + std::strspn(text, " ");
    size_t length = std::strlen(first);
    while (length > 0 && first[length - 1] == ' ') --length;
    if (length == 0) return RC_NOT_A_NUMBER;
    const char lead = first[0];
    if (!(lead >= '0' && lead <= '9') && lead != '+' && lead != '-' && lead != '.') {
        return RC_NOT_A_NUMBER;
    }
    const bool negative = lead == '-' || first[length - 1] == '-';
    // The digits, with a point, as far as they go.
    char digits[TEXT_BYTES] = "0";
    size_t used = 1;
    const char* p = first + (lead == '+' || lead == '-' ? 1 : 0);
    bool point = false;
    for (; p < first + length && used + 1 < sizeof digits; ++p) {
        if (*p == '.' && !point) point = true;
        else if (*p < '0' || *p > '9') break;
        digits[used++] = *p;
    }
    digits[used] = '\0';
    double value = 0;
    const auto parsed = std::from_chars(digits, digits + used, value);
    if (parsed.ec != std::errc{}) return RC_NOT_A_NUMBER;
    if (negative) value = -value;

    switch (type) {
    case 'D':
    case 'F':
        std::memcpy(destination, &value, sizeof value);
        return 0;
    case 'I': {
        const double whole = std::trunc(value);
        if (whole < INT16_MIN || whole > INT16_MAX) return RC_NOT_A_NUMBER;
        const auto number = static_cast<int16_t>(whole);
        std::memcpy(destination, &number, sizeof number);
        return 0;
    }
    case 'L': {
        const double whole = std::trunc(value);
        if (whole < INT32_MIN || whole > INT32_MAX) return RC_NOT_A_NUMBER;
        const auto number = static_cast<int32_t>(whole);
        std::memcpy(destination, &number, sizeof number);
        return 0;
    }
    default:
        return RC_NOT_A_NUMBER;
    }
}

int16_t in_range(const char* low, const char* value, const char* high) {
    double bounds[2] = {};
    double number = 0;
    if (parse_number(low, &bounds[0], 'D') != 0 || parse_number(value, &number, 'D') != 0 ||
        parse_number(high, &bounds[1], 'D') != 0) {
        return 1;
    }
    return bounds[0] <= number && number <= bounds[1] ? 0 : 1;
}

}  // namespace kv
