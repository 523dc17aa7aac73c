/*
 * Gives the frame's start-up services with fixed results: program_file_main and terminate end the
 * process with exit status 1 and 0, and the queries return constants whatever their arguments.
 */
#include "frame/startup.h"

#include <cstdlib>

namespace kv {

// PLACEHOLDER
[[noreturn]] void program_file_main(int, char**, const char*, Dispatcher) { std::exit(1); }
void startup_checks() {}                          // PLACEHOLDER
int16_t detect_os_type() { return 5; }            // PLACEHOLDER
int16_t check_env_dir(const char*) { return 0; }  // PLACEHOLDER
int16_t probe_directory(const char*) { return -1; }  // PLACEHOLDER
int16_t terminal_number() { return 0; }           // PLACEHOLDER
[[noreturn]] void terminate(int16_t) { std::exit(0); }  // PLACEHOLDER
const char* env_dir(const char*) { return ""; }   // PLACEHOLDER

}  // namespace kv
