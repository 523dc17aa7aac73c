// The dialogue on row 22 that chooses where a report goes: the device letter or a print mode,
// then for a printer its number (and waiting while another station holds it), for a file its
// name (and whether an existing file may be replaced).
#include <cstring>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/text.h"
#include "frame/chaining.h"
#include "platform/os.h"
#include "reports/report_output.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"

namespace kv {
namespace {

constexpr int DIALOGUE_ROW = 22;
constexpr uint8_t ANSWER_STYLE = ENTRY_FOLD | ATTR_PROMPT;
constexpr const char* DEVICE_PROMPT =
    "Select- Screen,Printer,Compressed,Aux Port,File,Mode   (S,P,C,A,F,Mode(0-9))";
// Attempts at attaching a printer while the user waits for it.
constexpr int16_t WAIT_ATTEMPTS = 32767;

// What a device's own dialogue leads to.
enum class Outcome { chosen, ask_device };

// Every text of the dialogue stands alone on row 22, from column 0.
template <class... A>
void say(const char* format, const A&... args) {
    clear_line(DIALOGUE_ROW);
    print_at(DIALOGUE_ROW, 0, ATTR_NORMAL, format, args...);
}

// Writes the question and edits the answer after it.
int16_t ask(const char* question, int col, uint8_t style, int length, char* answer) {
    say("%s", question);
    return enter_field(DIALOGUE_ROW, col, style, length, answer);
}

void refuse_answer() { show_message(PLACE_DEVICE_DIALOGUE, MSG_INVALID_ENTRY, ""); }

Outcome choose_screen() {
    say("Screen Selected.");
    return Outcome::chosen;
}

Outcome choose_aux_port() {
    say("Aux Port Selected.");
    return Outcome::chosen;
}

// The printer number typed, or -1 when the user backed out.
int16_t ask_printer_number() {
    const int16_t limit = ctx.printer_limit;
    char question[32];
    format_to_buffer(question, "Printer No.    (0-%d)", limit);
    char text[3] = {};
    for (;;) {
        const int16_t result = ask(question, 12, ANSWER_STYLE, 2, text);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'N', 0);
            continue;
        }
        if (result == RC_BACKED_OUT) return -1;
        const int number = digits_value(text, 2);
        if (number >= 0 && number <= limit) return static_cast<int16_t>(number);
        refuse_answer();
    }
}

enum class Attached { yes, other_printer, other_device };

// Attaches the printer, offering to wait while it is refused. The waiting is shown, and any key
// stops it and goes back to the device question; declining to wait goes back to the printer
// number.
Attached attach_printer(int16_t printer) {
    int16_t attempts_left = 0;
    for (;;) {
        int16_t status = svc_printer_open(printer);
        if (status != 0 && attempts_left > 0)
            say("Waiting For Printer %d - Touch Any Key To Stop", printer);
        while (status != 0 && attempts_left > 0) {
            if (read_key(-1) != 0) {
                read_key(0);
                return Attached::other_device;
            }
            pause_before_retry();
            --attempts_left;
            status = svc_printer_open(printer);
        }
        if (status == 0) return Attached::yes;
        show_message(PLACE_DEVICE_DIALOGUE, status, "");
        char answer[2] = {};
        const int16_t result = ask("Do You Want To Wait   (Y/N)", 20, ANSWER_STYLE, 1, answer);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'T', 0);
        } else if (answer[0] == 'Y' && result != RC_BACKED_OUT) {
            attempts_left = WAIT_ATTEMPTS;
        } else {
            return Attached::other_printer;
        }
    }
}

Outcome choose_printer() {
    int16_t printer = DEFAULT_PRINTER;
    if (ctx.printer_limit > 1) {
        for (;;) {
            printer = ask_printer_number();
            if (printer < 0) return Outcome::ask_device;
            const Attached attached = attach_printer(printer);
            if (attached == Attached::yes) break;
            if (attached == Attached::other_device) return Outcome::ask_device;
        }
    }
    char mode_text[16] = "";
    PrintSettings& settings = print_settings();
    if (report_control().device == DEVICE_COMPRESSED) {
        if (settings.print_mode != 0) {
            format_to_buffer(mode_text, " Mode %d", settings.print_mode);
        } else {
            format_to_buffer(mode_text, " Compressed");
        }
        printer_control(printer, settings.print_mode);
    }
    if (printer == DEFAULT_PRINTER) {
        say("Printer Selected%s.", static_cast<const char*>(mode_text));
    } else {
        say("Printer %d Selected%s.", printer, static_cast<const char*>(mode_text));
    }
    return Outcome::chosen;
}

