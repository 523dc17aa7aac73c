// The program table: every program of the module with the number of the program file that holds
// it, and the entry routine of each program that lives in the running program file. Both program
// files carry the same rows; only their entry routines differ.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kv {

// A program's entry routine; its result is not used (a program ends by naming its successor).
using EntryRoutine = int16_t (*)();

struct ProgramEntry {
    const char* name = nullptr;  // application code + 2-digit number, "KVAR09"; none ends the table
    EntryRoutine entry = nullptr;  // present only for the programs of this program file
    char file_number[3] = {};      // the program file that holds the program, "01"
};

constexpr int PROGRAM_ROWS = 43;
using ProgramTable = std::array<ProgramEntry, PROGRAM_ROWS + 1>;  // with the ending row

// A program file's own routine for one of its programs.
struct ProgramBinding {
    const char* name;
    EntryRoutine entry;
};

// The table as program file `file_number` ("00", "01") carries it: each of its own rows gets the
// routine bound to its name, or `program_not_available` while that program is not built.
ProgramTable make_program_table(const char* file_number, std::span<const ProgramBinding> bindings);

// The program key of a request name: "KVORA.OVR" itself; otherwise the request without its last
// six characters (file suffix and extension), of which the last six are the key (KVAR09 from
// C:\AR\KVAR0902.OVR). `key` has room for a whole request.
void program_key(const char* request, char* key);

// The entry point of a program file named `own_name` ("KVAR0002.OVR"): installs its program table
// (its own programs bound to `bindings`), registers the upcalls (with `reset_report_state` when
// the program file prints) and runs the start-up's main loop with the dispatcher.
[[noreturn]] void run_program_file(int argc, char** argv, const char* own_name,
                                   std::span<const ProgramBinding> bindings,
                                   void (*reset_report_state)() = nullptr);

// Row number + 1 when the program is in this program file (`ctx.program_table`, whose file
// number is characters 5 and 6 of `ctx.own_name`), -(row number + 1) when it is in another one,
// 0 when the table does not name it.
int find_program(const char* key);

// Stand-in entry routine of a program that is not built yet: says so and goes back to the
// application's menu (or to the product menu when the menu itself is the missing program).
int16_t program_not_available();

}  // namespace kv
