// Look-up lists: finding a field's list definition, paging through the listed file by key or by
// record number, narrowing by typed text, and picking an entry.
#include "screen/look_up.h"

#include <algorithm>
#include <cstring>

#include "base/message_numbers.h"
#include "base/os_types.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "base/text.h"
#include "base/upcalls.h"
#include "base/value_text.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/file_control.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// The window, centred on the screen's middle column: the list lines 1 to 7, a divider, the hint
// line and the line the search text is typed on.
constexpr int SCREEN_MIDDLE_COL = 40;
constexpr int WINDOW_TOP = 5;
constexpr int WINDOW_LAST_ROW = 11;
constexpr int NARROWEST_WINDOW = 33;
// The widest window that still lies on the screen when centred on column 40.
constexpr int WIDEST_WINDOW = 78;
constexpr int DIVIDER_ROW = 8;
constexpr int HINT_ROW = 9;
constexpr int SELECT_ROW = 10;
constexpr int SEARCH_COL = 9;
constexpr int EMPTY_ROW = 4;
// Within the frame a line runs from TEXT_COL to the window's width - 2: the key, a vertical line,
// and the shown field ending at the last column.
constexpr int TEXT_COL = 2;
constexpr uint16_t RECORD_COUNT_FIELD = 3;
constexpr int BACKWARD_KEY_STEPS = LOOK_UP_LINES + 1;
constexpr int TEXT_BYTES = INDEX_KEY_MAX + 1;

struct Line {
    int32_t record = 0;
    uint8_t* key = nullptr;  // the full index key (keyed lists)
};

struct ListState {
    uint8_t* definition = nullptr;  // the kind-6 record
    int16_t data = -1;
    int16_t index = -1;
    bool keyed = false;
    bool right_aligned = false;
    uint16_t shown_field = 0;
    int width = 0;         // w, the field (and key) width
    int shown_length = 0;  // L
    int key_length = 0;    // K of the index, record number included
    int window_width = 0;  // W
    int32_t record_count = 0;
    bool window_open = false;

    uint8_t* slots = nullptr;  // seven keys of K + 5 bytes
    Line lines[LOOK_UP_LINES];
    int current = 1;
    int filled = 0;
    int drawn = 0;  // lines drawn of the page; all seven once the page is complete
    char search[TEXT_BYTES] = {};
    int typed = 0;

    // The listed file's record buffer with its key-save area, then the key state of each
    // dictionary entry: showing lines reads records into the buffer and refreshes the saved
    // keys, and the program's record (and the keys a rewrite of it must replace) comes back.
    uint8_t* saved = nullptr;
    uint32_t saved_bytes = 0;
    int descriptors = 0;
};

uint8_t vertical_line() { return ctx.terminal_record[TR_VERTICAL]; }

// --- finding the list ----------------------------------------------------------------------------

// The application code of the listed files: the definition's own, or the field's when blank.
void list_app_code(const uint8_t* field, const uint8_t* definition, char* app_code) {
    const auto* own = reinterpret_cast<const char*>(definition + LOOK_UP_APP_CODE);
    const auto* of_field = reinterpret_cast<const char*>(field + FIELD_APP_CODE);
    format_to_buffer(app_code, 5, "%.4s", own);
    if (is_blank(app_code)) format_to_buffer(app_code, 5, "%.4s", of_field);
}

int16_t refuse(int16_t mode, int16_t number, const char* text) {
    if (mode == PICK_RUN) show_message(PLACE_LOOK_UP, number, text);
    return RC_BACKED_OUT;
}

int16_t refuse_file(int16_t mode, const char* app_code, int file_number) {
    char name[24];
    format_to_buffer(name, "%s%s%02d.DAT", app_code, ctx.company_code, file_number);
    return refuse(mode, RC_BAD_HANDLE, name);
}

