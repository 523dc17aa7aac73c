// The module menu KVAR00: the module's menu screen, from which the user starts any program of the
// module by its number, changes the working date, chooses another company, reads a program's help
// text, or goes back to the product menu.
#pragma once

#include <cstdint>

namespace kv {

// The entry routine of program KVAR00; ends through run_program.
int16_t KVAR00();

// Asks for a program number and shows that program's help text; 0, 45 when cancelled, or a
// system status.
int16_t program_help();
// Asks for a new working date and rewrites this terminal's record of UTCONFIG.DAT; 0, 62 when the
// screen is not set up, or a system status.
int16_t change_working_date();
// Asks for another company of the application and makes it this terminal's company; 0, 45 when
// cancelled, or a system status.
int16_t change_company();

}  // namespace kv
