// Interrupting a printout from the keyboard: "S" offers to continue, to start the report again
// or to go to the module menu; "!!" lets the printout run to its end without looking again.
#include <cstring>

#include "base/format.h"
#include "base/run_context.h"
#include "frame/chaining.h"
#include "records/work_files.h"
#include "reports/report_output.h"
#include "system/console.h"
#include "system/sys_service.h"

namespace kv {
namespace {

constexpr int16_t STOP_KEY = '!';

bool device_is(uint8_t device) { return report_control().device == device; }

// Ends the printout and everything the report holds, then starts the report again ("A") or the
// module menu ("M").
[[noreturn]] void abandon_printout(int key) {
    end_output();
    close_output();
    repeat_column() = 0;
    for (int16_t handle = 0; handle < RunContext::file_slots; ++handle) svc_close(handle);
    if (std::strncmp(ctx.app_code, "UTIL", 4) != 0) delete_work_file();
    if (key == 'M') run_program("P00");
    char call_name[16];
    format_to_buffer(call_name, "P%s%02d", static_cast<const char*>(ctx.app_code),
                     ctx.program_number);
    run_program(call_name);
}

// The output is suspended while the user decides: the file closed, the auxiliary port off.
void suspend_output() {
    flush_report_output();
    if (device_is(DEVICE_FILE)) {
        svc_close(report_control().output_handle);
        report_control().output_handle = OUTPUT_FILE_SELECTED;
    }
    if (device_is(DEVICE_AUX_PORT)) end_output();
}

void resume_output() {
    format_to_console("\r%43r\r", ' ');
    if (device_is(DEVICE_FILE) || device_is(DEVICE_AUX_PORT)) begin_output();
}

}  // namespace

void offer_interrupt_choices() {
    suspend_output();
    const char fill = static_cast<char>(ctx.terminal_record[TR_FILL_CHAR]);
    for (;;) {
        format_to_console("\rSelect- Continue,Abort Print,Module Menu:%c\b", fill);
        int key = read_key(1);
        if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
        if (key == 'C') {
            resume_output();
            return;
        }
        if (key == 'A' || key == 'M') abandon_printout(key);
        format_to_console("\r%50s\rInvalid Entry - Try Again.\n", " ");
    }
}

void check_print_interrupt() {
    PrintSettings& settings = print_settings();
    if (!settings.keyboard_check) return;
    while (read_key(-1) != 0) {
        const int16_t key = read_key(0);
        if (key == STOP_KEY) {
            if (++settings.exclamation_count >= 2) {
                settings.keyboard_check = 0;
                return;
            }
            continue;
        }
        settings.exclamation_count = 0;
        settings.keyboard_check = 1;
        if (key == 's' || key == 'S') offer_interrupt_choices();
    }
}

}  // namespace kv
