/*
 * Holds one row of behaviour for each known operating environment and finds it by a linear search
 * on the type number. Rows are filled by position, so their values must follow the member order of
 * OsTypeTraits.
 */
#include "base/os_types.h"

namespace kv {

namespace {

using enum TerminalSource;
using enum PrinterMethod;

constexpr OsTypeTraits OS_TYPES[] = {
    {OS_SINGLE_USER, none, false, true, port, 5},
    {OS_NETWORK_SHELL, station, true, true, network_capture, 3},
    {OS_MULTIUSER, console, true, false, select, 7},
    {OS_NAMED_LOCKS, none, true, false, held_device, 5},
    {OS_MACHINE_NAME, console, true, true, port, 5},
    {OS_PRINTER_PORTS, none, false, true, port, 5},
    {OS_CONCURRENT, console, true, true, attach, 5},
};

// Its type is 0, so the result doesn't echo the number asked for.
constexpr OsTypeTraits ANY_OTHER = {0, none, false, true, held_device, 5};

}  // namespace

const OsTypeTraits& os_type_traits(int16_t type) {
    for (const OsTypeTraits& traits : OS_TYPES)
        if (traits.type == type) return traits;
    return ANY_OTHER;
}

}  // namespace kv