// Whether an existing file may be replaced: 'Y', or 'N' also when the user backed out.
char ask_delete_existing() {
    for (;;) {
        char answer[2] = {};
        const int16_t result =
            ask("File already exists - Delete   (Y/N)", 29, ANSWER_STYLE, 1, answer);
        if (result == RC_BACKED_OUT) return 'N';
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'E', 0);
        } else if (answer[0] == 'Y' || answer[0] == 'N') {
            return answer[0];
        } else {
            refuse_answer();
        }
    }
}

// A file the user named that cannot be opened or made: the message names it and the reason
// (a directory that does not exist, no right to write there), not the installation's files.
void refuse_output_file(const char* name) {
    char text[WORK_TEXT_SIZE];
    format_to_buffer(text, "%s: %s", name, std::strerror(os().last_error.error_class));
    show_message(PLACE_DEVICE_DIALOGUE, MSG_OUTPUT_FILE_REFUSED, text);
}

// Whether the named file may be made anew: it does not exist, or the user agrees to replace it.
bool may_replace(char* name) {
    int16_t handle = -1;
    const int16_t status = svc_open(name, OPEN_EXCLUSIVE | OPEN_AS_NAMED, &handle);
    if (status == 0) {
        svc_close(handle);
        return ask_delete_existing() == 'Y';
    }
    if (status == RC_NOT_FOUND) return true;
    refuse_output_file(name);
    return false;
}

// Creates the file empty, replacing one of that name.
bool create_output_file(char* name) {
    int16_t handle = -1;
    const int16_t status = svc_create(name, OPEN_EXCLUSIVE | OPEN_AS_NAMED, &handle);
    if (status != 0) {
        refuse_output_file(name);
        return false;
    }
    svc_close(handle);
    return true;
}

Outcome choose_file() {
    PrintSettings& settings = print_settings();
    char typed[OUTPUT_FILE_NAME_LENGTH + 1] = {};
    for (;;) {
        const int16_t result = ask("File Name", 10, ATTR_PROMPT, OUTPUT_FILE_NAME_LENGTH, typed);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'F', 0);
            continue;
        }
        if (result == RC_BACKED_OUT) {
            settings.output_file_name[0] = '\0';
            report_control().output_handle = OUTPUT_FILE_SELECTED;
            return Outcome::ask_device;
        }
        std::memcpy(settings.output_file_name, typed, sizeof typed);
        if (may_replace(settings.output_file_name) &&
            create_output_file(settings.output_file_name)) {
            break;
        }
    }
    say("File %s Selected.", static_cast<const char*>(settings.output_file_name));
    report_control().output_handle = OUTPUT_FILE_SELECTED;
    return Outcome::chosen;
}

struct DeviceChoice {
    uint8_t letter;
    Outcome (*choose)();
};

constexpr DeviceChoice DEVICE_CHOICES[] = {
    {DEVICE_AUX_PORT, choose_aux_port}, {DEVICE_SCREEN, choose_screen},
    {DEVICE_PRINTER, choose_printer},   {DEVICE_COMPRESSED, choose_printer},
    {DEVICE_FILE, choose_file},
};

const DeviceChoice* device_choice(uint8_t letter) {
    for (const DeviceChoice& choice : DEVICE_CHOICES)
        if (choice.letter == letter) return &choice;
    return nullptr;
}

// A digit answers "C" with that print mode; "C" itself is print mode 0.
uint8_t device_of_answer(char (&answer)[2]) {
    if (answer[0] == DEVICE_COMPRESSED) {
        print_settings().print_mode = 0;
    } else if (answer[0] >= '0' && answer[0] <= '9') {
        print_settings().print_mode = static_cast<int16_t>(answer[0] - '0');
        answer[0] = DEVICE_COMPRESSED;
    }
    return static_cast<uint8_t>(answer[0]);
}

}  // namespace

int16_t select_output_device() {
    char answer[2] = {DEVICE_PRINTER, '\0'};
    for (;;) {
        const int16_t result = ask(DEVICE_PROMPT, 53, ANSWER_STYLE, 1, answer);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'P', 0);
            continue;
        }
        if (result == RC_BACKED_OUT) {
            clear_line(DIALOGUE_ROW);
            report_control().device = DEVICE_NONE;
            return RC_BACKED_OUT;
        }
        const uint8_t device = device_of_answer(answer);
        const DeviceChoice* choice = device_choice(device);
        if (choice == nullptr) {
            refuse_answer();
            continue;
        }
        report_control().device = device;
        print_settings().line_count = 0;
        if (choice->choose() == Outcome::chosen) return 0;
    }
}

}  // namespace kv
