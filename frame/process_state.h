// The state the run-time library keeps besides the run-time context (base/run_context.h), and
// its two resets: what a program's end releases, and a whole process back to its start.
//
//   system/   memory arena (memory.cpp)                 emptied at a program's end
//             file control table (file_control.cpp)     entries 0-18 cleared at a program's end
//             held lock table (record_locks.cpp)        released at a program's end
//             console state and window stack            windows closed at a program's end
//             (console.cpp), base screen shadow         cleared by the start-up checks
//             printer state (printer_service.cpp)       closed by the process's end
//   records/  B-tree work area (btree.cpp)              set afresh by every index operation
//   screen/   screen formats (screen_format.cpp)        reset by every program's initialisation
//             report variable lookup (screen_format)    bound by each report format load
//             line editor's insert mode (field_entry)   off at every field
//             calculator's running mark (calculator)    set only while the calculator is open
//             look-up result (look_up.cpp)              set by every pick
//   frame/    return points (chaining.cpp), the upcall  kept for the whole process
//             table (base/upcalls.cpp)
//   reports/  report control block (report_output.cpp)  reset by every program's initialisation
//                                                       through the upcall that a program file
//                                                       with reports registers
//             print settings, format selection,         set by the report programs as they run
//             sections, the customer list
//   maintenance/  the maintenance program's state       set afresh when the program starts
#pragma once

namespace kv {

// What end_program releases: files, locks, the arena, the windows and the file control table.
void release_program_state();

// Back to the state of a freshly started process: the run-time context, the arena, the console,
// the file control and held lock tables (the tests' fixtures, between tests).
void reset_process_state();

}  // namespace kv
