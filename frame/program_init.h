// What every program does first: the terminal's record of UTCONFIG.DAT and the console, the
// message cache, the working date, the company of this terminal for the application, the
// company's authorization for the program, and the company descriptor.
//
// UTCONFIG.DAT (VUSER directory): fixed records of 810 bytes; terminal t is record t + 1, record 0
// is not a terminal, printers follow from record 33. The layout of a terminal record is given by
// the TR_* offsets of base/run_context.h.
#pragma once

#include <cstdint>

namespace kv {

constexpr const char* CONFIG_FILE_NAME = "UTCONFIG.DAT";

// The UTCONFIG.DAT record number of a terminal.
constexpr int32_t terminal_config_record(int terminal) { return terminal + 1; }

// 0, a system status from loading the company descriptor, or 25 when the application has no
// company for this terminal.
int16_t program_init();

// What the header, the messages and the help texts name a program by.
struct ProgramIdentity {
    const char* app_code;
    const char* version;
    const char* title;
    uint8_t number;  // the number under which help texts are found
};

struct OpenRequest;

// The start of a program with a form, the maintenance and the report programs alike: puts the
// identity into the run-time context, runs the program initialisation, loads the program's
// screen formats (without them the module menu takes over, its message shown), draws the header
// and the background of group 1, and opens the files of `files` (a failure abandons the program
// for the module menu, as open_files does). The status of the opening.
int16_t start_form_program(const ProgramIdentity& identity, OpenRequest* files);
// Loads the terminal record once per process and configures the console; 0, or the status of an
// open of UTCONFIG.DAT that failed (shown at place 50).
int16_t load_terminal_record();
// Requests Utility Program 2 ("Specify Station"), showing `status` first unless it is 0. The
// request that was interrupted is kept in the environment variable VRESUME, so that the station,
// once specified, can go on with it.
[[noreturn]] void start_utility_program(int16_t status);
// Runs the request kept by start_utility_program, if one is kept (forgetting it); returns only
// when there is none.
void resume_interrupted_request();
// Sets the working date and the date of the last refresh to today's date, when forced or on the
// first start of a new day; 0 or a system status.
int16_t refresh_working_date(bool force);

}  // namespace kv
