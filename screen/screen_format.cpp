/*
 * Copies the running program's records from the screen format file into a table in memory, beside
 * which an array of pointers holds the buffer of each variable field. Loading finds the first
 * record, checks its counts, allocates the blocks, reads and converts the records, and binds
 * default slots. The other functions walk that table by group and kind, so they need a successful
 * load first; without a table the searches find nothing. State is shared through one static
 * object, and a separate pointer leads to report variables. Callers may rebind buffers and
 * overwrite check texts or decimals in place.
 */
#include "screen/screen_format.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "records/record_file.h"
#include "records/registry.h"
#include "system/console.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr int VARIABLE_SLOT_BYTES = 8;
constexpr int VARIABLE_AREA_EXTRA = 16;
constexpr int PROGRAMS_PER_DIRECTORY_RECORD = 8;
constexpr int PROGRAM_KEY_BYTES = 3;  // program number, 0, group 0
// Sizes are cast to 16 bits for the allocator, so anything larger has to be refused before the
// cast. For the table this allows 1818 records: 1818 x 36 + 72 = 65520 bytes.
constexpr uint32_t ALLOCATION_LIMIT = 0xFFFF;

// Kept outside the ScreenFormat state, so resetting or reloading the formats leaves an installed
// lookup in place.
ReportVariableLookup report_lookup = nullptr;

struct FormatFile {
    char path[DIR_PATH_BYTES] = {};
    char name[16] = {};  // "<app>SCFM.DAT" for the messages
};

FormatFile format_file_name() {
    FormatFile file;
    format_to_buffer(file.name, "%4sSCFM.DAT", ctx.app_code);
    build_path(file.path, env_dir("VFILES"), file.name);
    return file;
}

// Shared exit for failures whose message has not been shown yet. The handle is tested because the
// open itself may have failed.
int16_t fail_loading(int16_t status, const FormatFile& file) {
    ScreenFormat& format = screen_format();
    if (format.handle >= 0) svc_close(format.handle);
    format.handle = -1;
    show_message(PLACE_LOAD_FORMATS, status, file.name);
    return status;
}

// Byte 1 is 0 in a program's first record, and byte 2, the group, is 0 there too; the same three
// bytes form the search key.
bool is_program_start(const uint8_t* stored, uint8_t program) {
    return stored[0] == program && stored[1] == 0 && stored[2] == 0;
}

// The program's first record number from the directory, or 0 when the directory does not tell.
int32_t directory_entry(uint8_t program, int32_t file_records, int16_t handle) {
    // With 100 format records, program 19 is listed in record 100 + 1 + 19 / 8 = 103, at entry 19
    // % 8 = 3, which is byte 12.
    const int32_t record = file_records + 1 + program / PROGRAMS_PER_DIRECTORY_RECORD;
    if (slot_in_use(record, FORM_RECORD_BYTES, handle) != SLOT_IN_USE) return 0;
    uint8_t directory[FORM_RECORD_BYTES];
    if (svc_read(directory, record, FORM_RECORD_BYTES, handle) != 0) return 0;
    const auto entry = static_cast<int32_t>(
        load_be32(directory + 4 * (program % PROGRAMS_PER_DIRECTORY_RECORD)));
    // An entry outside 1..N cannot be a format record, so it counts as not listed and the caller
    // falls back to the search.
    return entry >= 1 && entry <= file_records ? entry : 0;
}

// The program's first record into `first`: its record number (> 0), or the negated status (the
// messages of the search are shown).
int32_t find_program_start(uint8_t program, int32_t file_records, int16_t handle,
                           uint8_t (&first)[FORM_RECORD_BYTES]) {
    const int32_t listed = directory_entry(program, file_records, handle);
    // The directory is only a hint: the record it names must prove to be the program's first one,
    // otherwise the sorted records are searched.
    if (listed > 0 && svc_read(first, listed, FORM_RECORD_BYTES, handle) == 0 &&
        is_program_start(first, program)) {
        return listed;
    }
    const uint8_t key[PROGRAM_KEY_BYTES] = {program, 0, 0};
    const int32_t found = search_sorted(1, file_records, key, PROGRAM_KEY_BYTES, first,
                                        FORM_RECORD_BYTES, 0, handle, PLACE_LOAD_FORMATS,
                                        MSG_NO_PROGRAM_FORMATS);
    // Failures must come back negative, because the caller takes a positive value for a record
    // number; a result of 0 therefore becomes the negated message number.
    return found == 0 ? -MSG_NO_PROGRAM_FORMATS : found;
}

