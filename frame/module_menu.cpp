#include "frame/module_menu.h"

#include <cstring>
#include <iterator>

#include "base/dates.h"
#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/text.h"
#include "frame/chaining.h"
#include "frame/company_files.h"
#include "frame/program_init.h"
#include "screen/field_display.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "screen/menus.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {
namespace {

constexpr int PROMPT_ROW = 22;
constexpr int MENU_GROUP = 1;
constexpr int16_t PLACE_MENU = 0;
constexpr int16_t PLACE_COMPANY = 8;
constexpr int16_t PLACE_DATE = 9;
constexpr int16_t PLACE_PROGRAM_HELP = 56;
constexpr int DATE_CHARS = 8;
constexpr int DATE_BYTES = DATE_CHARS + 1;
constexpr int DATE_PROMPT_COL = 50;
constexpr int DATE_FIELD_COL = 65;
constexpr int DATE_PROMPT_WIDTH = 25;
constexpr int PROGRAM_FIELD_COL = 22;
constexpr int COMPANY_FIELD_COL = 25;
constexpr int CODE_CHARS = 2;

// The entries of the menu line; a number typed gives MENU_ENTRIES + the number.
constexpr const char* MENU[] = {nullptr, "Help", "Date", "New", "#"};
constexpr int MENU_ENTRIES = static_cast<int>(std::size(MENU)) - 1;
enum : int { CHOSE_HELP = 1, CHOSE_DATE = 2, CHOSE_NEW = 3 };

// The program numbers of the module.
bool is_module_program(int number) {
    return (number >= 1 && number <= 34) || (number >= 50 && number <= 56);
}

void draw_menu_screen() {
    draw_header(HEADER_FULL);
    draw_group(MENU_GROUP);
}

// The working date as the terminal record holds it, at most eight characters.
void working_date_text(char* destination, size_t size) {
    format_to_buffer(destination, size, "%.8s",
                     reinterpret_cast<const char*>(ctx.terminal_record + TR_WORKING_DATE));
}

// The short name of a company descriptor file, as messages show it.
void descriptor_short_name(char (&name)[16], const char* company) {
    format_to_buffer(name, "%4s%2sDS.DAT", ctx.app_code, company);
}

// Opens the company descriptor file of the application and `company` read-only.
int16_t open_descriptor(const char* company, int16_t* handle) {
    char path[DIR_PATH_BYTES];
    descriptor_file_name(path, sizeof path, env_dir("VUSER"), ctx.app_code, company);
    return svc_open(path, OPEN_SHARED, handle);
}

// The company's program list (record 1 of its descriptor file); 0 or the status, shown at
// place 56.
int16_t read_program_list(uint8_t (&programs)[DESCRIPTOR_RECORD_BYTES]) {
    int16_t handle = -1;
    int16_t status = open_descriptor(ctx.company_code, &handle);
    if (status == 0) {
        status = svc_read(programs, PROGRAM_LIST_RECORD, DESCRIPTOR_RECORD_BYTES, handle);
        svc_close(handle);
    }
    if (status != 0) {
        char name[16];
        descriptor_short_name(name, ctx.company_code);
        show_message(PLACE_PROGRAM_HELP, status, name);
    }
    return status;
}

// Writes this terminal's record of UTCONFIG.DAT as the terminal record holds it; 0 or the
// status, shown at place 9.
int16_t write_terminal_record() {
    char path[DIR_PATH_BYTES];
    format_to_buffer(path, sizeof path, "%s%s", env_dir("VUSER"), CONFIG_FILE_NAME);
    int16_t handle = -1;
    int16_t status = svc_open(path, OPEN_SHARED, &handle);
    if (status != 0)
        return show_message(PLACE_DATE, status, path);
    status = svc_write(ctx.terminal_record, terminal_config_record(terminal_number()),
                       TERMINAL_RECORD_SIZE, handle);
    svc_close(handle);
    if (status != 0)
        show_message(PLACE_DATE, status, path);
    return status;
}

// Asks for the date until a valid one is typed or the question is cancelled.
void ask_working_date() {
    for (;;) {
        print_at(PROMPT_ROW, DATE_PROMPT_COL, ATTR_PROMPT, "Enter New Date");
        working_date_text(ctx.work_text, WORK_TEXT_SIZE);
        const int16_t result =
            enter_field(PROMPT_ROW, DATE_FIELD_COL, ATTR_PROMPT, DATE_CHARS, ctx.work_text);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'D', 0);
            continue;
        }
        if (result == RC_BACKED_OUT)
            return;
        normalize_date();
        if (std::strncmp(ctx.work_text, "00", 2) != 0) {
            std::memset(ctx.terminal_record + TR_WORKING_DATE, 0, DATE_BYTES);
            std::memcpy(ctx.terminal_record + TR_WORKING_DATE, ctx.work_text, DATE_CHARS);
            return;
        }
        show_message(PLACE_DATE, MSG_INVALID_ENTRY, "");
    }
}

// The product menu's application keeps no company files.
bool is_product_menu_app() { return std::strcmp(ctx.app_code, "VORA") == 0; }

bool is_code_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Two letters or digits, and not "00".
bool valid_company_code(const char* code) {
    return is_code_char(code[0]) && is_code_char(code[1]) && code[2] == '\0' &&
           std::strcmp(code, "00") != 0;
}