// A field missing from the dictionary is an installation fault: reported in both modes.
int16_t refuse_field(uint16_t field_number) {
    char number[8];
    format_to_buffer(number, "%d", static_cast<int>(field_number));
    return refuse(PICK_RUN, RC_NO_FIELD, number);
}

// Window width and shown length from the widths, kept on the screen whatever the format says.
void size_window(ListState& list) {
    list.width = std::min(list.width, WIDEST_WINDOW - 9);
    list.shown_length = std::min(list.shown_length, WIDEST_WINDOW - 4 - list.width);
    list.window_width = std::max({NARROWEST_WINDOW, list.shown_length + list.width + 4,
                                  list.width + 9});
}

// Finds the definition, its open files and its fields; 0, or 45 (after the message in run mode,
// and for a missing field in both).
int16_t find_list(uint8_t* field, int16_t mode, ListState& list) {
    list.definition = find_group_record_at(field[FORM_GROUP], FORM_LOOK_UP, field[FORM_ROW],
                                           field[FORM_COL]);
    if (list.definition == nullptr) return refuse(mode, RC_NO_LAYOUT, "");
    const uint8_t* definition = list.definition;

    char app_code[5];
    list_app_code(field, definition, app_code);
    const int data_file = definition[LOOK_UP_DATA_FILE];
    const int index_file = definition[LOOK_UP_INDEX_FILE];
    list.data = find_open_file(app_code, "00", static_cast<int16_t>(data_file));
    if (list.data < 0 || file_control(list.data).record_buffer == nullptr) {
        return refuse_file(mode, app_code, data_file);
    }
    if (index_file != 0) {
        list.index = find_open_file(app_code, "00", static_cast<int16_t>(index_file));
        if (list.index < 0) return refuse_file(mode, app_code, index_file);
    }

    const auto key_field = static_cast<int16_t>(load_be16(definition + LOOK_UP_KEY_FIELD));
    const auto key_number = static_cast<uint16_t>(key_field < 0 ? -key_field : key_field);
    list.keyed = index_file != 0 && key_number != 0;
    if (list.keyed && find_field(RECORD_DATA, key_number, list.data) == nullptr) {
        return refuse_field(key_number);
    }
    list.shown_field = load_be16(definition + LOOK_UP_SHOWN_FIELD);
    const FieldDescriptor* shown = find_field(RECORD_DATA, list.shown_field, list.data);
    if (shown == nullptr) return refuse_field(list.shown_field);

    list.right_aligned = definition[LOOK_UP_ALIGN] == 'R';
    list.width = field[FIELD_WIDTH];
    list.shown_length = shown->length;
    size_window(list);
    return RC_OK;
}

// --- the listed file's record buffer -------------------------------------------------------------

int dictionary_entries(const FieldDescriptor* dictionary) {
    int count = 0;
    while (dictionary != nullptr && dictionary[count].record_type != 0xFF) ++count;
    return count;
}

void save_record_buffer(ListState& list) {
    const FileControl& file = file_control(list.data);
    uint32_t area = file.record_length;
    list.descriptors = dictionary_entries(file.dictionary);
    for (int i = 0; i < list.descriptors; ++i) {
        const FieldDescriptor& field = file.dictionary[i];
        if (field.saved_key == nullptr) continue;
        const auto end = static_cast<uint32_t>(field.saved_key + field.length - file.record_buffer);
        area = std::max(area, end);
    }
    list.saved_bytes = area;
    const uint32_t size = area + static_cast<uint32_t>(list.descriptors);
    if (size > 0xFFFF) out_of_memory(PLACE_LOOK_UP, static_cast<int>(size));
    list.saved = static_cast<uint8_t*>(mem_alloc(static_cast<uint16_t>(size)));
    if (list.saved == nullptr) out_of_memory(PLACE_LOOK_UP, static_cast<int>(size));
    std::memcpy(list.saved, file.record_buffer, area);
    for (int i = 0; i < list.descriptors; ++i) list.saved[area + i] = file.dictionary[i].key_state;
}

