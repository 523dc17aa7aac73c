/*
 * Ties program names to the program files that hold them and to the entry routines of the running
 * one. run_program_file builds the table from the fixed rows, publishes it with the file's own
 * name in ctx, registers the upcalls and enters the main loop. A request is then reduced by
 * program_key to a key that find_program looks up, reading both ctx fields, so neither may be
 * changed alone.
 */
#include "frame/program_table.h"

#include <cstring>

#include "base/format.h"
#include "base/run_context.h"
#include "base/text.h"
#include "frame/chaining.h"
#include "frame/upcall_registration.h"
#include "system/console.h"
#include "system/process.h"

namespace kv {
namespace {

struct ProgramRow {
    const char* name;
    const char* file_number;
};

// Every program of the module, in table order, with the program file that holds it.
constexpr ProgramRow PROGRAM_ROWS_IN_ORDER[PROGRAM_ROWS] = {
    {"KVAR00", "00"}, {"KVAR01", "00"}, {"KVAR02", "00"}, {"KVAR03", "00"}, {"KVAR04", "00"},
    {"KVAR05", "00"}, {"KVAR06", "00"},
    {"KVAR07", "01"}, {"KVAR08", "01"}, {"KVAR09", "01"}, {"KVAR10", "01"}, {"KVAR11", "01"},
    {"KVAR12", "01"}, {"KVAR13", "01"}, {"KVAR14", "01"}, {"KVAR15", "01"}, {"KVAR16", "01"},
    {"KVAR17", "02"}, {"KVAR18", "02"}, {"KVAR19", "02"},
    {"KVAR20", "03"}, {"KVAR21", "03"}, {"KVAR22", "03"}, {"KVAR23", "03"},
    {"KVAR24", "04"}, {"KVAR25", "04"}, {"KVAR26", "04"}, {"KVAR27", "04"}, {"KVAR28", "04"},
    {"KVAR29", "04"},
    {"KVAR30", "05"}, {"KVAR31", "05"}, {"KVAR32", "05"}, {"KVAR33", "05"},
    {"KVAR34", "06"}, {"KVAR50", "06"}, {"KVAR51", "06"}, {"KVAR52", "07"}, {"KVAR53", "06"},
    {"KVAR54", "07"}, {"KVAR55", "07"}, {"KVAR56", "07"}, {"SORT00", "07"},
};

// Counted from zero: in "KVAR0002.OVR" positions 4 and 5 hold "00", the file number.
constexpr int FILE_NUMBER_POSITION = 4;  // of the program file's own name, "KVAR0002.OVR"
constexpr int DISCARDED_TAIL = 6;        // file suffix and extension of a request name
constexpr int KEY_LENGTH = 6;

EntryRoutine bound_routine(const char* name, std::span<const ProgramBinding> bindings) {
    for (const ProgramBinding& binding : bindings)
        if (std::strcmp(binding.name, name) == 0)
            return binding.entry;
    return program_not_available;
}

}  // namespace

ProgramTable make_program_table(const char* file_number, std::span<const ProgramBinding> bindings) {
    // Value initialisation leaves the extra last row without a name, and that null name is what
    // stops the loop in find_program.
    ProgramTable table{};
    for (int row = 0; row < PROGRAM_ROWS; ++row) {
        const ProgramRow& program = PROGRAM_ROWS_IN_ORDER[row];
        ProgramEntry& entry = table[row];
        entry.name = program.name;
        std::memcpy(entry.file_number, program.file_number, 3);
        // Rows of other program files keep a null entry, so a row's entry may be called only after
        // find_program gave a positive result.
        if (std::strcmp(program.file_number, file_number) == 0)
            entry.entry = bound_routine(program.name, bindings);
    }
    return table;
}

[[noreturn]] void run_program_file(int argc, char** argv, const char* own_name,
                                   std::span<const ProgramBinding> bindings,
                                   void (*reset_report_state)()) {
    const char file_number[3] = {own_name[FILE_NUMBER_POSITION], own_name[FILE_NUMBER_POSITION + 1], '\0'};
    // ctx keeps a bare pointer into the table, hence the static storage.
    static ProgramTable table;
    table = make_program_table(file_number, bindings);
    ctx.own_name = own_name;
    ctx.program_table = table.data();
    register_upcalls(reset_report_state);
    program_file_main(argc, argv, own_name, dispatch_request);
}

void program_key(const char* request, char* key) {
    format_to_buffer(key, REQUEST_SIZE + 1, "%s", request);
    // The cut below would turn "KVORA.OVR" into "KVO", so this name is left whole.
    if (std::strcmp(key, PRODUCT_MENU_REQUEST) == 0)
        return;
    size_t length = std::strlen(key);
    // "C:\AR\KVAR0902.OVR" has 18 characters: 12 remain without the tail, the key starts at 6, and
    // "KVAR09" is left. A request of six characters or fewer gives an empty key; testing before
    // subtracting keeps the unsigned length from wrapping.
    length = length > DISCARDED_TAIL ? length - DISCARDED_TAIL : 0;
    const size_t start = length > KEY_LENGTH ? length - KEY_LENGTH : 0;
    // The two ranges overlap when fewer than six characters precede the key, which memcpy does not
    // allow.
    std::memmove(key, key + start, length - start);
    key[length - start] = '\0';
}

int find_program(const char* key) {
    const ProgramEntry* table = ctx.program_table;
    if (table == nullptr)
        return 0;
    for (int row = 0; table[row].name != nullptr; ++row) {
        if (std::strcmp(table[row].name, key) != 0)
            continue;
        const bool own = std::strncmp(table[row].file_number,
                                      ctx.own_name + FILE_NUMBER_POSITION, 2) == 0;
        // Adding 1 keeps row 0 apart from "not found". KVAR07 is row 7: 8 in program file "01", -8
        // in the others.
        return own ? row + 1 : -(row + 1);
    }
    return 0;
}

int16_t program_not_available() {
    char key[REQUEST_SIZE + 1];
    program_key(ctx.request, key);
    format_to_console("\nProgram %s is not available yet.\nTouch any key to continue:", key);
    read_key(0);
    char app_code[5];
    format_to_buffer(app_code, "%.4s", key);
    run_fallback(app_code, digits_value(key + 4, 2));
}

}  // namespace kv
