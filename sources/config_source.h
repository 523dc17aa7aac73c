// The text sources of the configuration files and their decompilers: terminal profiles and
// printer records (which make up UTCONFIG.DAT and the profile library that Specify Station
// offers), the application table UTAPPLTB.DAT and the company descriptor files. Sources use the
// line form of sources/source_text.h; the binary files are written by files/config_files.h.
//
// Terminal and printer sources (install/terminals/) hold blocks, each a header line followed by
// its lines:
//   profile NAME "title"              a terminal profile, chosen by its NAME
//   terminal FIRST [LAST] [profile NAME]
//                                     terminal records FIRST..LAST (0..31) of UTCONFIG.DAT: copies
//                                     of the named profile (defined before) changed by the lines
//                                     that follow, or built from those lines alone
//   printer NUMBER...                 printer records (printer 0..98; 99 is printer 0)
// Lines of a terminal record (profile or terminal block), each at most once:
//   station-name TEXT                 default "UNDEFINED": the station is named by Specify Station
//   clear-screen TEXT   aux-on TEXT   aux-off TEXT   report-start TEXT
//   attribute normal|prompt|error|header|entry|window|calculator TEXT
//                                     the sequence that switches the attribute on, or with a
//                                     display adapter its first byte is the PC attribute byte
//   key up|down|left|right|f1..f9|delete|backspace|escape SEQUENCE...
//                                     the sequences the key sends, as different terminals send
//                                     them: stored one after another with a NUL between each
//                                     two, at most 25 bytes in all
//   fill|vertical|horizontal|top-left|top-right|bottom-right|bottom-left CHARACTER
//   cursor-prefix TEXT   cursor-separator TEXT   cursor-suffix TEXT
//   row-bias N   column-bias N   (0..255)   cursor-order row|column   cursor-form 1|2|3
//   working-date MM/DD/YY   refresh-date MM/DD/YY   (default 00/00/00: set at the first start)
//   last-company CC   (default 00)   adapter 0|1|2|3
// Other texts are at most 24 bytes (25-byte fields, NUL-terminated); no text or sequence holds a
// NUL; cursor-order is stored as "Y" (row) or "N". A record not copied from a profile needs the
// fill and frame characters and its adapter; without a display adapter (0) also the clear, the
// cursor prefix, order and form, with one (1..3) all seven attribute entries.
// Lines of a printer block:
//   name TEXT                         what the printer is, for people (record offset 0)
//   mode M START END                  print mode M (0..9): the sequences that start and end it,
//                                     at most 14 bytes each
//
// Application table source (install/config/applications.src):
//   application CODE COMPANY          an application (4 characters) with COMPANY on every terminal
//   terminal T COMPANY                the company of terminal T (0..31) for that application
//
// Company descriptor source (install/config/company01.src):
//   company APP CODE "name"           the descriptor's application and company; first line
//   header "text"                     the text at the left of the screen header
//   program N PATH                    program N (0..99) available, its program files found
//   programs FIRST LAST PATH          through path number PATH (1..127)
//   authorization N CODE              the code (1..65535) asked before program N (0..99) or
//                                     before an operation: N = 100..104 or its name
//                                     (Clear, Purge, Delete, Reprint, "System Manager")
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/config_files.h"
#include "sources/source_text.h"

namespace kv {

// What terminal and printer sources define, gathered over several sources.
struct ConfigRecords {
    std::vector<TerminalProfile> profiles;
    std::map<int, TerminalRecord> terminals;  // by terminal number 0..31
    std::map<int, PrinterRecord> printers;    // by printer number 0..98
};

// Adds the blocks of one terminal or printer source to `records`; false with `error` naming the
// file and line of the first fault (the blocks before it are kept).
bool compile_config_source(const std::vector<SourceLine>& lines, ConfigRecords* records,
                           std::string* error);
// The profile of that name, or nullptr.
const TerminalProfile* find_profile(const ConfigRecords& records, std::string_view name);

// The source form of a profile: the lines its record needs and those that differ from a fresh
// record, in record order.
std::string profile_source(const TerminalProfile& profile);

// Readers and decompilers take the directory of the files with a fixed name, as the writers
// of files/config_files.h do, and the path of a company descriptor file. A reader fills its
// result only when it succeeds.

// Adds the terminals and printers of <directory>UTCONFIG.DAT (the records that are not all
// zero) to `records` (write_config_file writes them). 0 or a system status.
int16_t read_config_file(const std::string& directory, ConfigRecords* records);
int16_t decompile_config_file(const std::string& directory, std::string* source);

// The profile library <VFILES>UTPROFIL.DAT (layout in files/config_files.h): the installed
// profiles, in their order. 0 or a system status; a damaged library gives RC_UNKNOWN.
int16_t read_profile_library(const std::string& directory, std::vector<TerminalProfile>* profiles);
int16_t decompile_profile_library(const std::string& directory, std::string* source);

// The application table.
bool compile_application_source(const std::vector<SourceLine>& lines,
                                std::vector<ApplicationCompanies>* applications,
                                std::string* error);
std::string application_source(const std::vector<ApplicationCompanies>& applications);
// Reads <directory>UTAPPLTB.DAT; 0 or a system status (RC_UNKNOWN for a damaged header).
int16_t read_application_table(const std::string& directory,
                               std::vector<ApplicationCompanies>* applications);
int16_t decompile_application_table(const std::string& directory, std::string* source);

// Company descriptor files.
bool compile_company_source(const std::vector<SourceLine>& lines, CompanyDescriptor* company,
                            std::string* error);
std::string company_source(const CompanyDescriptor& company);
// Reads the descriptor file at `path` (records 0, 1 and 2); the application is not stored in
// the file and is taken from the file name "<app><company>DS.DAT". 0 or a system status.
int16_t read_company_descriptor(const std::string& path, CompanyDescriptor* company);
int16_t decompile_company_descriptor(const std::string& path, std::string* source);

}  // namespace kv
