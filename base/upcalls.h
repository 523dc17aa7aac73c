// The routines of upper layers that a lower layer must reach while it runs: a failed open and a
// program jump of a menu end the program for another, Ctrl-C asks whether to abort, and a message
// that needs the message window or the RTN prompt opens them, and program initialisation resets
// the report output of a program file that prints. The program frame registers all of
// them at once when a process starts (register_upcalls, frame/upcall_registration.h); the lower
// layers call them through the functions below.
#pragma once

#include <cstdint>

namespace kv {

struct Upcalls {
    void (*run_program)(const char* call_name);  // never returns
    void (*abort_prompt)(bool on_screen);
    int16_t (*message_window)(int16_t count, uint8_t attribute, char* lines);
    int16_t (*wait_for_return)();
    void (*reset_report_state)();  // none in a program file without reports
};

void set_upcalls(const Upcalls& routines);

// Each runs the registered routine; one that is not registered ends the process at once.
[[noreturn]] void up_run_program(const char* call_name);
void up_abort_prompt(bool on_screen);
int16_t up_message_window(int16_t count, uint8_t attribute, char* lines);
int16_t up_wait_for_return();
void up_reset_report_state();  // nothing when no report output is registered

}  // namespace kv