void restore_record_buffer(ListState& list) {
    if (list.saved == nullptr) return;
    const FileControl& file = file_control(list.data);
    std::memcpy(file.record_buffer, list.saved, list.saved_bytes);
    for (int i = 0; i < list.descriptors; ++i) {
        file.dictionary[i].key_state = list.saved[list.saved_bytes + i];
    }
    mem_free(list.saved);
    list.saved = nullptr;
}

// --- which records are listed --------------------------------------------------------------------

bool held_by_this_process(int32_t record, int16_t handle) {
    const auto length = static_cast<int16_t>(file_control(handle).record_length);
    const int64_t offset = record_offset(record, length);
    const HeldLock* table = held_lock_table();
    for (int i = 0; i < HELD_LOCK_SLOTS; ++i) {
        const HeldLock& held = table[i];
        if (held.name[0] != '\0' && held.handle == handle && held.offset == offset &&
            held.length == length) {
            return true;
        }
    }
    return false;
}

// Whether another console holds the record. Where locks lie on the file, the in-use test's read
// has already been refused for such a record. Elsewhere the lock is taken and given back at once;
// never for a lock of this process (the program may be changing a record of the listed file),
// since taking it again would succeed and giving it back would release the program's lock.
bool locked_by_other_console(int32_t record, int16_t handle) {
    // Only where locks are names does a read of another console's locked record succeed.
    if (os_type_traits(ctx.os_type).locks_refuse_reads || held_by_this_process(record, handle)) return false;
    if (lock_record(record, handle) != RC_OK) return true;
    unlock_record(record, handle);
    return false;
}

bool listable(int32_t record, int16_t handle) {
    return record_in_use(record, handle) == SLOT_IN_USE && !locked_by_other_console(record, handle);
}

// A record that can be read at all (in use, free or locked); past the end of the file none can.
bool present(int32_t record, int16_t handle) {
    const int16_t status = record_in_use(record, handle);
    return status == SLOT_IN_USE || status == 0 || status == RC_LOCKED;
}

// The record count, cut to the records the file holds, so that a damaged count never sends a
// page search through records that are not there.
int32_t records_present(int32_t count, int16_t handle) {
    if (count <= 0) return 0;
    if (present(count, handle)) return count;
    int32_t low = 0;  // present, or 0
    int32_t high = count;  // not present
    while (high - low > 1) {
        const int32_t middle = low + (high - low) / 2;
        (present(middle, handle) ? low : high) = middle;
    }
    return low;
}

// 0 with the record count of a list by record number: field 3 of the header record.
int16_t read_record_count(ListState& list) {
    int32_t header = 0;
    if (record_op(RECORD_HEADER, &header, list.data, OP_GET_NOWAIT) != RC_OK) return RC_NOT_FOUND;
    const FieldDescriptor* field = find_field(RECORD_HEADER, RECORD_COUNT_FIELD, list.data);
    if (field == nullptr || (field->type_letter != 'L' && field->type_letter != 'J')) {
        return RC_NO_FIELD;
    }
    int32_t count = 0;
    if (get_field(RECORD_HEADER, RECORD_COUNT_FIELD, &count, list.data) != RC_OK) {
        return RC_NO_FIELD;
    }
    list.record_count = records_present(count, list.data);
    return RC_OK;
}

// --- filling a page ------------------------------------------------------------------------------

void clear_page(ListState& list) {
    for (Line& line : list.lines) line.record = 0;
    list.filled = 0;
    list.drawn = 0;
    list.current = 1;
}

void add_line(ListState& list, int32_t record, const uint8_t* key) {
    Line& line = list.lines[list.filled++];
    line.record = record;
    if (key != nullptr) std::memcpy(line.key, key, static_cast<size_t>(list.key_length));
}

