// Loading a report format in either form, releasing it, reading its sections through the section
// cursor, and finding its variables for the screen layer's report bindings.
#include "reports/report_format.h"

#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "records/record_file.h"
#include "records/work_files.h"
#include "screen/screen_format.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// Stored record: the key bytes and the format header's settings.
enum : int {
    STORED_PROGRAM = 0,
    STORED_FORMAT = 1,
    STORED_SECTION = 2,
    STORED_LINE = 3,
    STORED_KIND = 4,
    STORED_COLUMN = 5,
    HEADER_RECORD_COUNT = 8,
    HEADER_VARIABLE_SLOTS = 10,
    HEADER_PAGE_LENGTH = 13,
    HEADER_LINE_WIDTH = 14,
    HEADER_BOTTOM_LINES = 31,
};
constexpr int KEY_BYTES = 5;
constexpr uint8_t KIND_FIELD = 3;
constexpr uint8_t KIND_REPEAT = 5;
constexpr uint8_t END_BYTE = 0xFF;
constexpr uint8_t VARIABLE_MARK = 'V';
constexpr int MAX_VARIABLE = 255;
constexpr int VARIABLE_MAP_BYTES = MAX_VARIABLE + 1;
constexpr int SLOT_BYTES = 8;
constexpr int VARIABLE_AREA_EXTRA = 16;
constexpr uint32_t ALLOCATION_LIMIT = 0xFFFF;
// The largest part of the format read at once: whole records within a 16-bit length.
constexpr int32_t RECORDS_PER_READ = 0x7FFF / REPORT_RECORD_BYTES;

// What is held beside the report control block while a format is loaded.
struct LoadedFormat {
    void** bindings = nullptr;   // one per table record or variable entry
    uint16_t variable_slots = 0;
    int32_t table_records = 0;   // before the end record (full form)
    int32_t cursor = 0;          // table index (full form) or record number of the file
};

LoadedFormat loaded;

bool real(const void* pointer) {
    return pointer != nullptr && reinterpret_cast<uintptr_t>(pointer) != UINTPTR_MAX;
}

enum class Form { none, full, by_record };

Form loaded_form() {
    const ReportControl& control = report_control();
    if (real(control.format_table)) return Form::full;
    if (control.format_handle >= 0 && real(control.variable_entries)) return Form::by_record;
    return Form::none;
}

// A block of the arena holding `bytes` followed by `pointers` aligned binding pointers (placed in
// `*bindings`), zero-filled; none when the arena cannot hold it.
uint8_t* allocate_with_bindings(uint32_t bytes, uint32_t pointers, void*** bindings) {
    const uint32_t size = bytes + (pointers + 1) * sizeof(void*);
    if (size > ALLOCATION_LIMIT) return nullptr;
    auto* block = static_cast<uint8_t*>(mem_alloc(static_cast<uint16_t>(size)));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    auto at = reinterpret_cast<uintptr_t>(block + bytes);
    at = (at + alignof(void*) - 1) & ~(uintptr_t{alignof(void*)} - 1);
    *bindings = reinterpret_cast<void**>(at);
    return block;
}

uint8_t* allocate_required(uint32_t size) {
    if (size > ALLOCATION_LIMIT) out_of_memory(PLACE_LOAD_REPORT, static_cast<int>(size));
    auto* block = static_cast<uint8_t*>(mem_alloc(static_cast<uint16_t>(size)));
    if (block == nullptr) out_of_memory(PLACE_LOAD_REPORT, static_cast<int>(size));
    std::memset(block, 0, size);
    return block;
}

void free_if_real(void* block) {
    if (real(block)) mem_free(block);
}

// Stored bytes 2, 4, 3, 5 (section, kind, line, column) to bytes 0 to 3; bytes 4 to 7 cleared.
void convert_record(const uint8_t* stored, uint8_t* loaded_record) {
    const uint8_t key[4] = {stored[STORED_SECTION], stored[STORED_KIND], stored[STORED_LINE],
                            stored[STORED_COLUMN]};
    std::memmove(loaded_record + SLOT_BYTES, stored + SLOT_BYTES,
                 REPORT_RECORD_BYTES - SLOT_BYTES);
    std::memcpy(loaded_record, key, sizeof key);
    std::memset(loaded_record + 4, 0, 4);
}

