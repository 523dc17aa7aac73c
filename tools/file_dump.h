// The way back from any file of an installation to its source form, the kind of file told by its
// name (the last component, in any case):
//
//   UTMESSAG.DAT   messages            <app>HELP.DAT, UTILHELP.DAT   help texts
//   UTCONFIG.DAT   terminals, printers UTPROFIL.DAT   terminal profiles
//   UTAPPLTB.DAT   application table   UTPATHTB.DAT   path table
//   <app>SCFM.DAT  screen formats      <app><cc>PL.DAT report formats
//   <app><cc>DS.DAT company descriptor <app><cc>FR.DAT, <app>FR.DAT  dictionary (registry)
//   <app><cc><nn>.DAT a data file of company cc: its records (sources/data_source.h), the company's
//                  registry read from the VUSER directory; an index file has no source of its
//                  own (rebuild-index makes it from its data file)
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// 0 with the source text, or a result code with `error` set.
int16_t dump_file(const std::string& path, std::string* source, std::string* error);

}  // namespace kv
