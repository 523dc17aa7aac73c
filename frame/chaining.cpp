#include "frame/chaining.h"

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/run_context.h"
#include "base/text.h"
#include "frame/company_files.h"
#include "frame/process_state.h"
#include "frame/program_table.h"
#include "platform/os.h"
#include "records/registry.h"
#include "screen/menus.h"
#include "system/console.h"
#include "system/file_control.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {
namespace {

// Thrown by end_program and caught only by the return point in dispatch_request, so that the
// destructors of everything the finished program had on its stack run.
struct ReturnToDispatcher {};

// How many return points are active (one while a dispatched program runs).
int active_return_points = 0;

struct ReturnPointScope {
    ReturnPointScope() { ++active_return_points; }
    ~ReturnPointScope() { --active_return_points; }
    ReturnPointScope(const ReturnPointScope&) = delete;
    ReturnPointScope& operator=(const ReturnPointScope&) = delete;
};

constexpr int16_t PLACE_PROGRAM_LIST = 65;
// On the plain console stream the prompt starts a new line; on the screen it starts at column 0.
constexpr const char* ABORT_PROMPT_LINE = "\nAbort exit, Quit, Product menu, Module menu:%c\b";

bool is_product_menu(const char* request) { return std::strcmp(request, PRODUCT_MENU_REQUEST) == 0; }

void copy_text(char* destination, size_t size, const char* text) {
    format_to_buffer(destination, size, "%s", text);
}

// Runs a program of this program file; a program that returns from its entry routine is ended
// like one that calls end_program, so that nothing it opened survives it.
void run_at_return_point(EntryRoutine entry) {
    ReturnPointScope scope;
    try {
        entry();
        end_program();
    } catch (const ReturnToDispatcher&) {
    }
}

// The program file's name: the program number of the request replaced by the file number, and
// ".EXE" in place of the extension (C:\AR\KVAR0902.OVR to C:\AR\KVAR0102.EXE).
void program_file_name(const char* request, const char* file_number, char* name, size_t size) {
    copy_text(name, size, request);
    const size_t length = std::strlen(name);
    if (!is_product_menu(request) && length >= 8) {
        name[length - 8] = file_number[0];
        name[length - 7] = file_number[1];
    }
    if (length >= 4)
        std::memcpy(name + length - 4, ".EXE", 4);
}

// Returns only when the front end could not be started for another reason than memory.
void start_front_end(const char* path, char* target, char* incoming) {
    char program[WORK_TEXT_SIZE];
    copy_text(program, sizeof program, path);
    char* const argv[] = {program, target, incoming, nullptr};
    os().replace_process(program, argv);
    const int error = os().last_error.error_class;
    if (error == ENOMEM || error == E2BIG) {
        format_to_console("\n\aInsufficient Memory Available. (%s)", FRONT_END_NAME);
        terminate(0);
    }
}

}  // namespace

int16_t dispatch_request(const char* request) {
    if (request != ctx.request)
        copy_text(ctx.request, sizeof ctx.request, request);
    char name[REQUEST_SIZE + 1];
    copy_text(name, sizeof name, ctx.request);
    char key[REQUEST_SIZE + 1];
    program_key(name, key);

    const int row = find_program(key);
    if (row > 0) {
        const EntryRoutine entry = ctx.program_table[row - 1].entry;
        if (entry == nullptr)
            return 1;
        run_at_return_point(entry);
        return 0;
    }
    if (std::strncmp(key, ctx.own_name, 4) != 0)
        return chain_to_program_file(name, "00");
    if (row == 0)
        return 1;
    return chain_to_program_file(name, ctx.program_table[-row - 1].file_number);
}

int16_t chain_to_program_file(const char* request, const char* file_number) {
    char incoming[REQUEST_SIZE + 1];
    copy_text(incoming, sizeof incoming, request);
    char target[REQUEST_SIZE + 1];
    program_file_name(incoming, file_number, target, sizeof target);
    // Once the front end has replaced this process, a program file it cannot start would leave
    // the user with no program; a missing one is reported here, where the user can go on.
    if (!program_file_found(target)) {
        format_to_console("\nCannot start %s: %s.", target,
                          std::strerror(os().last_error.error_class));
        return 1;
    }

    shut_console();
    start_front_end(FRONT_END_NAME, target, incoming);
    char path[WORK_TEXT_SIZE];
    format_to_buffer(path, "%s%s", env_dir("VPROGS"), FRONT_END_NAME);
    start_front_end(path, target, incoming);

    terminal_number();
    return 1;
}

