// The report output state, and the line and page control of a printout: starting it on the
// chosen device, sending lines, filling pages, finishing and closing.
#include "reports/report_output.h"

#include <cstdint>
#include <cstring>

#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "frame/chaining.h"
#include "platform/os.h"
#include "screen/menus.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {
namespace {

constexpr const char* CONTINUE_PROMPT = "Please Enter RTN To Continue:";
constexpr char FORM_FEED = '\f';

ReportControl control = {-1, -1, 0, nullptr, nullptr, nullptr, 0xFF};
PrintSettings settings{};
int16_t repeat_position = 0;

bool display_adapter() { return ctx.terminal_record[TR_ADAPTER] != 0; }

bool all_bits_set(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer) == UINTPTR_MAX;
}

// Bytes for the terminal's auxiliary port go out through the console exactly as they are, and
// are kept out of the screen's shadow: they are not screen content.
void send_through_console(const char* bytes, size_t count) {
    RecordingPaused paused;
    for (size_t i = 0; i < count; ++i) put_char(bytes[i]);
    flush_console();
}

void send_terminal_sequence(int offset) {
    const std::string_view sequence = terminal_text(offset);
    send_through_console(sequence.data(), sequence.size());
}

void discard_waiting_keys() {
    while (read_key(-1) != 0) read_key(0);
}

// Waits for a key after a pause prompt; Ctrl-Z offers to abandon the program, and the interrupt
// key offers the choices it offers while lines are printing.
void wait_at_pause() {
    const int16_t key = read_key(0);
    if (key == KEY_CTRL_Z) abort_prompt(false);
    if (key == 'S' || key == 's') offer_interrupt_choices();
    discard_waiting_keys();
}

bool blank_text(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ' ') return false;
    return true;
}

void show_on_screen(const char* line) {
    const uint8_t count = settings.line_count;
    if (count != 0 && count % SCREEN_PAUSE_LINES == 0) {
        format_to_console("%-79.79s", CONTINUE_PROMPT);
        wait_at_pause();
        format_to_console("\r%40s\r", " ");
    }
    format_to_console("%s", line);
}

// Lines for a file or a printer gather here and go out in one transfer (flush_report_output),
// instead of one system call per line.
struct PendingOutput {
    char bytes[OUTPUT_BUFFER_BYTES];
    size_t used = 0;
};
PendingOutput pending;

void gather(const char* line, size_t length) {
    if (pending.used + length > sizeof pending.bytes) flush_report_output();
    std::memcpy(pending.bytes + pending.used, line, length);
    pending.used += length;
}

// A printer that lost output is named once the message line is free again, in a window the
// user must close: the screen is drawn anew once the printout ends, which would wipe a message
// on the bottom line before anyone read it.
void report_printer_failure(int16_t status) {
    if (status != RC_OK) show_message(PLACE_OUTPUT_WRITE, MSG_PRINTOUT_LOST, printer_state().device);
}

void send_line(const char* line, size_t length) {
    switch (control.device) {
    case DEVICE_AUX_PORT: send_through_console(line, length); break;
    case DEVICE_PRINTER:
    case DEVICE_COMPRESSED:
    case DEVICE_FILE: gather(line, length); break;
    case DEVICE_SCREEN: show_on_screen(line); break;
    default: break;
    }
}

// The keyboard is looked at after a line only once every few milliseconds of output: a poll
// per line would cost a system call per line.
int64_t last_keyboard_look = 0;

bool keyboard_look_due() {
    const int64_t now = os().monotonic_ms();
    if (now - last_keyboard_look < KEYBOARD_LOOK_MS) return false;
    last_keyboard_look = now;
    return true;
}

void start_screen_output() {
    set_attributes(ATTR_PROMPT);
    if (display_adapter()) {
        clear_screen();
        move_cursor(0, 0);
    } else {
        put_terminal_sequence(0, 0, ATTR_PROMPT, TR_REPORT_START);
    }
    move_cursor(SCREEN_ROWS - 1, 0);
    // The report's lines scroll the screen; they are not kept in the window shadow, and
    // messages meanwhile appear as plain lines.
    --console_state().recording;
    ctx.console_ready = false;
}

void finish_screen_output() {
    if (settings.line_count != 0) {
        format_to_console("\n\n%s", CONTINUE_PROMPT);
        read_key(0);
        clear_line(SCREEN_ROWS - 1);
    }
    ++console_state().recording;
    ctx.console_ready = true;
    discard_waiting_keys();
}

void open_output_file() {
    if (control.output_handle != OUTPUT_FILE_SELECTED) return;
    const int16_t status = svc_open(settings.output_file_name,
                                    OPEN_EXCLUSIVE | OPEN_AT_END | OPEN_AS_NAMED,
                                    &control.output_handle);
    if (status != 0) show_message(PLACE_PRINTER_CONTROL, status, settings.output_file_name);
}