// Keyed lists: the listed records whose keys follow the first `length` bytes of `start` (the
// rest counting as zeros); when none follows a start that is not empty, from the beginning.
void fill_by_key(ListState& list, const uint8_t* start, int length) {
    clear_page(list);
    uint8_t key[INDEX_KEY_MAX] = {};
    if (length > 0) std::memcpy(key, start, static_cast<size_t>(length));
    auto prefix = static_cast<int16_t>(length);
    while (list.filled < LOOK_UP_LINES) {
        const int32_t record = find_key(key, prefix, KEY_NEXT, list.index);
        if (record <= 0) break;
        prefix = static_cast<int16_t>(list.key_length);
        if (listable(record, list.data)) add_line(list, record, key);
    }
    if (list.filled == 0 && length > 0) fill_by_key(list, key, 0);
}

// Lists by record number: the listed records after `after`; when none follows a start other
// than 0, from record 1.
void fill_by_number(ListState& list, int32_t after) {
    clear_page(list);
    for (int32_t record = std::max(after, 0) + 1;
         record <= list.record_count && list.filled < LOOK_UP_LINES; ++record) {
        if (listable(record, list.data)) add_line(list, record, nullptr);
    }
    if (list.filled == 0 && after > 0) fill_by_number(list, 0);
}

// Steps back from `key` through up to `limit` earlier keys; how many there were, `key` holding
// the earliest one reached.
int step_back(ListState& list, uint8_t* key, int limit) {
    int steps = 0;
    uint8_t probe[INDEX_KEY_MAX];
    for (; steps < limit; ++steps) {
        std::memcpy(probe, key, static_cast<size_t>(list.key_length));
        if (find_key(probe, static_cast<int16_t>(list.key_length), KEY_PREVIOUS, list.index) <= 0) {
            break;
        }
        std::memcpy(key, probe, static_cast<size_t>(list.key_length));
    }
    return steps;
}

// The page before line 1; before the first key, the last page of the index.
void fill_backward_by_key(ListState& list) {
    uint8_t key[INDEX_KEY_MAX];
    int steps = 0;
    if (list.filled > 0) {
        std::memcpy(key, list.lines[0].key, static_cast<size_t>(list.key_length));
        steps = step_back(list, key, BACKWARD_KEY_STEPS);
    }
    if (steps == 0) {
        std::memset(key, 0xFF, static_cast<size_t>(list.key_length));
        steps = step_back(list, key, BACKWARD_KEY_STEPS);
    }
    fill_by_key(list, key, steps < BACKWARD_KEY_STEPS ? 0 : list.key_length);
}

// The seven listed records before line 1, wrapping past record 1 to the record count.
void fill_backward_by_number(ListState& list) {
    const int32_t first = list.filled > 0 ? list.lines[0].record : 1;
    int32_t start = first;
    int32_t record = first;
    for (int found = 0; found < LOOK_UP_LINES && list.record_count > 0;) {
        record = record > 1 ? record - 1 : list.record_count;
        if (record == first) break;
        if (listable(record, list.data)) {
            start = record;
            ++found;
        }
    }
    fill_by_number(list, start - 1);
}

void fill_backward(ListState& list) {
    if (list.keyed) {
        fill_backward_by_key(list);
    } else {
        fill_backward_by_number(list);
    }
}

void fill_next_page(ListState& list) {
    if (list.filled == 0) {
        if (list.keyed) {
            fill_by_key(list, nullptr, 0);
        } else {
            fill_by_number(list, 0);
        }
    } else if (list.keyed) {
        const Line& last = list.lines[list.filled - 1];
        uint8_t key[INDEX_KEY_MAX];
        std::memcpy(key, last.key, static_cast<size_t>(list.key_length));
        fill_by_key(list, key, list.key_length);
    } else {
        fill_by_number(list, list.lines[list.filled - 1].record);
    }
}

// A number typed or shown in a list by record number (digits only; a value too large for a
// record number gives the largest one).
int32_t number_value(const char* text) {
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(value);
}