// Whether the application has a descriptor file for `company`; the status of the open otherwise,
// a missing file as 66.
int16_t check_descriptor(const char* company) {
    int16_t handle = -1;
    const int16_t status = open_descriptor(company, &handle);
    if (status == 0) {
        svc_close(handle);
        return 0;
    }
    return status == RC_NOT_FOUND ? int16_t{RC_DESCRIPTOR_MISSING} : status;
}

// Asks for a company code until an acceptable one is typed into `code`; 0, 45 when cancelled, or
// the status of a failed look at its descriptor file.
int16_t ask_company_code(char (&code)[COMPANY_CODE_BYTES]) {
    for (;;) {
        clear_line(PROMPT_ROW);
        print_at(PROMPT_ROW, 0, ATTR_PROMPT, "Enter New Company Number");
        const int16_t result = enter_field(PROMPT_ROW, COMPANY_FIELD_COL, ENTRY_FOLD | ATTR_PROMPT,
                                           CODE_CHARS, code);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'H', 0);
            continue;
        }
        if (result == RC_BACKED_OUT)
            return RC_BACKED_OUT;
        if (!valid_company_code(code)) {
            show_message(PLACE_COMPANY, MSG_INVALID_ENTRY, "");
            continue;
        }
        if (is_product_menu_app())
            return 0;
        const int16_t status = check_descriptor(code);
        if (status == 0)
            return 0;
        char name[16];
        descriptor_short_name(name, code);
        show_message(PLACE_COMPANY, status, name);
        if (status != RC_DESCRIPTOR_MISSING)
            return status;
    }
}

// What the menu does with a number typed on its line.
void start_numbered_program(int number) {
    if (number == 0)
        run_program("MAINMENU");
    if (is_module_program(number)) {
        char call_name[8];
        format_to_buffer(call_name, "P%02d", number);
        run_program(call_name);
    }
    show_message(PLACE_MENU, MSG_INVALID_ENTRY, "");
}

// After a date or company change the header shows the new state, unless a message waits to be
// read on the screen.
void redraw_header_unless_message() {
    if (!ctx.message_pending)
        draw_header(HEADER_REDRAW);
}

}  // namespace

int16_t KVAR00() {
    format_to_buffer(ctx.app_code, "%s", "KVAR");
    format_to_buffer(ctx.version, "%s", "02.00");
    ctx.program_number = 0;
    format_to_buffer(ctx.program_title, "%s", "Accounts Receivable");
    if (program_init() == RC_NO_COMPANY_FOR_TERMINAL)
        change_company();

    load_screen_formats();
    draw_menu_screen();
    working_date_text(ctx.work_text, WORK_TEXT_SIZE);
    normalize_date();
    if (std::strcmp(ctx.work_text, INVALID_DATE) == 0) {
        change_working_date();
        draw_menu_screen();
    }

    for (;;) {
        switch (const int choice = select_action(MENU, MENU_ENTRIES, MENU_PRODUCT)) {
        case CHOSE_HELP:
            program_help();
            break;
        case CHOSE_DATE:
            change_working_date();
            redraw_header_unless_message();
            break;
        case CHOSE_NEW:
            change_company();
            redraw_header_unless_message();
            break;
        default:
            start_numbered_program(choice - MENU_ENTRIES);
        }
    }
}

int16_t program_help() {
    uint8_t programs[DESCRIPTOR_RECORD_BYTES];
    const int16_t status = read_program_list(programs);
    if (status != 0)
        return status;
    for (;;) {
        clear_line(PROMPT_ROW);
        print_at(PROMPT_ROW, 0, ATTR_PROMPT, "Select Program Number    ");
        ctx.work_text[0] = '\0';
        const int16_t result =
            enter_field(PROMPT_ROW, PROGRAM_FIELD_COL, ATTR_PROMPT, CODE_CHARS, ctx.work_text);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'I', 0);
            continue;
        }
        clear_line(PROMPT_ROW);
        if (result == RC_BACKED_OUT)
            return RC_BACKED_OUT;
        const int number = digits_value(ctx.work_text, CODE_CHARS);
        if (number > 0 && number < PROGRAM_LIST_ENTRIES && programs[number] != 0) {
            show_help(0, static_cast<uint8_t>(number), 'X', 0);
            return 0;
        }
        show_message(PLACE_MENU, MSG_INVALID_ENTRY, "");
    }
}

int16_t change_working_date() {
    if (!ctx.console_ready)
        return MSG_INVALID_ENTRY;
    ask_working_date();
    print_at(PROMPT_ROW, DATE_PROMPT_COL, ATTR_PROMPT, "%*r", DATE_PROMPT_WIDTH, ' ');
    // Written even when the question was cancelled.
    return write_terminal_record();
}

int16_t change_company() {
    char code[COMPANY_CODE_BYTES];
    format_to_buffer(code, "%.2s", ctx.company_code);
    int16_t status = ask_company_code(code);
    if (status != 0)
        return status;
    if (is_product_menu_app()) {
        std::memcpy(ctx.company_code, code, COMPANY_CODE_BYTES);
        return 0;
    }
    status = set_application_company(ctx.app_code, code);
    if (status != 0)
        return status;
    std::memcpy(ctx.company_code, code, COMPANY_CODE_BYTES);
    status = load_company_descriptor(ctx.app_code, code);
    if (status != 0) {
        char name[16];
        descriptor_short_name(name, code);
        show_message(PLACE_COMPANY, status, name);
    }
    return status;
}

}  // namespace kv
