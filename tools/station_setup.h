// Utility Program 2, "Specify Station": names this terminal's station, gives it one of the
// terminal profiles the installation keeps (the profile library <VFILES>UTPROFIL.DAT) and writes
// the terminal's record of UTCONFIG.DAT, holding the file exclusively while it writes, so that
// other consoles starting meanwhile wait for it.
//
// Started from the utility menu it goes back there; started for a terminal that is not set up
// (the request every program makes then) it goes on to the product menu. Left without writing
// on a terminal that is still not set up, it ends the session: no program could run there.
#pragma once

#include <cstdint>
#include <string>

#include "files/config_files.h"

namespace kv {

// The entry routine of program UTIL02.
int16_t specify_station();

// The station name as it is stored: `typed` without its leading and trailing blanks. False when
// nothing is left or it is "UNDEFINED" (in any case), the mark of a terminal not set up.
bool station_name_from(const char* typed, std::string* name);

// The station name a terminal record holds (its first TR_FIELD_WIDTH bytes); false when it
// names none.
bool record_station_name(const uint8_t* record, std::string* name);

// The record a station gets: the profile's record with the station name, keeping from `current`
// (the terminal's record as it stands, all zero when there is none) the working date, the date
// of the last refresh and the last company, each where `current` has one.
TerminalRecord station_record(const TerminalProfile& profile, const std::string& name,
                              const TerminalRecord& current);

// Called before each new attempt (1, 2, ...) while another station holds UTCONFIG.DAT; false
// gives up.
using HeldFileWait = bool (*)(int attempt);

// Writes the station record of `profile` and `name` as terminal `terminal`'s record of
// <VUSER>UTCONFIG.DAT, reading the record it replaces and writing it while holding the file
// exclusively; creates the file when there is none. While another station holds the file, `wait`
// runs between attempts; when it gives up the result is RC_DENIED. 0, with the record written in
// `written`, or a system status.
int16_t store_station_record(int terminal, const TerminalProfile& profile, const std::string& name,
                             HeldFileWait wait, TerminalRecord* written);

}  // namespace kv
