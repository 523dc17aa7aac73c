// Registers the routines of the frame and the screens that the lower layers call (base/upcalls.h).
// Every process does it first: the program files' entry points, kvutil and the tests' process
// reset.
#pragma once

namespace kv {

// `reset_report_state` is the report output's reset in a program file that prints, else null.
void register_upcalls(void (*reset_report_state)() = nullptr);

}  // namespace kv