// A zero-filled block, or (`objects`) one aligned for the pointers of the bindings.
void* allocate(uint32_t size, bool objects = false) {
    if (size > ALLOCATION_LIMIT) out_of_memory(PLACE_LOAD_FORMATS, static_cast<int>(size));
    void* block = objects ? mem_alloc_objects(static_cast<uint16_t>(size))
                          : mem_alloc(static_cast<uint16_t>(size));
    if (block == nullptr) out_of_memory(PLACE_LOAD_FORMATS, static_cast<int>(size));
    std::memset(block, 0, size);
    return block;
}

// Moves the stored group, kind, row and column down to bytes 0-3 and clears bytes 4-7.
void convert_record(uint8_t* record) {
    // Source bytes 2-5 and target bytes 0-3 overlap, hence memmove. Stored bytes 7, 0, 2, 3, 5, 10
    // become group 2, kind 3, row 5, column 10.
    std::memmove(record, record + 2, 4);
    std::memset(record + 4, 0, 4);
}

// Gives each variable field the next slot of the variable area while slots remain.
void bind_default_slots(ScreenFormat& format, uint16_t slots) {
    // The 16 extra bytes count as two more slots: 3 declared slots give 5 usable ones. Variable
    // fields beyond that keep a null binding until the program binds a buffer.
    const uint32_t available = slots + VARIABLE_AREA_EXTRA / VARIABLE_SLOT_BYTES;
    uint32_t used = 0;
    for (uint16_t i = 0; i < format.count; ++i) {
        const uint8_t* record = format.table + i * FORM_RECORD_BYTES;
        if (record[FORM_KIND] != FORM_FIELD || record[FIELD_SOURCE] != 'V') continue;
        if (used < available) format.bindings[i] = format.variables + used++ * VARIABLE_SLOT_BYTES;
    }
}

// Stops at the first failing read, leaving the table partly filled and without its end record; the
// caller then discards it.
int16_t read_program_records(ScreenFormat& format, int32_t first) {
    for (uint16_t i = 0; i < format.count; ++i) {
        uint8_t* record = format.table + i * FORM_RECORD_BYTES;
        const int16_t status = svc_read(record, first + i, FORM_RECORD_BYTES, format.handle);
        if (status != 0) return status;
        convert_record(record);
    }
    // Table walks have no count to go by and stop at this record's group byte of 255.
    std::memset(format.table + format.count * FORM_RECORD_BYTES, FORM_END, FORM_RECORD_BYTES);
    return 0;
}

// The second test keeps the end record out of a group even if the group asked for is 255.
bool in_group(const uint8_t* record, int group) {
    return record[FORM_GROUP] == group && record[FORM_GROUP] != FORM_END;
}

// The binding slot of a screen or report variable; none after its message, with the message
// number in `status`.
void** variable_slot(char kind, int group, uint16_t variable, int16_t* status) {
    *status = 0;
    if (kind == VARIABLE_REPORT) {
        void** slot = report_variable_slot(static_cast<uint8_t>(group), variable);
        if (slot == nullptr)
            *status = report_lookup != nullptr ? MSG_NO_VARIABLE : MSG_NO_GROUP_FIELD;
        return slot;
    }
    uint8_t* record = find_form_record(group, FORM_FIELD);
    if (record == nullptr) {
        *status = show_message(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD, "");
        return nullptr;
    }
    // Walks from the group's first field to the end of the group. If several fields carry the same
    // variable number, the first one is returned and the others keep their own bindings.
    for (; record != nullptr; record = next_group_record(record)) {
        if (record[FORM_KIND] == FORM_FIELD && record[FIELD_SOURCE] == 'V' &&
            load_be16(record + FIELD_NUMBER) == variable) {
            return &record_binding(record);
        }
    }
    *status = show_message(PLACE_BIND_VARIABLE, MSG_NO_VARIABLE, "");
    return nullptr;
}

}  // namespace

ScreenFormat& screen_format() {
    static ScreenFormat state;
    return state;
}

void reset_screen_formats() { screen_format() = ScreenFormat{}; }

