/*
 * Fills the upcall set with the frame's and screens' routines in one call; the caller's report
 * reset is passed on unchanged, null included.
 */
#include "frame/upcall_registration.h"

#include "base/upcalls.h"
#include "frame/chaining.h"
#include "screen/message_window.h"

namespace kv {

void register_upcalls(void (*reset_report_state)()) {
    set_upcalls({
        .run_program = run_program,
        .abort_prompt = abort_prompt,
        .message_window = message_window,
        .wait_for_return = wait_for_return,
        .reset_report_state = reset_report_state,
    });
}

}  // namespace kv
