// Where a printer device name ("LPT1".."LPT3", "COM1".., "PRN") sends its output on Linux: the
// value of the environment variable of that name, a file or device path or "|command" to pipe
// into; unset, a spool file <VUSER><device>.PRN appended to. "PRN" is the first parallel port,
// as on the legacy platform, unless PRN itself is set.
#pragma once

#include <string>

namespace kv {

class Os;

struct PrinterDestination {
    std::string target;  // the path, or the shell command of a pipe
    bool pipe = false;   // target is a command run by /bin/sh -c with the output as its input
};

PrinterDestination printer_destination(Os& env, const char* device);

}  // namespace kv
