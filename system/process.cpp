#include "system/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/os_types.h"
#include "base/run_context.h"
#include "platform/os.h"
#include "system/console.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// Set while terminate runs, so that a signal arriving meanwhile ends the process at once instead
// of starting the release a second time.
volatile std::sig_atomic_t terminating = 0;

constexpr int TERMINAL_COUNT = 32;

void on_signal(int signal) { terminate(static_cast<int16_t>(signal)); }

// The decimal value of an environment variable; false when it is unset or not a number.
bool env_number(const char* name, int16_t* value) {
    const char* text = os().get_env(name);
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || number < INT16_MIN || number > INT16_MAX) return false;
    *value = static_cast<int16_t>(number);
    return true;
}

[[noreturn]] void exit_to_system(const char* reason) {
    format_to_console("%s", reason);
    format_to_console("\nExiting to Operating System.\n");
    end_process(0, EXIT_STATUS_REFUSED);
}

// The terminal number by the os type's source, then TERMNO, reduced to 0..31. A negative TERMNO
// would select no terminal record, so it is not taken.
int16_t compute_terminal_number() {
    int number = 0;
    switch (os_type_traits(ctx.os_type).terminal) {
    case TerminalSource::station: number = os().station_number() & 0x1F; break;
    case TerminalSource::console: number = os().console_number(); break;
    case TerminalSource::none: break;
    }
    int16_t override_number = 0;
    if (env_number("TERMNO", &override_number) && override_number >= 0) number = override_number;
    return static_cast<int16_t>(number % TERMINAL_COUNT);
}

}  // namespace

