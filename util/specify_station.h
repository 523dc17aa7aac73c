// Utility Program 2, "Specify Station": names this terminal's station, gives it one of the
// terminal profiles the installation keeps (the profile library <VFILES>UTPROFIL.DAT) and writes
// the terminal's record of UTCONFIG.DAT, holding the file exclusively while it writes.
#pragma once

#include <cstdint>
#include <string>

#include "util/config_files.h"

namespace kv {

// The entry routine of program UTIL02.
int16_t specify_station();

// The station name as it is stored: `typed` without its leading and trailing blanks. False when
// nothing is left or it is "UNDEFINED" (in any case), the mark of a terminal not set up.
bool station_name_from(const char* typed, std::string* name);

// The record a station gets: the profile's record with the station name, keeping from `current`
// (the terminal's record as it stands, all zero when there is none) the working date, the date
// of the last refresh and the last company, each where `current` has one.
TerminalRecord station_record(const TerminalProfile& profile, const std::string& name,
                              const TerminalRecord& current);

// Called between attempts while another station holds UTCONFIG.DAT; false gives up.
using HeldFileWait = bool (*)();

// Writes `record` as terminal `terminal`'s record of <VUSER>UTCONFIG.DAT with the file held
// exclusively, creating the file when it does not exist. While another station holds the file,
// `wait` runs between attempts; when it gives up the result is RC_DENIED. 0 or a system status.
int16_t store_station_record(int terminal, const TerminalRecord& record, HeldFileWait wait);

}  // namespace kv
