// Terminal records for fixtures, made from the installation's own ANSI profile
// (install/terminals/ansi.src), so that tests drive the console as an installed ANSI terminal
// does.
#pragma once

#include <cstdint>

#include "files/config_files.h"

namespace kv::test {

// The ANSI profile's record for one station: its name, the working date (also the date of the
// last refresh) and the display adapter byte.
TerminalRecord ansi_terminal_record(const char* station_name, const char* working_date,
                                    uint8_t adapter);

}  // namespace kv::test

// Tests in namespace kv call it by its plain name.
namespace kv {
using test::ansi_terminal_record;
}  // namespace kv
