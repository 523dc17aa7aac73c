// The operating environments the system tells apart (RunContext::os_type: detected by the
// start-up checks, or given by OSTYPE) and, in one table, what each one does differently.
#pragma once

#include <cstdint>

namespace kv {

enum : int16_t {
    OS_SINGLE_USER = 5,    // the default: no network or multi-user system found
    OS_NETWORK_SHELL = 6,  // a network shell answers all four probes
    OS_MULTIUSER = 7,      // the further multi-user system's interrupt handlers are present
    OS_NAMED_LOCKS = 8,    // only through OSTYPE: locks kept by name alone
    OS_MACHINE_NAME = 9,   // only through OSTYPE
    OS_PRINTER_PORTS = 19, // only through OSTYPE
    OS_CONCURRENT = 23,    // the concurrent multi-user system answers its version query
};

// Where the terminal number comes from.
enum class TerminalSource : uint8_t { none, station, console };

// How a printer is reached: a port device (LPT or COM), the network's capture, the multi-user
// system's printer selection or attachment, or the device of an earlier open.
enum class PrinterMethod : uint8_t { port, network_capture, select, attach, held_device };

struct OsTypeTraits {
    int16_t type;
    TerminalSource terminal;
    bool locks_by_name;       // locks are also kept by name in the held lock table
    bool locks_refuse_reads;  // a lock keeps other processes from reading the record
    PrinterMethod printer;
    int16_t printer_limit;  // highest printer number the printer service accepts
};

// The traits of `type`; a type not in the table gets those of "any other".
const OsTypeTraits& os_type_traits(int16_t type);

}  // namespace kv
