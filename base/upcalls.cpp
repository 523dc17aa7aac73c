#include "base/upcalls.h"

#include <cstdlib>

namespace kv {

namespace {

Upcalls registered = {};

// The routine, or the end of the process when none is registered: going on without it would
// act as if the user had answered.
template <class Routine>
Routine registered_routine(Routine routine) {
    if (routine == nullptr) std::abort();
    return routine;
}

}  // namespace

void set_upcalls(const Upcalls& routines) { registered = routines; }

void up_run_program(const char* call_name) {
    registered_routine(registered.run_program)(call_name);
    std::abort();  // run_program unwinds to the dispatcher
}

void up_abort_prompt(bool on_screen) { registered_routine(registered.abort_prompt)(on_screen); }

int16_t up_message_window(int16_t count, uint8_t attribute, char* lines) {
    return registered_routine(registered.message_window)(count, attribute, lines);
}

int16_t up_wait_for_return() { return registered_routine(registered.wait_for_return)(); }

void up_reset_report_state() {
    if (registered.reset_report_state != nullptr) registered.reset_report_state();
}

}  // namespace kv
