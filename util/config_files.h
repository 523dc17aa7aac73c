// Writers of the configuration files that program initialisation reads: terminal records of
// UTCONFIG.DAT, the application table UTAPPLTB.DAT and company descriptor files, in the layouts
// given in frame/run_context.h (terminal record), frame/program_init.h and
// frame/company_files.h. Directories are prefixes ending with "/", as VUSER holds them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/company_files.h"
#include "frame/run_context.h"

namespace kv {

using TerminalRecord = std::array<uint8_t, TERMINAL_RECORD_SIZE>;

// Copies `text` into a field of `width` bytes, NUL-terminated within the field (cut to width - 1)
// and zero-padded.
void put_record_text(uint8_t* record, int offset, int width, const char* text);

// A terminal record driven by escape sequences for an ANSI terminal: the station name, the
// working date (also the date of the last refresh), the display adapter byte, "_" as entry fill
// character, plain line-drawing characters and ANSI cursor addressing.
TerminalRecord ansi_terminal_record(const char* station_name, const char* working_date,
                                    uint8_t adapter);

// Writes terminal t's record (record t + 1) of <directory>UTCONFIG.DAT, creating the file when
// it does not exist. 0 or a system status.
int16_t write_terminal_record(const std::string& directory, int terminal,
                              const TerminalRecord& record);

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