// A page from a text: keyed lists from the text (right-aligned in the width for "R" lists),
// lists by record number after the number it names minus 1.
void fill_from_text(ListState& list, const char* text) {
    if (!list.keyed) {
        fill_by_number(list, std::max(number_value(text) - 1, 0));
        return;
    }
    char start[TEXT_BYTES] = {};
    if (list.right_aligned && !is_blank(text)) {
        format_to_buffer(start, sizeof start, "%*s", list.width, text);
    } else {
        format_to_buffer(start, sizeof start, "%s", text);
    }
    const int length = std::min(static_cast<int>(std::strlen(start)), list.key_length - 4);
    fill_by_key(list, reinterpret_cast<const uint8_t*>(start), is_blank(start) ? 0 : length);
}

// --- drawing -------------------------------------------------------------------------------------

// The key text of a line: the key's field part, or the record number, in at most w characters.
void line_key_text(const ListState& list, int line, char* text) {
    const Line& entry = list.lines[line - 1];
    if (line > list.filled) {
        text[0] = '\0';
    } else if (list.keyed) {
        const int length = std::min(list.key_length - 4, list.width);
        std::memcpy(text, entry.key, static_cast<size_t>(length));
        text[length] = '\0';
    } else {
        format_to_buffer(text, TEXT_BYTES, "%-*.*ld", list.width, list.width,
                         static_cast<long>(entry.record));
    }
}

// The shown field of the record in the buffer as text.
void shown_field_text(const ListState& list, char* text) {
    uint8_t value[TEXT_BYTES] = {};
    get_field(RECORD_DATA, list.shown_field, value, list.data);
    const FieldDescriptor* field = find_field(RECORD_DATA, list.shown_field, list.data);
    double amount = 0;
    int32_t number = 0;
    int16_t small = 0;
    switch (field->type_letter) {
    case 'I':
        std::memcpy(&small, value, sizeof small);
        format_to_buffer(text, TEXT_BYTES, "%d", static_cast<int>(small));
        break;
    case 'L':
        std::memcpy(&number, value, sizeof number);
        format_to_buffer(text, TEXT_BYTES, "%ld", static_cast<long>(number));
        break;
    case 'J':
        std::memcpy(&number, value, sizeof number);
        format_to_buffer(text, TEXT_BYTES, "%s", date_text(number));
        break;
    case 'D':
    case 'F':
        std::memcpy(&amount, value, sizeof amount);
        format_to_buffer(text, TEXT_BYTES, "%.2lf", amount);
        break;
    default:
        format_to_buffer(text, TEXT_BYTES, "%s", reinterpret_cast<const char*>(value));
        break;
    }
}

struct LineColumns {
    int divider;  // the vertical line after the key
    int shown;    // the first column of the shown field
    int last;     // the last column inside the frame
};

LineColumns line_columns(const ListState& list) {
    const int last = list.window_width - 2;
    return {TEXT_COL + list.width, last - list.shown_length + 1, last};
}

void draw_line(ListState& list, int line) {
    const int w = list.width;
    const int length = list.shown_length;
    const LineColumns columns = line_columns(list);
    if (line > list.filled) {
        print_at(line, TEXT_COL, ATTR_WINDOW, "%*r", columns.last - TEXT_COL + 1, ' ');
        print_at(line, columns.divider, ATTR_WINDOW, "%c", vertical_line());
        return;
    }
    int32_t record = list.lines[line - 1].record;
    if (record_op(RECORD_DATA, &record, list.data, OP_GET_NOWAIT) != RC_OK) {
        clear_record_buffer(RECORD_DATA, list.data);
    }
    char key[TEXT_BYTES];
    char shown[TEXT_BYTES];
    line_key_text(list, line, key);
    shown_field_text(list, shown);
    const int gap = columns.shown - 1 - (TEXT_COL + w);
    print_at(line, TEXT_COL, ATTR_WINDOW, "%-*.*s%*s", w, w, key, gap, "");
    print_at(line, columns.divider, ATTR_WINDOW, "%c", vertical_line());
    print_at(line, columns.shown, ATTR_WINDOW, "%-*.*s", length, length, shown);
}