bool of_selected_format(const uint8_t* stored) {
    return stored[STORED_PROGRAM] == ctx.program_number &&
           stored[STORED_FORMAT] == print_settings().selected_format;
}

uint8_t* table_record(int32_t index) {
    return report_control().format_table[index].bytes;
}

uint8_t* variable_entry(int32_t index) {
    return report_control().variable_entries + index * VARIABLE_ENTRY_BYTES;
}

bool variable_field(const uint8_t* record, uint8_t kind) {
    return kind == KIND_FIELD && record[FIELD_SOURCE] == VARIABLE_MARK;
}

// Variable numbers above 255 count as 255 in the slot map and the entries.
int capped(int variable) { return variable < MAX_VARIABLE ? variable : MAX_VARIABLE; }

int capped_variable(const uint8_t* record) { return capped(load_be16(record + FIELD_NUMBER)); }

// Hands out the variable area's slots: one per distinct variable number of a section, counted
// against the slots the format header declares.
struct SlotAssigner {
    uint8_t* map = nullptr;  // variable number -> its place in the section (from 1), 0 = none
    uint8_t* section_base = nullptr;
    uint8_t* next_slot = nullptr;
    uint32_t declared = 0;
    int section = -1;
    int in_section = 0;
    uint32_t used = 0;

    SlotAssigner(uint8_t* area, uint32_t slots)
        : map(allocate_required(VARIABLE_MAP_BYTES)), section_base(area), next_slot(area),
          declared(slots) {}
    ~SlotAssigner() { mem_free(map); }
    SlotAssigner(const SlotAssigner&) = delete;
    SlotAssigner& operator=(const SlotAssigner&) = delete;

    void enter_section(int number) {
        if (number == 0 || number == section) return;
        section = number;
        std::memset(map, 0, VARIABLE_MAP_BYTES);
        section_base = next_slot;
        in_section = 0;
    }
    // The variable's slot, and whether it is new in its section; none when the format uses
    // more slots than it declares (or more variables in a section than the map can number).
    uint8_t* slot_of(int variable, bool* added) {
        *added = map[variable] == 0;
        if (!*added) return section_base + (map[variable] - 1) * SLOT_BYTES;
        if (used >= declared || in_section >= MAX_VARIABLE) return nullptr;
        map[variable] = static_cast<uint8_t>(++in_section);
        ++used;
        uint8_t* slot = next_slot;
        next_slot += SLOT_BYTES;
        return slot;
    }
};

// Ends a failed load: everything loaded so far released, the block cleared, the status shown.
int16_t abandon_load(int16_t status) {
    free_report_format();
    show_message(PLACE_LOAD_REPORT, status, "");
    return status;
}

// Reads `count` records from record `first` on into `buffer`.
int16_t read_records(int16_t handle, int32_t first, int32_t count, uint8_t* buffer) {
    int16_t status = svc_seek(handle, first * REPORT_RECORD_BYTES);
    for (int32_t done = 0; status == 0 && done < count; done += RECORDS_PER_READ) {
        const int32_t part = count - done < RECORDS_PER_READ ? count - done : RECORDS_PER_READ;
        status = svc_read(buffer + done * REPORT_RECORD_BYTES, -1,
                          static_cast<int16_t>(part * REPORT_RECORD_BYTES), handle);
    }
    return status;
}

// Converts the table read in full and binds each variable field to its slot.
int16_t bind_table(int32_t count) {
    SlotAssigner slots(report_control().variable_area, loaded.variable_slots);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = table_record(i);
        if (!of_selected_format(record)) return RC_BAD_RECNO;
        convert_record(record, record);
        slots.enter_section(record[LOADED_SECTION]);
        if (!variable_field(record, record[LOADED_KIND])) continue;
        bool added = false;
        uint8_t* slot = slots.slot_of(capped_variable(record), &added);
        if (slot == nullptr) return RC_BAD_RECNO;
        loaded.bindings[i] = slot;
    }
    std::memset(table_record(count), END_BYTE, REPORT_RECORD_BYTES);
    loaded.table_records = count;
    return 0;
}

