/*
 * Returns fixed results without reading any argument or touching a file: -1 from the int16_t
 * functions, false for a name, a value-initialized record.
 */
#include "util/specify_station.h"

namespace kv {

int16_t specify_station() { return -1; }  // PLACEHOLDER

bool station_name_from(const char*, std::string*) { return false; }  // PLACEHOLDER

TerminalRecord station_record(const TerminalProfile&, const std::string&,
                              const TerminalRecord&) {
    return {};  // PLACEHOLDER
}

int16_t store_station_record(int, const TerminalRecord&, HeldFileWait) { return -1; }  // PLACEHOLDER

}  // namespace kv
