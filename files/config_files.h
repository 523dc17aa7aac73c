// Writers of the configuration files that program initialisation reads: terminal records of
// UTCONFIG.DAT, the application table UTAPPLTB.DAT and company descriptor files, in the layouts
// given in base/run_context.h (terminal record), frame/program_init.h and
// frame/company_files.h, and the profile library of Specify Station. Directories are prefixes
// ending with "/", as VUSER holds them.
//
// Printer records of UTCONFIG.DAT: printer p (0..98; 99 is printer 0) is record p + 33, 810 bytes:
//   0            25  what the printer is, for people (not read by the programs)
//   25 + 15m     15  sequence that starts print mode m (0..9), NUL-terminated
//   175 + 15m    15  sequence that ends print mode m
//
// Profile library UTPROFIL.DAT (VFILES directory), records of 864 bytes:
//   record 0     the 16-byte file header (count + 1, count, count, count)
//   record i     offset 0, profile name (12 characters and NUL); 13, title (40 and NUL);
//                54, the profile's 810-byte terminal record
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "frame/company_files.h"

namespace kv {

using TerminalRecord = std::array<uint8_t, TERMINAL_RECORD_SIZE>;
using PrinterRecord = TerminalRecord;  // printer records have the terminal records' size

constexpr int32_t PRINTER_RECORD_BASE = 33;
constexpr int HIGHEST_PRINTER = 98;
constexpr int STANDARD_PRINTER = 99;  // uses printer 0's record
constexpr int PRINT_MODES = 10;
constexpr int PRINT_MODE_WIDTH = 15;
constexpr int PRINT_MODE_START = 25;
constexpr int PRINT_MODE_END = 175;
constexpr int PRINTER_NAME_WIDTH = 25;

// The UTCONFIG.DAT record number of a printer.
constexpr int32_t printer_config_record(int printer) {
    return PRINTER_RECORD_BASE + (printer == STANDARD_PRINTER ? 0 : printer);
}

constexpr const char* PROFILE_LIBRARY_NAME = "UTPROFIL.DAT";
constexpr int PROFILE_NAME_OFFSET = 0;
constexpr int PROFILE_NAME_WIDTH = 13;
constexpr int PROFILE_TITLE_OFFSET = 13;
constexpr int PROFILE_TITLE_WIDTH = 41;
constexpr int PROFILE_RECORD_OFFSET = 54;
constexpr int PROFILE_RECORD_BYTES = PROFILE_RECORD_OFFSET + TERMINAL_RECORD_SIZE;
constexpr int MAX_PROFILES = 100;

constexpr int TERMINAL_DATE_WIDTH = 9;  // the working and refresh dates, "MM/DD/YY" and NUL
constexpr int DESCRIPTOR_NAME_WIDTH = DESCRIPTOR_HEADER_TEXT_OFFSET - DESCRIPTOR_NAME_OFFSET;
constexpr int DESCRIPTOR_HEADER_TEXT_WIDTH =
    DESCRIPTOR_RECORD_BYTES - DESCRIPTOR_HEADER_TEXT_OFFSET;

// Copies `text` into a field of `width` bytes, NUL-terminated within the field (cut to width - 1)
// and zero-padded.
void put_record_text(uint8_t* record, int offset, int width, const char* text);

// Writes terminal t's record (record t + 1) of <directory>UTCONFIG.DAT, creating the file when
// it does not exist. 0 or a system status.
int16_t write_terminal_record(const std::string& directory, int terminal,
                              const TerminalRecord& record);

// Writes <directory>UTCONFIG.DAT anew: record 0 zero, the terminals' records by terminal number
// (0..31) and the printers' by printer number (0..98); the records in between are zero.
int16_t write_config_file(const std::string& directory,
                          const std::map<int, TerminalRecord>& terminals,
                          const std::map<int, PrinterRecord>& printers);

// A terminal profile: a terminal record ready to be given to stations.
struct TerminalProfile {
    std::string name;   // the word it is chosen by; at most 12 characters
    std::string title;  // what Specify Station shows of it; at most 40 characters
    TerminalRecord record{};
};

// Writes <directory>UTPROFIL.DAT anew with the profiles in the given order (at most
// MAX_PROFILES).
int16_t write_profile_library(const std::string& directory,
                              const std::vector<TerminalProfile>& profiles);

struct ApplicationCompanies {
    std::string app_code;  // 4 characters
    std::array<std::string, APPLICATION_TERMINALS> companies;  // 2 characters each; "" = "00"
};

// Writes <directory>UTAPPLTB.DAT anew with one record per application, in the given order.
int16_t write_application_table(const std::string& directory,
                                const std::vector<ApplicationCompanies>& applications);

struct CompanyDescriptor {
    std::string app_code;      // 4 characters
    std::string company_code;  // 2 characters
    std::string name;
    std::string header_text;
    std::array<int8_t, PROGRAM_LIST_ENTRIES> program_paths{};       // 0 = not available
    std::array<uint16_t, AUTHORIZATION_ENTRIES> authorization_codes{};  // 0 = no code
};

// Writes the descriptor file "<directory>%4s%2sDS.DAT" anew: records 0, 1 and 2.
int16_t write_company_descriptor(const std::string& directory, const CompanyDescriptor& company);

}  // namespace kv