const char* env_dir(const char* name) {
    const char* value = os().get_env(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> program_file_places(const char* name) {
    std::vector<std::string> places{name};
    if (const char* programs = os().get_env("VPROGS")) {
        const char* divider = std::strrchr(name, '/');
        places.push_back(std::string(programs) + (divider != nullptr ? divider + 1 : name));
    }
    return places;
}

bool program_file_found(const char* name) {
    for (const std::string& place : program_file_places(name))
        if (os().can_execute(place.c_str()) == 0) return true;
    return false;
}

bool build_path(char* path, const char* directory, const char* name) {
    path[0] = '\0';
    if (std::strlen(directory) > DIR_PREFIX_MAX) return false;
    format_to_buffer(path, DIR_PATH_BYTES, "%.4000s%.60s", directory, name);
    return true;
}

[[noreturn]] void program_file_main(int argc, char** argv, const char* own_name,
                                    Dispatcher dispatch) {
    ctx.own_name = own_name;
    const char* first_request = argc > 1 ? argv[1] : own_name;
    format_to_buffer(ctx.request, "%.80s", first_request);
    std::memset(ctx.terminal_record, 0, sizeof ctx.terminal_record);
    ctx.console_ready = false;
    terminal_number();

    for (;;) {
        if (ctx.request[0] == '\0') format_to_buffer(ctx.request, "%s", PRODUCT_MENU_REQUEST);
        int16_t status = dispatch(ctx.request);
        if (status == 0) continue;

        format_to_console("\nError in loading overlay -%s, code: x'%04x' errno:%d:", ctx.request,
                          status, os().last_error.error_class);
        if (std::strcmp(ctx.request, PRODUCT_MENU_REQUEST) == 0) {
            format_to_console(" status -%d.\n", status);
            terminate(0);
        }
        format_to_console("\nTouch any key to continue:");
        read_key(0);
        // Fall back to the application's menu once, then to the product menu.
        if (ctx.app_code[0] != '\0') {
            format_to_buffer(ctx.request, "%s00%02d.OVR", ctx.app_code, ctx.file_suffix);
            ctx.app_code[0] = '\0';
        } else {
            format_to_buffer(ctx.request, "%s", PRODUCT_MENU_REQUEST);
        }
    }
}

void startup_checks() {
    ctx.checks_done = true;

    int major = 0;
    int minor = 0;
    os().dos_version(&major, &minor);
    if (major < 3 || (major == 3 && minor < 10)) {
        format_to_console("\nMSDOS Version must be 3.10 or greater.");
        exit_to_system("");
    }

    std::memset(base_shadow(), 0, sizeof(Cell) * SCREEN_ROWS * SCREEN_COLS);
    clear_held_locks();

    ctx.os_type = detect_os_type();
    env_number("OSTYPE", &ctx.os_type);

    // The auxiliary handle's slot is wanted for data files.
    svc_close(AUX_HANDLE);

    // The network's error and lock modes need no call on this platform; only the printer count
    // differs by os type.
    ctx.printer_limit = os_type_traits(ctx.os_type).printer_limit;

    check_env_dir("VUSER");
    check_env_dir("VPROGS");
    check_env_dir("VFILES");
}

int16_t detect_os_type() {
    int answers = 0;
    for (int probe = 0; probe < 4; ++probe) {
        if (os().network_shell_answers(probe)) ++answers;
    }
    if (os().multiuser_vectors_present()) return OS_MULTIUSER;
    if (answers == 4) return OS_NETWORK_SHELL;

    int version = os().concurrent_dos_version();
    if (version < 0) return OS_SINGLE_USER;
    if (version == 0x62 || version == 0x30) return OS_CONCURRENT;
    format_to_console("\nConcurrent DOS Version 6.2 (286) and Version 3.0 (386), or greater, is");
    exit_to_system("\nrequired to run Quillmere+ Paragon.");
}

int16_t check_env_dir(const char* name) {
    const char* directory = os().get_env(name);
    if (directory == nullptr) return 0;
    if (std::strlen(directory) > ENV_DIR_MAX || probe_directory(directory) != 0) {
        format_to_console("\n\nInvalid Environment Variable \"%s\".", name);
        exit_to_system("\nPlease correct and re-try.");
    }
    return 0;
}

int16_t probe_directory(const char* directory) {
    // The process's own number keeps two processes that probe at the same moment apart, even on
    // one terminal number (two utilities of one console, or two consoles given one TERMNO).
    char file_name[24];
    format_to_buffer(file_name, "Q2YXTF%d.TMP", os().process_id());
    char name[DIR_PATH_BYTES];
    if (!build_path(name, directory, file_name)) return -1;

    int16_t handle = -1;
    if (svc_create(name, 1, &handle) != 0) {
        svc_delete(name);
        return -1;
    }
    svc_close(handle);
    svc_delete(name);
    return 0;
}

int16_t terminal_number() {
    if (!ctx.checks_done) startup_checks();
    if (ctx.terminal_known) return ctx.terminal_number;

    ctx.terminal_known = true;
    // Also empties the console output buffer.
    reset_console_windows();
    // Keys are read one at a time without echo from here on; every way out restores the mode.
    os().console_raw(true);
    ctx.terminal_number = compute_terminal_number();
    os().set_signal_handlers(on_signal);
    return ctx.terminal_number;
}

[[noreturn]] void end_process(int16_t signal, int status) {
    if (terminating) {
        os().set_signal_handlers(nullptr);
        os().exit_process(255);
    }
    terminating = 1;

    svc_printer_close();
    release_all_locks();
    if (signal != 0) format_to_console("\r\n  SIGNAL %d CAUGHT!\r\n", signal);
    flush_console();
    for (int16_t handle = 0; handle < RunContext::file_slots; ++handle) svc_close(handle);
    shut_console();
    os().set_signal_handlers(nullptr);
    // With the default actions back no handler can enter here any more.
    terminating = 0;
    os().exit_process(status);
    std::abort();  // not reached: the compiler cannot see that a virtual call does not return
}

[[noreturn]] void terminate(int16_t signal) { end_process(signal, signal != 0 ? 255 : 0); }

}  // namespace kv
