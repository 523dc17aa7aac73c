// Making an installation from the sources under install/: the directories, the path table, every
// compiled file and the executables, laid out in one directory:
//
//   <home>user/       VUSER: UTCONFIG.DAT (terminals 0 to 31 and the printers), UTAPPLTB.DAT,
//                     UTPATHTB.DAT, and later the companies' registries and descriptors
//   <home>files/      VFILES: UTMESSAG.DAT, the help files, the screen and report format files,
//                     the terminal profile library UTPROFIL.DAT and each application's
//                     dictionary "<app>FR.DAT", from which companies are made
//   <home>programs/   VPROGS: the executables
//   <home>data/       the data directory of path 1 (the path table may name others)
//
// What each source directory gives:
//   paths.src              the path table (relative directories lie in <home>)
//   messages/X.src         files/X.DAT           help/X.src        files/X.DAT
//   dictionary/*.src       files/<app>FR.DAT     screens/*.src     files/<app>SCFM.DAT
//   reports/*.src          files/<app>00PL.DAT   (screens and reports by the first four
//                                                 characters of their source's name)
//   terminals/*.src        the profiles, UTCONFIG.DAT's terminals and printers
//   config/applications.src                      UTAPPLTB.DAT
// Company descriptor sources (config/company*.src) are used by `company add`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct InstallLayout {
    std::string home, user, files, programs, data;  // each ends with "/"
};

// The layout of an installation in `home` (a "/" is added when it lacks one).
InstallLayout install_layout(const std::string& home);

struct InstallOptions {
    std::string sources;   // the install/ directory of the sources, ending with "/"
    std::string binaries;  // where the built executables are; empty: none are placed
    std::string profile;   // the terminal profile of terminals 0 to 31; empty: "ansi"
    bool replace = false;  // replace the configuration of an existing installation
};

// Makes the installation. The environment must name its directories (VUSER, VFILES, VPROGS of
// the layout) before the first file is written, as the run-time library finds files through
// them. Terminals the sources do not define are set up from the profile with the station names
// "Station 00" to "Station 31". One line per file made goes to `report`. 0, or a result code
// with `error` naming the source or file at fault; companies are never touched.
int16_t make_installation(const InstallLayout& layout, const InstallOptions& options,
                          std::vector<std::string>* report, std::string* error);

// The dictionaries installed in the layout's files directory, by application ("KVAR").
std::string application_dictionary_path(const std::string& files_directory,
                                        const std::string& app_code);

}  // namespace kv