// Draws the lines not drawn yet, stopping as soon as a key is waiting so that typing is never
// held up; the rest follows at the next pause.
void draw_pending_lines(ListState& list) {
    while (list.drawn < LOOK_UP_LINES) {
        if (read_key(-1) != 0) return;
        draw_line(list, ++list.drawn);
    }
}

void mark_line(const ListState& list, int line, uint8_t flags) {
    const LineColumns columns = line_columns(list);
    redraw_area(line, TEXT_COL, line, columns.divider - 1, flags);
    redraw_area(line, columns.shown, line, columns.last, flags);
}

void draw_frame_texts(const ListState& list) {
    const int window = list.window_width;
    print_at(DIVIDER_ROW, 1, ATTR_WINDOW, "%*r", window - 1, ctx.terminal_record[TR_HORIZONTAL]);
    print_at(HINT_ROW, TEXT_COL, ATTR_WINDOW, "Up/Dn");
    print_at(HINT_ROW, window / 2 - 7, ATTR_WINDOW, "<RTN>=Select");
    print_at(HINT_ROW, window - 11, ATTR_WINDOW, "<ESC>=Quit");
    print_at(SELECT_ROW, TEXT_COL, ATTR_WINDOW, "Select:");
}

// --- opening, keys and closing -------------------------------------------------------------------

int16_t close_list(ListState& list, int16_t message, int16_t result) {
    mem_free(list.slots);
    list.slots = nullptr;
    if (message != 0) show_message(PLACE_LOOK_UP, message, "");
    restore_record_buffer(list);
    if (list.window_open) close_window();
    return result;
}

// 0 with the index's key length taken, or the failure.
int16_t read_key_length(ListState& list) {
    IndexHeader header;
    if (read_index_header(&header, list.index) != RC_OK ||
        !index_geometry_valid(header, static_cast<int>(file_control(list.index).record_length))) {
        return RC_INDEX_DAMAGED;
    }
    list.key_length = header.key_length;
    return RC_OK;
}

void allocate_slots(ListState& list) {
    const int slot_bytes = list.key_length + 5;
    const int size = LOOK_UP_LINES * slot_bytes;
    list.slots = static_cast<uint8_t*>(mem_alloc(static_cast<uint16_t>(size)));
    if (list.slots == nullptr) out_of_memory(PLACE_LOOK_UP, size);
    for (int i = 0; i < LOOK_UP_LINES; ++i) list.lines[i].key = list.slots + i * slot_bytes;
}

// The first page: from the field's text when it is not blank (lists by record number: from
// that record when it is in use).
void fill_first_page(ListState& list, const char* text) {
    if (is_blank(text)) {
        fill_next_page(list);
    } else if (list.keyed) {
        fill_from_text(list, text);
    } else {
        const int32_t number = number_value(text);
        const bool in_use = number > 0 && record_in_use(number, list.data) == SLOT_IN_USE;
        fill_by_number(list, in_use ? number - 1 : 0);
    }
}

void show_search_text(ListState& list) {
    line_key_text(list, list.current, list.search);
    print_at(SELECT_ROW, SEARCH_COL, ATTR_WINDOW, "%-*.*s", list.width, list.width, list.search);
}

void search_again(ListState& list) {
    char text[TEXT_BYTES];
    if (list.typed > 0) {
        format_to_buffer(text, sizeof text, "%.*s", list.typed, list.search);
    } else {
        line_key_text(list, list.current, text);
    }
    fill_from_text(list, text);
}

bool accepts_search_char(const ListState& list, int16_t key) {
    if (list.typed >= std::min(list.width, LOOK_UP_SEARCH_CHARS)) return false;
    if (key < ' ' || key > '~') return false;
    return list.keyed || (key >= '0' && key <= '9');
}

