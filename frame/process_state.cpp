/*
 * Clears run-time state at two depths. release_program_state closes files, releases locks and
 * closes windows without resetting the run context; reset_process_state starts the context,
 * console and tables afresh.
 */
#include "frame/process_state.h"

#include "base/run_context.h"
#include "system/console.h"
#include "system/file_control.h"
#include "system/memory.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// The entries of the file control table a program's end clears: 0 to 18.
constexpr int FILE_CONTROL_ENTRIES_CLEARED = 19;

}  // namespace

void release_program_state() {
    if (ctx.console_ready) {
        clear_line(SCREEN_ROWS - 1);
        flush_console();
    }
    // Every slot is closed whether or not it is open, so the result is ignored.
    for (int16_t handle = 0; handle < RunContext::file_slots; ++handle)
        svc_close(handle);
    release_all_locks();
    mem_reset();
    reset_console_windows();
    for (int16_t handle = 0; handle < FILE_CONTROL_ENTRIES_CLEARED; ++handle)
        clear_file_control(handle);
}

void reset_process_state() {
    reset_run_context();
    mem_reset();
    console_state() = ConsoleState{};
    // The whole table is cleared here, not just entries 0 to 18.
    for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle)
        clear_file_control(handle);
    clear_held_locks();
}

}  // namespace kv