void add_entry(int32_t index, const uint8_t* stored, int variable, uint8_t* slot) {
    uint8_t* entry = variable_entry(index);
    entry[ENTRY_MARK] = VARIABLE_MARK;
    entry[ENTRY_SECTION] = stored[STORED_SECTION];
    store_be16(entry + ENTRY_VARIABLE, static_cast<uint16_t>(variable));
    entry[ENTRY_WIDTH] = stored[FIELD_WIDTH];
    entry[ENTRY_DECIMALS] = stored[FIELD_DECIMALS];
    entry[ENTRY_FORM] = stored[FIELD_TYPE] == 'T' ? 'S' : stored[FIELD_ROUNDING];
    loaded.bindings[index] = slot;
}

// One entry per distinct variable of each section, from the format's records in the file.
int16_t collect_entries(int32_t header_record, uint8_t* stored) {
    const ReportControl& control = report_control();
    SlotAssigner slots(control.variable_area, loaded.variable_slots);
    int32_t entries = 0;
    for (int32_t number = header_record;;) {
        slots.enter_section(stored[STORED_SECTION]);
        if (variable_field(stored, stored[STORED_KIND])) {
            bool added = false;
            const int variable = capped_variable(stored);
            uint8_t* slot = slots.slot_of(variable, &added);
            if (slot == nullptr) return RC_BAD_RECNO;
            if (added) add_entry(entries++, stored, variable, slot);
        }
        if (++number > control.format_last_record) break;
        const int16_t status = svc_read(stored, number, REPORT_RECORD_BYTES, control.format_handle);
        if (status != 0) return status;
        if (!of_selected_format(stored)) break;
    }
    std::memset(variable_entry(entries), END_BYTE, VARIABLE_ENTRY_BYTES);
    return 0;
}

// The header's counts against the file: the records within it, a line that fits the line
// buffer, no more variable slots than records.
bool header_consistent(const uint8_t* header, int32_t header_record, int32_t highest) {
    const int32_t count = load_be16(header + HEADER_RECORD_COUNT);
    const int32_t slots = load_be16(header + HEADER_VARIABLE_SLOTS);
    return count >= 1 && count - 1 <= highest - header_record && slots <= count &&
           header[HEADER_LINE_WIDTH] <= MAX_LINE_WIDTH;
}

// Table walks count records rather than look for the end record: section 255 is a section.
bool in_table_section(int32_t index, int section) {
    return index < loaded.table_records && table_record(index)[LOADED_SECTION] == section;
}

int32_t table_index_of_section(int section) {
    for (int32_t i = 0; i < loaded.table_records; ++i) {
        if (table_record(i)[LOADED_SECTION] == section) return i;
    }
    return -1;
}

// Full form: the first field of the section with that variable number, or -1 after a message.
int32_t table_variable(int section, uint16_t variable) {
    int32_t i = table_index_of_section(section);
    if (i < 0) {
        show_message(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD, "");
        return -1;
    }
    for (; in_table_section(i, section); ++i) {
        const uint8_t* record = table_record(i);
        if (variable_field(record, record[LOADED_KIND]) &&
            load_be16(record + FIELD_NUMBER) == variable) {
            return i;
        }
    }
    show_message(PLACE_BIND_VARIABLE, MSG_NO_VARIABLE, "");
    return -1;
}

// Record-by-record form: the section's entry of that variable number, or -1 after a message.
int32_t entry_variable(int section, uint16_t variable) {
    const int wanted = capped(variable);
    int32_t i = 0;
    while (variable_entry(i)[ENTRY_MARK] != END_BYTE && variable_entry(i)[ENTRY_SECTION] != section)
        ++i;
    if (variable_entry(i)[ENTRY_MARK] == END_BYTE) {
        show_message(PLACE_VARIABLE_ENTRY, MSG_NO_SECTION, "");
        return -1;
    }
    for (; variable_entry(i)[ENTRY_MARK] != END_BYTE && variable_entry(i)[ENTRY_SECTION] == section;
         ++i) {
        if (load_be16(variable_entry(i) + ENTRY_VARIABLE) == wanted) return i;
    }
    show_message(PLACE_VARIABLE_ENTRY, MSG_NO_ENTRY_VARIABLE, "");
    return -1;
}

// The variable's index in the table or the entries, or -1 after its message.
int32_t variable_index(int section, uint16_t variable) {
    switch (loaded_form()) {
    case Form::full: return table_variable(section, variable);
    case Form::by_record: return entry_variable(section, variable);
    case Form::none: break;
    }
    show_message(PLACE_BIND_VARIABLE, MSG_NO_GROUP_FIELD, "");
    return -1;
}