int16_t load_screen_formats() {
    ScreenFormat& format = screen_format();
    format = ScreenFormat{};
    const FormatFile file = format_file_name();
    char path[DIR_PATH_BYTES];
    std::memcpy(path, file.path, sizeof path);
    int16_t status = svc_open(path, OPEN_SHARED, &format.handle);
    if (status != 0) return fail_loading(status, file);

    FileHeader header;
    status = read_file_header(&header, format.handle);
    if (status != 0) return fail_loading(status, file);
    format.file_records = header.highest_used;

    uint8_t first[FORM_RECORD_BYTES];
    const int32_t start = find_program_start(ctx.program_number, format.file_records,
                                             format.handle, first);
    // The search has already shown its message, so the file is closed here instead of through
    // fail_loading, which would show another.
    if (start < 0) {
        svc_close(format.handle);
        format.handle = -1;
        return static_cast<int16_t>(-start);
    }

    const uint16_t count = load_be16(first + 8);
    const uint16_t slots = load_be16(first + 10);
    const uint32_t table_bytes = uint32_t{count} * FORM_RECORD_BYTES + 2 * FORM_RECORD_BYTES;
    // The program's last record must lie within the format records, not in the directory behind
    // them. With N = 100 and a start of 95, a count of 6 ends at 100 and passes; 7 is refused.
    if (count == 0 || start - 1 + int32_t{count} > format.file_records) {
        return fail_loading(RC_BAD_RECNO, file);
    }
    format.variable_bytes = uint32_t{slots} * VARIABLE_SLOT_BYTES + VARIABLE_AREA_EXTRA;
    format.variables = static_cast<uint8_t*>(allocate(format.variable_bytes));
    format.table = static_cast<uint8_t*>(allocate(table_bytes));
    // One pointer per record, at the same index as the record in the table, plus one spare.
    format.bindings = static_cast<void**>(allocate((uint32_t{count} + 1) * sizeof(void*), true));
    format.count = count;

    status = read_program_records(format, start);
    if (status != 0) {
        mem_free_objects(format.bindings);
        mem_free(format.table);
        mem_free(format.variables);
        // The blocks are freed while their pointers are still held, then the state is cleared. The
        // handle is carried across so that fail_loading can close the file.
        const int16_t handle = format.handle;
        format = ScreenFormat{};
        format.handle = handle;
        return fail_loading(status, file);
    }
    bind_default_slots(format, slots);
    svc_close(format.handle);
    format.handle = -1;
    return 0;
}

// A linear search from the start of the table, giving the first match.
uint8_t* find_form_record(int group, int kind) {
    uint8_t* record = screen_format().table;
    if (record == nullptr) return nullptr;
    for (; record[FORM_GROUP] != FORM_END; record += FORM_RECORD_BYTES) {
        if (record[FORM_GROUP] == group && record[FORM_KIND] == kind) return record;
    }
    return nullptr;
}

// Looks only at the adjacent record, so a group's records must stand together in the table. The
// kind may change from one record to the next; callers test it themselves.
uint8_t* next_group_record(uint8_t* record) {
    if (record == nullptr || record[FORM_GROUP] == FORM_END) return nullptr;
    uint8_t* next = record + FORM_RECORD_BYTES;
    return in_group(next, record[FORM_GROUP]) ? next : nullptr;
}

// The walk starts at the group's first record of that kind, and records of other kinds in between
// are passed over.
uint8_t* find_group_record_at(int group, int kind, int row, int col) {
    for (uint8_t* record = find_form_record(group, kind); record != nullptr;
         record = next_group_record(record)) {
        if (record[FORM_KIND] == kind && record[FORM_ROW] == row && record[FORM_COL] == col) {
            return record;
        }
    }
    return nullptr;
}

// The byte distance from the table's start gives the index: a record at offset 72 uses
// bindings[2]. For a record outside the table the reference is to a shared dummy slot, cleared on
// each call, so a buffer stored there is not kept.
void*& record_binding(const uint8_t* record) {
    static void* unbound = nullptr;
    const ScreenFormat& format = screen_format();
    if (format.table != nullptr && record >= format.table &&
        record < format.table + format.count * FORM_RECORD_BYTES) {
        return format.bindings[(record - format.table) / FORM_RECORD_BYTES];
    }
    unbound = nullptr;
    return unbound;
}

// Decided by address alone: a pointer inside the variable area is a default slot, while null or
// any other pointer gives -1.
int binding_capacity(const void* binding) {
    const ScreenFormat& format = screen_format();
    const auto* at = static_cast<const uint8_t*>(binding);
    const bool default_slot = format.variables != nullptr && at >= format.variables &&
                              at < format.variables + format.variable_bytes;
    return default_slot ? VARIABLE_SLOT_BYTES : -1;
}

GroupPosition group_position(int group, int repeat) {
    GroupPosition position;
    position.first_field = find_form_record(group, FORM_FIELD);
    const uint8_t* first = position.first_field;
    if (first == nullptr) {
        show_message(PLACE_GROUP_POSITION, MSG_NO_GROUP_FIELD, "");
        return position;
    }
    if (load_be32(first + FIELD_REPEATS) == 0 || repeat <= 1) return position;
    uint8_t* repeats = find_group_record_at(group, FORM_REPEAT, first[FORM_ROW], first[FORM_COL]);
    if (repeats == nullptr) return position;

    // Repeats wrap around, with the group's own position as number 0. With 5 pairs, repeat 2 gives
    // r = 1, repeat 6 gives r = 5, and repeat 7 is back at r = 0.
    const int r = (repeat - 1) % (repeats[REPEAT_PAIRS] + 1);
    if (r == 0) return position;
    int pair = r % REPEAT_PAIRS_PER_RECORD;
    int record_index = r / REPEAT_PAIRS_PER_RECORD;
    // Pairs count from 1, so a multiple of 12 belongs to the end of the previous record: r = 12 is
    // pair 12 of the first record (bytes 31 and 32), r = 13 is pair 1 of the second.
    if (pair == 0) {
        pair = REPEAT_PAIRS_PER_RECORD;
        --record_index;
    }
    uint8_t* record = repeats;
    for (int i = 0; i < record_index && record != nullptr; ++i) {
        record = next_group_record(record);
        if (record != nullptr && record[FORM_KIND] != FORM_REPEAT) record = nullptr;
    }
    // If the chain of repeat records ends early, the offsets stay 0 and the group keeps its own
    // position.
    if (record == nullptr) return position;
    position.row_offset = record[2 * pair + 7] - first[FORM_ROW];
    position.col_offset = record[2 * pair + 8] - first[FORM_COL];
    return position;
}

