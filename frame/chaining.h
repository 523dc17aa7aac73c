// Reaching the next program. A program ends by naming its successor in the request buffer and
// unwinding to the return point of the dispatcher; the dispatcher runs a program of this program
// file directly and reaches any other one by replacing the process with the front end.
//
// Request names: "KVORA.OVR" (the product menu), or directory + application code (4) + program
// number (2 digits) + file suffix ("02") + ".OVR", such as C:\AR\KVAR0902.OVR.
// Program call names (of `run_program`, any case): "MAINMENU", "P" + 2 digits (a program of the
// running application), "P" + application code + 2 digits.
#pragma once

#include <cstdint>

namespace kv {

// Room for a program directory: a path-table record (52 bytes) and its NUL.
constexpr int PROGRAM_DIR_BYTES = 53;

// Carries out one request: 0 when a program of this program file ran and ended, 1 when the
// request cannot be carried out (a program of this application that is not in the table, or a
// front end that cannot be started).
int16_t dispatch_request(const char* request);

// Replaces the process with the front end, which starts program file `file_number` (2 digits)
// with `request`. Returns 1, and only when the front end cannot be started.
int16_t chain_to_program_file(const char* request, const char* file_number);

// Closes every file, releases every lock, empties the memory arena and the window stack, and
// unwinds to the return point of the dispatcher.
[[noreturn]] void end_program();

// Names the next program by its call name and ends the running one.
[[noreturn]] void run_program(const char* call_name);
// For a program the company may not use: the application's menu, or the product menu when the
// menu itself is not available or the program was the menu.
[[noreturn]] void run_fallback(const char* app_code, int number);
[[noreturn]] void go_to_product_menu();
[[noreturn]] void set_request(const char* directory, const char* app_code, int number);

// The directory of the program files that hold program `number` of the application for the
// company of this terminal, into `directory` (PROGRAM_DIR_BYTES; may be left empty). 0 = use it,
// 1 = the program is not available to the company.
int16_t locate_program_dir(const char* app_code, int number, char* directory);

// "Abort exit, Quit, Product menu, Module menu:" on line 23 (on_screen) or the plain console
// stream. Returns only when the user chooses "Abort exit".
void abort_prompt(bool on_screen);

}  // namespace kv
