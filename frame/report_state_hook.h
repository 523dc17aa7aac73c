// Program initialisation resets the report output state of the program file that holds the
// reports. The run-time library does not depend on the reports, so the report output registers
// its reset here when it is linked into a program file.
#pragma once

namespace kv {

using ReportStateReset = void (*)();

void set_report_state_reset(ReportStateReset reset);
// Runs the registered reset; nothing when no report output is linked.
void reset_report_state();

}  // namespace kv
