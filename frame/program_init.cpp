/*
 * Takes a program from its entry to a working screen: terminal record and console first, then the
 * working date, the company, its authorization and descriptor, and for form programs the layout
 * and files. The steps share ctx, and each relies on what the earlier ones left there, so their
 * order matters. When the terminal has no usable record, start_utility_program keeps the current
 * request in an environment variable and ends the program with station set-up as the next request;
 * resume_interrupted_request later takes the kept request back and clears the variable.
 */
#include "frame/program_init.h"

#include <cstring>

#include "base/dates.h"
#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/upcalls.h"
#include "frame/chaining.h"
#include "frame/company_files.h"
#include "platform/os.h"
#include "records/registry.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/menus.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"

namespace kv {
namespace {

constexpr int16_t PLACE_TERMINAL_RECORD = 50;
constexpr int16_t PLACE_DATE_REFRESH = 136;
constexpr int16_t PLACE_PROGRAM_INIT = 0;
constexpr const char* RESUME_VARIABLE = "VRESUME";  // the request Specify Station interrupted
// The utility application, whose Utility Program 2 ("Specify Station") sets up a terminal.
constexpr const char* UTILITY_CALL_NAME = "PUTIL02";
// The form group every program with a form draws first: its background.
constexpr int BACKGROUND_GROUP = 1;

void config_file_name(char* destination, size_t size) {
    format_to_buffer(destination, size, "%s%s", env_dir("VUSER"), CONFIG_FILE_NAME);
}

char* record_text(int offset) { return reinterpret_cast<char*>(ctx.terminal_record + offset); }

// Trailing spaces are cut first, so a blank field and UNDEFINED padded to 25 characters both
// count; the comparison is case-sensitive.
bool station_undefined() {
    char name[TR_FIELD_WIDTH + 1];
    format_to_buffer(name, "%.25s", record_text(TR_STATION_NAME));
    size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ')
        name[--length] = '\0';
    return length == 0 || std::strcmp(name, "UNDEFINED") == 0;
}

// Opens UTCONFIG.DAT, waiting while another station holds it (Utility Program 2 does while it
// defines a station); "Q" typed during the wait ends the process.
int16_t open_config_waiting(char* name, int16_t* handle) {
    bool told = false;
    for (;;) {
        const int16_t status = svc_open(name, OPEN_SHARED, handle);
        if (status != RC_DENIED)
            return status;
        // The notice is printed once, at the first refusal. Keys are looked at only from the
        // second refusal on, so at least one pause passes before Q can end the process.
        if (!told) {
            format_to_console("\n\aThe %s file is locked. Another station may be", CONFIG_FILE_NAME);
            format_to_console("\nusing Utility Program 2, Specify Station. Processing");
            format_to_console("\nwill continue as soon as the file is unlocked.");
            format_to_console("\n         Press 'Q' to Quit\n");
            told = true;
        } else if (read_key(-1) != 0) {
            const int16_t key = read_key(0);
            if (key == 'q' || key == 'Q')
                terminate(0);
        }
        pause_while_file_held();
    }
}

// The company of this terminal for a program of the running application; 25 when the
// application has none.
int16_t choose_company() {
    // Only application codes beginning with K have companies of their own; the others work with
    // "00", which also spares them the authorization question.
    if (ctx.app_code[0] != 'K') {
        std::memcpy(ctx.company_code, "00", 3);
        return 0;
    }
    char company[COMPANY_CODE_BYTES] = {};
    const int16_t status = find_application_company(ctx.app_code, company);
    // Without a company of its own the program works with none, never with the one a program of
    // another application left behind.
    std::memcpy(ctx.company_code, status == 0 ? company : "00", COMPANY_CODE_BYTES);
    return status;
}

}  // namespace

int16_t program_init() {
    load_terminal_record();
    // Still not ready means the configuration file could not be opened for some reason other than
    // being missing; the other failures have already left through start_utility_program.
    if (!ctx.console_ready)
        run_program(UTILITY_CALL_NAME);
    set_attributes(ATTR_NORMAL);
    format_to_buffer(ctx.file_suffix_text, "%02d", ctx.file_suffix);
    reset_screen_formats();
    up_reset_report_state();
    if (!ctx.message_cache_loaded)
        load_message_cache();

    char date[DATE_BYTES];
    working_date(date);
    // normalize_date works on ctx.work_text in place, so the date has to pass through it,
    // overwriting whatever was there.
    format_to_buffer(ctx.work_text, "%s", date);
    normalize_date();
    if (std::strcmp(ctx.work_text, INVALID_DATE) == 0)
        refresh_working_date(true);

    const bool no_company = choose_company() == RC_NO_COMPANY_FOR_TERMINAL;
    // Program number 0, which KVAR00 sets, is never asked for a code, nor is company "00".
    if (ctx.program_number != 0 && std::strcmp(ctx.company_code, "00") != 0 &&
        ctx.app_code[0] == 'K' &&
        authorize_company(ctx.app_code, ctx.company_code, ctx.program_number) ==
            RC_AUTHORIZATION_REFUSED) {
        show_message(PLACE_PROGRAM_INIT, RC_AUTHORIZATION_REFUSED, "");
        run_program("P00");
    }
    // Loaded even when no company was found, then with "00", but 25 outranks this status so that
    // KVAR00 knows to ask for a company.
    const int16_t status = load_company_descriptor(ctx.app_code, ctx.company_code);
    return no_company ? int16_t{RC_NO_COMPANY_FOR_TERMINAL} : status;
}

int16_t load_terminal_record() {
    // Once the console is ready, the record in ctx counts as current and the file is not read
    // again.
    if (ctx.console_ready)
        return 0;
    char name[WORK_TEXT_SIZE];
    config_file_name(name, sizeof name);
    int16_t handle = -1;
    int16_t status = open_config_waiting(name, &handle);
    if (status == RC_NOT_FOUND)
        start_utility_program(0);
    if (status != 0)
        return show_message(PLACE_TERMINAL_RECORD, status, CONFIG_FILE_NAME);

    status = svc_read(ctx.terminal_record, terminal_config_record(terminal_number()),
                      TERMINAL_RECORD_SIZE, handle);
    if (status != 0) {
        // start_utility_program does not return, so the handle must be closed before the call,
        // here and for an undefined station.
        svc_close(handle);
        start_utility_program(status);
    }
    if (station_undefined()) {
        svc_close(handle);
        start_utility_program(0);
    }
    configure_console();
    ctx.console_ready = true;
    svc_close(handle);
    return 0;
}

// Status 0 means there is no error to show, just a station still to be set up.
[[noreturn]] void start_utility_program(int16_t status) {
    if (status != 0)
        show_message(PLACE_TERMINAL_RECORD, status, CONFIG_FILE_NAME);
    // The product menu is reached only by its own request name, whatever its program file is called.
    const bool product_menu = std::strncmp(ctx.app_code, "VORA", 4) == 0;
    // The request must be saved before the next line overwrites it. With file suffix 3 the new
    // request is UTIL0203.OVR.
    os().put_env(RESUME_VARIABLE, product_menu ? PRODUCT_MENU_REQUEST : ctx.request);
    format_to_buffer(ctx.request, "UTIL02%02d.OVR", ctx.file_suffix);
    end_program();
}

void resume_interrupted_request() {
    const char* kept = os().get_env(RESUME_VARIABLE);
    if (kept == nullptr) return;
    char request[REQUEST_SIZE + 1];
    // The length stops at REQUEST_SIZE + 1, so an overlong value gives exactly sizeof request and
    // is rejected before strcmp could run past it.
    const size_t length = strnlen(kept, sizeof request);
    const bool usable = length >= 4 && length < sizeof request &&
                        std::strcmp(kept + length - 4, ".OVR") == 0;
    // Copied before the variable is cleared, because clearing it may invalidate the pointer.
    // Clearing it before end_program means a request is resumed only once.
    if (usable) std::memcpy(request, kept, length + 1);
    os().put_env(RESUME_VARIABLE, nullptr);
    if (!usable) return;
    std::memcpy(ctx.request, request, length + 1);
    end_program();
}

int16_t refresh_working_date(bool force) {
    char date[DATE_BYTES];
    char time[6];
    svc_date_time(date, time);
    format_to_buffer(ctx.work_text, WORK_TEXT_SIZE, "%s", date);
    normalize_date();
    char today[DATE_BYTES];
    format_to_buffer(today, "%s", ctx.work_text);
    // Without force the dates are replaced at most once a day, so a working date the user typed
    // lasts until the system date changes.
    if (!force && std::strncmp(today, record_text(TR_REFRESH_DATE), DATE_BYTES) == 0)
        return 0;

    char name[WORK_TEXT_SIZE];
    config_file_name(name, sizeof name);
    int16_t handle = -1;
    int16_t status = svc_open(name, OPEN_SHARED, &handle);
    if (status != 0)
        return show_message(PLACE_DATE_REFRESH, status, CONFIG_FILE_NAME);
    // The record is read afresh so that only the two dates change in the file.
    uint8_t record[TERMINAL_RECORD_SIZE];
    const int32_t number = terminal_config_record(terminal_number());
    status = svc_read(record, number, TERMINAL_RECORD_SIZE, handle);
    if (status == 0) {
        for (const int offset : {TR_WORKING_DATE, TR_REFRESH_DATE}) {
            std::memcpy(record + offset, today, DATE_BYTES);
            // ctx takes the new dates before the write, so the running program has today's date
            // even if the write fails; after a failed read neither copy changes.
            std::memcpy(ctx.terminal_record + offset, today, DATE_BYTES);
        }
        status = svc_write(record, number, TERMINAL_RECORD_SIZE, handle);
    }
    svc_close(handle);
    if (status != 0)
        return show_message(PLACE_DATE_REFRESH, status, CONFIG_FILE_NAME);
    return 0;
}

// The identity must be in ctx before program_init, which chooses the company by application code
// and asks for authorization by program number. The company chosen there then goes to open_files,
// whose result is returned.
int16_t start_form_program(const ProgramIdentity& identity, OpenRequest* files) {
    format_to_buffer(ctx.app_code, "%s", identity.app_code);
    format_to_buffer(ctx.version, "%s", identity.version);
    format_to_buffer(ctx.program_title, "%s", identity.title);
    ctx.program_number = identity.number;
    program_init();
    // The loader's own message may stand on the bottom line only, gone with the next screen.
    if (load_screen_formats() != 0)
        leave_for_layout_fault(PLACE_LOAD_FORMATS, MSG_NO_PROGRAM_FORMATS);
    draw_header(HEADER_FULL);
    draw_group(BACKGROUND_GROUP);
    return open_files(ctx.app_code, ctx.company_code, files);
}

}  // namespace kv