void finish_file_output() {
    if (control.output_handle == OUTPUT_FILE_SELECTED) return;
    if (settings.line_count != 0) end_page();
    flush_report_output();
    svc_close(control.output_handle);
    control.output_handle = OUTPUT_FILE_SELECTED;
}

// A page without a loaded format ends with a form feed; one of a format is filled with blank
// lines to the format's page length.
void finish_page_on_device() {
    char line[LINE_BUFFER_BYTES];
    if (report_control_cleared()) {
        settings.line_width = 1;
        line[0] = FORM_FEED;
        line[1] = '\0';
        print_line(line);
        return;
    }
    while (settings.line_count < settings.page_length) {
        blank_report_line(line);
        print_line(line);
    }
}

}  // namespace

ReportControl& report_control() { return control; }
PrintSettings& print_settings() { return settings; }
int16_t& repeat_column() { return repeat_position; }

void clear_report_control() { std::memset(&control, 0xFF, sizeof control); }

bool report_control_cleared() {
    return control.format_handle == -1 && all_bits_set(control.variable_entries);
}

void reset_report_control() {
    control.format_handle = -1;
    control.output_handle = -1;
    control.device = 0xFF;
    control.format_table = nullptr;
    control.variable_entries = nullptr;
}

int effective_line_width() {
    return settings.line_width < MAX_LINE_WIDTH ? settings.line_width : MAX_LINE_WIDTH;
}

void blank_report_line(char (&line)[LINE_BUFFER_BYTES]) {
    const auto width = static_cast<size_t>(effective_line_width());
    std::memset(line, ' ', width);
    line[width] = '\0';
}

void flush_report_output() {
    if (pending.used == 0) return;
    const auto length = static_cast<int16_t>(pending.used);
    pending.used = 0;
    if (control.device == DEVICE_FILE) {
        const int16_t status = svc_write(pending.bytes, -1, length, control.output_handle);
        show_message(PLACE_OUTPUT_WRITE, status, "");
    } else {
        report_printer_failure(svc_print(pending.bytes, length));
    }
}

void detach_report_printer() {
    flush_report_output();
    report_printer_failure(svc_printer_close());
}

int16_t begin_output() {
    settings.keyboard_check = 1;
    settings.exclamation_count = 0;
    // The first line looks at once: keys typed before the printout began are taken there.
    last_keyboard_look = os().monotonic_ms() - KEYBOARD_LOOK_MS;
    switch (control.device) {
    case DEVICE_AUX_PORT: send_terminal_sequence(TR_AUX_ON); break;
    case DEVICE_COMPRESSED: printer_control(PRINTER_SEND_START, settings.print_mode); break;
    case DEVICE_FILE: open_output_file(); break;
    case DEVICE_SCREEN: start_screen_output(); break;
    default: break;
    }
    return 0;
}

void print_line(char (&line)[LINE_BUFFER_BYTES]) {
    const uint8_t device = control.device;
    size_t length = strnlen(line, MAX_LINE_WIDTH);
    if (device != DEVICE_FILE && device != DEVICE_SCREEN && blank_text(line, length)) length = 0;
    if (device != DEVICE_SCREEN) line[length++] = '\r';
    // An 80-character line wraps by itself on a screen with a display adapter.
    if (!(device == DEVICE_SCREEN && length == SCREEN_COLS && display_adapter()))
        line[length++] = '\n';
    line[length] = '\0';

    send_line(line, length);
    ++settings.line_count;
    blank_report_line(line);
    if (settings.section_check && keyboard_look_due()) {
        flush_report_output();
        check_print_interrupt();
    }
}

int16_t end_page() {
    if (control.device == DEVICE_SCREEN) {
        format_to_console("\n\n%-79.79s", CONTINUE_PROMPT);
        wait_at_pause();
        format_to_console("\r");
    } else {
        finish_page_on_device();
        flush_report_output();
    }
    settings.line_count = 0;
    return 0;
}

int16_t end_output() {
    switch (control.device) {
    case DEVICE_AUX_PORT: send_terminal_sequence(TR_AUX_OFF); break;
    case DEVICE_FILE: finish_file_output(); break;
    case DEVICE_SCREEN: finish_screen_output(); break;
    default: break;
    }
    return 0;
}

int16_t close_output() {
    const uint8_t device = control.device;
    if (device == DEVICE_AUX_PORT && settings.line_count != 0) {
        send_terminal_sequence(TR_AUX_ON);
        end_page();
        send_terminal_sequence(TR_AUX_OFF);
    } else if (device == DEVICE_PRINTER || device == DEVICE_COMPRESSED) {
        if (settings.line_count != 0) end_page();
        flush_report_output();
        if (device == DEVICE_COMPRESSED) printer_control(PRINTER_SEND_END, settings.print_mode);
        detach_report_printer();
    } else if (device == DEVICE_SCREEN) {
        draw_header(HEADER_CLEAR_ONLY);
    }
    control.device = DEVICE_NONE;
    settings.output_file_name[0] = '\0';
    settings.line_count = 0;
    control.output_handle = -1;
    return 0;
}

}  // namespace kv