[[noreturn]] void end_program() {
    release_program_state();
    if (active_return_points == 0)
        terminate(0);  // no dispatcher to return to: end in order rather than unwind blindly
    throw ReturnToDispatcher{};
}

[[noreturn]] void run_program(const char* call_name) {
    ctx.work_text[0] = '\0';
    char name[16];
    copy_text(name, sizeof name, call_name);
    to_upper_text(name);
    if (std::strcmp(name, "MAINMENU") == 0)
        go_to_product_menu();

    char app_code[APPLICATION_CODE_BYTES];
    int number = 0;
    if (std::strlen(name) == 7) {
        format_to_buffer(app_code, "%.4s", name + 1);
        number = digits_value(name + 5, 2);
    } else {
        // "Pnn"; a call name of any other length is taken as "P00".
        copy_text(app_code, sizeof app_code, ctx.app_code);
        if (std::strlen(name) == 3)
            number = digits_value(name + 1, 2);
    }
    if (number < 0 || number > 99)
        number = 0;

    char directory[PROGRAM_DIR_BYTES] = {};
    if (app_code[0] == 'K' && locate_program_dir(app_code, number, directory) == 1)
        run_fallback(app_code, number);
    set_request(directory, app_code, number);
}

[[noreturn]] void run_fallback(const char* app_code, int number) {
    if (number == 0 || std::strncmp(app_code, "VORA", 4) == 0)
        go_to_product_menu();
    char directory[PROGRAM_DIR_BYTES] = {};
    if (app_code[0] == 'K' && locate_program_dir(app_code, 0, directory) == 1)
        go_to_product_menu();
    set_request(directory, app_code, 0);
}

[[noreturn]] void go_to_product_menu() {
    copy_text(ctx.request, sizeof ctx.request, PRODUCT_MENU_REQUEST);
    end_program();
}

[[noreturn]] void set_request(const char* directory, const char* app_code, int number) {
    format_to_buffer(ctx.request, "%s%4s%02d%02d.OVR", directory, app_code, number,
                     ctx.file_suffix);
    end_program();
}

int16_t locate_program_dir(const char* app_code, int number, char* directory) {
    directory[0] = '\0';
    char company[COMPANY_CODE_BYTES] = {};
    if (find_application_company(app_code, company) != 0)
        return 0;

    char name[WORK_TEXT_SIZE];
    descriptor_file_name(name, sizeof name, env_dir("VUSER"), app_code, company);
    int16_t handle = -1;
    int16_t status = svc_open(name, OPEN_SHARED, &handle);
    if (status != 0) {
        show_message(PLACE_PROGRAM_LIST, status, name);
        if (number == 0)
            return 0;
        run_fallback(app_code, number);
    }
    uint8_t programs[DESCRIPTOR_RECORD_BYTES];
    status = svc_read(programs, PROGRAM_LIST_RECORD, DESCRIPTOR_RECORD_BYTES, handle);
    svc_close(handle);
    if (status != 0) {
        show_message(PLACE_PROGRAM_LIST, status, name);
        return 0;
    }

    if (number < 0 || number >= PROGRAM_LIST_ENTRIES)
        return 1;
    const auto path_number = static_cast<int8_t>(programs[number]);
    if (path_number == 0)
        return 1;
    if (lookup_path(static_cast<uint8_t>(path_number), directory) != 0)
        copy_text(directory, PROGRAM_DIR_BYTES, env_dir("VPROGS"));
    return 0;
}

void abort_prompt(bool on_screen) {
    ConsoleState& console = console_state();
    const int saved_level = console.level;
    console.level = 0;
    const char fill = static_cast<char>(ctx.terminal_record[TR_FILL_CHAR]);
    for (;;) {
        if (on_screen)
            print_at(SCREEN_ROWS - 1, 0, ATTR_PROMPT, ABORT_PROMPT_LINE + 1, fill);
        else
            format_to_console(ABORT_PROMPT_LINE, fill);
        const int key = upper_key(read_key(0));
        if (on_screen)
            clear_line(SCREEN_ROWS - 1);
        else
            format_to_console("\r%70r\r", ' ');

        switch (key) {
        case 'A':
            console.level = saved_level;
            return;
        case 'Q':
            // The user leaves the system from here: a clean screen with the header is left.
            if (ctx.console_ready)
                draw_header(HEADER_FULL);
            terminate(0);
        case 'P':
            run_program("MAINMENU");
        case 'M':
            run_program(std::strcmp(ctx.app_code, "VORA") == 0 ? "MAINMENU" : "P00");
        default:
            format_to_console("\a");
        }
    }
}

}  // namespace kv