// The binding slot the screen layer reads and binds report variables through.
void** report_binding(uint8_t section, uint16_t variable) {
    const int32_t index = variable_index(section, variable);
    return index < 0 ? nullptr : &loaded.bindings[index];
}

// Record-by-record form: record `number` of the file converted into `record` when it belongs to
// the section; 5 otherwise.
int16_t read_file_record(int32_t number, int section, ReportFormatRecord* record) {
    const ReportControl& control = report_control();
    uint8_t stored[REPORT_RECORD_BYTES];
    const int16_t status = svc_read(stored, number, REPORT_RECORD_BYTES, control.format_handle);
    if (status != 0) return show_message(PLACE_SECTION_READ, status, "");
    if (!of_selected_format(stored) || stored[STORED_SECTION] != section) return RC_SHORT;
    convert_record(stored, record->bytes);
    return 0;
}

int32_t search_section_key(int section, uint8_t line, uint8_t kind, uint8_t* stored, bool first,
                           int16_t not_found_message) {
    const ReportControl& control = report_control();
    const uint8_t key[KEY_BYTES] = {ctx.program_number, print_settings().selected_format,
                                    static_cast<uint8_t>(section), line, kind};
    auto* search = first ? search_first : search_sorted;
    return search(1, control.format_last_record, key, KEY_BYTES, stored, REPORT_RECORD_BYTES, 0,
                  control.format_handle, PLACE_SECTION_READ, not_found_message);
}

int16_t read_table_section(int mode, int section, ReportFormatRecord* record) {
    if (mode == SECTION_FIRST) {
        const int32_t first = table_index_of_section(section);
        if (first < 0) return MSG_NO_SECTION;
        loaded.cursor = first;
    } else if (mode == SECTION_NEXT) {
        if (loaded.cursor >= loaded.table_records) return RC_SHORT;
        if (!in_table_section(++loaded.cursor, section)) return RC_SHORT;
    } else {
        for (int32_t i = loaded.cursor + 1; in_table_section(i, section); ++i) {
            if (table_record(i)[LOADED_KIND] != KIND_REPEAT) continue;
            std::memcpy(record, table_record(i), REPORT_RECORD_BYTES);
            return 0;
        }
        return RC_SHORT;
    }
    std::memcpy(record, table_record(loaded.cursor), REPORT_RECORD_BYTES);
    return 0;
}

int16_t read_file_section(int mode, int section, ReportFormatRecord* record) {
    uint8_t stored[REPORT_RECORD_BYTES];
    if (mode == SECTION_FIRST) {
        const int32_t found = search_section_key(section, 0, 0, stored, false, MSG_NO_GROUP_FIELD);
        if (found == 0) return MSG_NO_SECTION;
        if (found < 0) return static_cast<int16_t>(-found);
        loaded.cursor = found;
    } else if (mode == SECTION_NEXT) {
        if (loaded.cursor >= report_control().format_last_record) return RC_SHORT;
        return read_file_record(++loaded.cursor, section, record);
    } else {
        if (search_section_key(section, 0, KIND_REPEAT, stored, true, 0) <= 0) return RC_SHORT;
    }
    convert_record(stored, record->bytes);
    return 0;
}

}  // namespace

int16_t open_format_file(const char* app, const char* company, int16_t* handle,
                         char (&name)[REPORT_FILE_NAME_BYTES]) {
    char path[DIR_PATH_BYTES];
    format_to_buffer(name, "%s%sPL.DAT", app, company);
    build_path(path, env_dir("VUSER"), name);
    int16_t status = svc_open(path, OPEN_SHARED, handle);
    if (status != RC_NOT_FOUND) return status;
    format_to_buffer(name, "%4s00PL.DAT", app);
    build_path(path, env_dir("VFILES"), name);
    return svc_open(path, OPEN_SHARED, handle);
}