// A field on row 20 with an offset of 6 would land on row 26 and is held at row 23.
int field_row(const uint8_t* record, const GroupPosition& position) {
    return std::clamp(record[FORM_ROW] + position.row_offset, 0, SCREEN_ROWS - 1);
}

int field_col(const uint8_t* record, const GroupPosition& position) {
    return std::clamp(record[FORM_COL] + position.col_offset, 0, SCREEN_COLS - 1);
}

void set_report_variable_lookup(ReportVariableLookup lookup) { report_lookup = lookup; }

void** report_variable_slot(uint8_t section, uint16_t variable) {
    if (report_lookup == nullptr) {
        show_message(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD, "");
        return nullptr;
    }
    return report_lookup(section, variable);
}

int16_t named_file_handle(const uint8_t* record, int app_offset, int file_offset) {
    // The record holds 4 characters without room for a terminator; the fifth byte supplies the
    // NUL.
    char app_code[5] = {};
    std::memcpy(app_code, record + app_offset, 4);
    return find_open_file(app_code, "00", record[file_offset]);
}

// Stores the pointer itself, replacing any default slot, so the buffer must stay valid for as long
// as the form uses it.
int16_t bind_variable(char kind, int group, uint16_t variable, void* buffer) {
    int16_t status = 0;
    void** slot = variable_slot(kind, group, variable, &status);
    if (slot == nullptr) return status;
    *slot = buffer;
    return 0;
}

// Null can also mean that the variable was found but has no buffer bound, in which case no message
// was shown.
void* variable_buffer(char kind, int group, uint16_t variable) {
    int16_t status = 0;
    void** slot = variable_slot(kind, group, variable, &status);
    return slot != nullptr ? *slot : nullptr;
}

int16_t set_check_texts(int group, uint16_t field_number, const char* first, const char* second) {
    for (uint8_t* record = find_form_record(group, FORM_CHECK); record != nullptr;
         record = next_group_record(record)) {
        const uint8_t type = record[CHECK_TYPE];
        if (record[FORM_KIND] != FORM_CHECK || (type != 'F' && type != '4') ||
            load_be16(record + CHECK_FIELD_NUMBER) != field_number) {
            continue;
        }
        // strncpy pads short texts with NULs over the 12 bytes, wiping the old text. A text of 12
        // or more characters fills the area without a NUL, so readers must limit themselves to
        // CHECK_TEXT_BYTES.
        std::strncpy(reinterpret_cast<char*>(record + CHECK_FIRST), first, CHECK_TEXT_BYTES);
        std::strncpy(reinterpret_cast<char*>(record + CHECK_SECOND), second, CHECK_TEXT_BYTES);
    }
    return 0;
}

// Setting numbers start at 1; 0 or a number above `count` leaves the field alone. With decimals
// 82h and a chosen setting of 3, the result is 83h: bit 7 stays and the low bits are replaced.
void take_decimal_setting(uint8_t* field_record, const uint8_t* settings, int count) {
    const int setting = field_record[FIELD_DECIMAL_SETTING];
    if (setting < 1 || setting > count) return;
    field_record[FIELD_DECIMALS] = static_cast<uint8_t>((field_record[FIELD_DECIMALS] & 0x80) |
                                                        (settings[setting - 1] & 0x7F));
}

// Covers the fields of all groups. The setting number in byte 32 is not changed, so new settings
// can be applied again later.
int16_t apply_decimal_settings(const uint8_t settings[DECIMAL_SETTINGS]) {
    uint8_t* record = screen_format().table;
    if (record == nullptr) return 0;
    for (; record[FORM_GROUP] != FORM_END; record += FORM_RECORD_BYTES)
        if (record[FORM_KIND] == FORM_FIELD) take_decimal_setting(record, settings, DECIMAL_SETTINGS);
    return 0;
}

}  // namespace kv
