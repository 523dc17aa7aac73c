// Start-up of a program file: the entry point and main loop, the checks of the operating system
// and of the directories named by the environment, the terminal number, signal handling and the
// orderly end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_context.h"

namespace kv {

// Carries out one request; 0 when a program of this program file ran and ended, non-zero when
// the request cannot be carried out.
using Dispatcher = int16_t (*)(const char* request);

// The entry point of a program file: takes the request from the command line (or runs the
// program file's own first program) and dispatches requests until the process ends.
[[noreturn]] void program_file_main(int argc, char** argv, const char* own_name,
                                    Dispatcher dispatch);

void startup_checks();
int16_t detect_os_type();
int16_t check_env_dir(const char* name);
int16_t probe_directory(const char* directory);
int16_t terminal_number();
[[noreturn]] void terminate(int16_t signal);
// terminate with the exit status `status`: a start refused by its checks ends with
// EXIT_STATUS_REFUSED, so that a caller never takes it for a run that did its work.
constexpr int EXIT_STATUS_REFUSED = 1;
[[noreturn]] void end_process(int16_t signal, int status);

// The longest directory VUSER, VPROGS or VFILES may name: the programs form their file names in
// WORK_TEXT_SIZE buffers, a directory and a name of up to 15 characters.
constexpr size_t ENV_DIR_MAX = WORK_TEXT_SIZE - 1 - 15;

// The directory prefix named by an environment variable, or "" when it is not set.
const char* env_dir(const char* name);

// Where the front end looks for a program file, in order: the name as given, then the file of
// that name in the VPROGS directory (when VPROGS is set).
std::vector<std::string> program_file_places(const char* name);
// True when one of the program file's places holds a program that can be started; otherwise
// the last place's failure is left in the Os's last error.
bool program_file_found(const char* name);

// Room for a directory prefix of up to DIR_PREFIX_MAX characters and a file name.
constexpr size_t DIR_PREFIX_MAX = 4000;
constexpr size_t DIR_PATH_BYTES = DIR_PREFIX_MAX + 64;
// Writes directory + name into `path` (DIR_PATH_BYTES); false, with an empty path, when the
// directory is too long to be used whole.
bool build_path(char* path, const char* directory, const char* name);

}  // namespace kv