int16_t load_report_format() {
    clear_report_control();
    set_report_variable_lookup(report_binding);
    ReportControl& control = report_control();
    PrintSettings& settings = print_settings();
    char name[REPORT_FILE_NAME_BYTES];
    int16_t status = open_format_file(ctx.app_code, ctx.company_code, &control.format_handle, name);
    if (status != 0) {
        control.format_handle = -1;
        return show_message(PLACE_LOAD_REPORT, status, name);
    }
    FileHeader file_header;
    status = read_file_header(&file_header, control.format_handle);
    if (status != 0) {
        free_report_format();
        return status;
    }
    control.format_last_record = file_header.highest_used;
    if (settings.selected_format == 0) return abandon_load(MSG_NO_FORMAT);

    uint8_t header[REPORT_RECORD_BYTES];
    const uint8_t key[KEY_BYTES] = {ctx.program_number, settings.selected_format, 0, 0, 0};
    const int32_t found = search_sorted(1, control.format_last_record, key, KEY_BYTES, header,
                                        REPORT_RECORD_BYTES, 0, control.format_handle,
                                        PLACE_LOAD_REPORT, MSG_NO_FORMAT);
    if (found <= 0) {
        free_report_format();
        return found == 0 ? int16_t{MSG_NO_FORMAT} : static_cast<int16_t>(-found);
    }
    if (!header_consistent(header, found, control.format_last_record))
        return abandon_load(RC_BAD_RECNO);
    settings.line_width = header[HEADER_LINE_WIDTH];
    settings.page_length = header[HEADER_PAGE_LENGTH];
    settings.bottom_lines = header[HEADER_BOTTOM_LINES];

    loaded = LoadedFormat{};
    loaded.variable_slots = load_be16(header + HEADER_VARIABLE_SLOTS);
    control.variable_area =
        allocate_required(uint32_t{loaded.variable_slots} * SLOT_BYTES + VARIABLE_AREA_EXTRA);
    control.output_handle = 0;
    control.device = DEVICE_NONE;

    const int32_t count = load_be16(header + HEADER_RECORD_COUNT);
    uint8_t* table = allocate_with_bindings(
        static_cast<uint32_t>(count + 2) * REPORT_RECORD_BYTES, static_cast<uint32_t>(count + 1),
        &loaded.bindings);
    if (table == nullptr) return load_variable_entries(found);
    control.format_table = reinterpret_cast<ReportFormatRecord*>(table);
    status = read_records(control.format_handle, found, count, table);
    if (status != 0) return abandon_load(status);
    svc_close(control.format_handle);
    control.format_handle = -1;
    control.variable_entries = nullptr;
    status = bind_table(count);
    if (status != 0) return abandon_load(status);
    return 0;
}

int16_t load_variable_entries(int32_t header_record) {
    ReportControl& control = report_control();
    control.format_table = nullptr;
    uint8_t stored[REPORT_RECORD_BYTES];
    int16_t status = svc_read(stored, header_record, REPORT_RECORD_BYTES, control.format_handle);
    if (status != 0) return abandon_load(status);
    const uint32_t slots = loaded.variable_slots;
    uint8_t* entries = allocate_with_bindings((slots + 2) * VARIABLE_ENTRY_BYTES, slots + 1,
                                              &loaded.bindings);
    if (entries == nullptr) {
        out_of_memory(PLACE_LOAD_REPORT,
                      static_cast<int>((slots + 2) * (VARIABLE_ENTRY_BYTES + sizeof(void*))));
    }
    control.variable_entries = entries;
    status = collect_entries(header_record, stored);
    if (status != 0) return abandon_load(status);
    return 0;
}

int16_t free_report_format() {
    ReportControl& control = report_control();
    free_if_real(control.format_table);
    free_if_real(control.variable_entries);
    free_if_real(control.variable_area);
    if (control.format_handle >= 0) svc_close(control.format_handle);
    loaded = LoadedFormat{};
    clear_report_control();
    return 0;
}

int16_t read_section_record(int mode, int section, ReportFormatRecord* record) {
    switch (loaded_form()) {
    case Form::full: return read_table_section(mode, section, record);
    case Form::by_record: return read_file_section(mode, section, record);
    case Form::none: break;
    }
    if (mode == SECTION_FIRST) return MSG_NO_SECTION;
    return RC_SHORT;
}

uint8_t* find_report_variable(int section, uint16_t variable) {
    const int32_t index = variable_index(section, variable);
    if (index < 0) return nullptr;
    return loaded_form() == Form::full ? table_record(index) : variable_entry(index);
}

}  // namespace kv