// The picked line's key as the field text: without leading blanks in "R" lists.
void take_pick(ListState& list, char* text) {
    char key[TEXT_BYTES];
    line_key_text(list, list.current, key);
    const char* start = key;
    if (list.right_aligned) {
        while (*start == ' ') ++start;
    }
    format_to_buffer(text, static_cast<size_t>(list.width) + 1, "%s", start);
    look_up_result() = list.lines[list.current - 1].record;
}

void move_down(ListState& list) {
    if (list.current >= list.filled) {
        fill_next_page(list);
        return;
    }
    mark_line(list, list.current, ATTR_WINDOW);
    ++list.current;
}

void move_up(ListState& list) {
    if (list.current == 1) {
        fill_backward(list);
        return;
    }
    mark_line(list, list.current, ATTR_WINDOW);
    --list.current;
}

constexpr int16_t KEEP_LISTING = 1;

// One key of the open list: KEEP_LISTING, or the result of pick_list after closing.
int16_t list_key(ListState& list, int16_t key, char* text) {
    switch (key) {
    case KEY_DOWN:
    case KEY_PAGE_DOWN:
        move_down(list);
        break;
    case KEY_UP:
    case KEY_PAGE_UP:
        move_up(list);
        break;
    case KEY_ENTER:
    case KEY_LINE_FEED:
        if (list.filled == 0) break;
        take_pick(list, text);
        return close_list(list, 0, RC_OK);
    case KEY_TAB:
    case KEY_ESCAPE:
        return close_list(list, 0, RC_BACKED_OUT);
    case KEY_F1:
        show_help(0, 0, 'W', 0);
        break;
    case KEY_CTRL_Z:
        up_abort_prompt(true);
        break;
    case KEY_BACKSPACE:
    case KEY_DELETE:
        if (list.typed == 0) break;
        list.search[--list.typed] = '\0';
        search_again(list);
        break;
    default:
        if (!accepts_search_char(list, key)) break;
        list.search[list.typed++] = static_cast<char>(key);
        list.search[list.typed] = '\0';
        search_again(list);
        break;
    }
    return KEEP_LISTING;
}

int16_t run_list(ListState& list, char* text) {
    look_up_result() = 0;
    save_record_buffer(list);
    if (list.keyed && read_key_length(list) != RC_OK) {
        return close_list(list, RC_INDEX_DAMAGED, RC_BACKED_OUT);
    }
    if (!list.keyed && read_record_count(list) != RC_OK) {
        return close_list(list, 0, RC_BACKED_OUT);
    }
    allocate_slots(list);

    const int window = list.window_width;
    if (open_window(WINDOW_TOP, SCREEN_MIDDLE_COL - window / 2, WINDOW_LAST_ROW, window, ATTR_WINDOW) != 0) {
        return close_list(list, MSG_NO_WINDOW, RC_BACKED_OUT);
    }
    list.window_open = true;
    draw_frame_texts(list);

    fill_first_page(list, text);
    if (list.filled == 0) {
        print_at(EMPTY_ROW, window / 2 - 9, ATTR_ERROR, "No Data To Display");
        read_command_key();
        return close_list(list, 0, RC_BACKED_OUT);
    }
    for (;;) {
        draw_pending_lines(list);
        mark_line(list, list.current, ATTR_CALCULATOR);
        show_search_text(list);
        char unused[1] = {};
        const int16_t key =
            enter_field(SELECT_ROW, SEARCH_COL + list.typed, ATTR_WINDOW, 0, unused);
        const int16_t result = list_key(list, key, text);
        if (result != KEEP_LISTING) return result;
    }
}

}  // namespace

int16_t pick_list(uint8_t* field_record, char* text, int16_t mode) {
    if (field_record == nullptr || (mode == PICK_RUN && text == nullptr)) return RC_BACKED_OUT;
    ListState list;
    if (find_list(field_record, mode, list) != RC_OK) return RC_BACKED_OUT;
    if (mode != PICK_RUN) return RC_OK;
    return run_list(list, text);
}

int32_t& look_up_result() {
    static int32_t result = 0;
    return result;
}

}  // namespace kv
