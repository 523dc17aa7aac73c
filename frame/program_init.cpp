#include "frame/program_init.h"

#include "frame/startup.h"

namespace kv {

int16_t program_init() { return -1; }                             // PLACEHOLDER
int16_t load_terminal_record() { return -1; }                     // PLACEHOLDER
[[noreturn]] void start_utility_program(int16_t) { terminate(0); }  // PLACEHOLDER
int16_t normalize_date() { return -1; }                           // PLACEHOLDER
int16_t refresh_working_date(bool) { return -1; }                 // PLACEHOLDER

}  // namespace kv
