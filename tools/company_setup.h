// Setting up a new company of an application: its registry (the application's dictionary with
// the capacities asked for), its data and index files, empty, its descriptor file (name, program
// list, authorization codes), its place in the application table when the application has none
// yet, and optionally the general-ledger company of its control record. The directories come
// from the environment (VUSER) and the path table, as the programs find them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/config_files.h"
#include "sources/dictionary_source.h"

namespace kv {

struct CompanySetup {
    CompanyDescriptor descriptor;       // application, company code (2 characters, not "00"), ...
    std::map<int, int32_t> capacities;  // by file number: records or nodes instead of the
                                        // dictionary's
    std::string gl_company;             // the control record's general-ledger company, or ""
};

// A descriptor for a company known only by its name: the name also heads the screens, programs
// `first` to `last` are open to it, their program files found through path number `path`, and no
// authorization code is asked.
CompanyDescriptor plain_descriptor(const std::string& app_code, const std::string& company_code,
                                   const std::string& name, int first, int last, int path);

// The path number whose directory is the VPROGS directory; without one, a number beyond the
// path table, for which the programs find their program files in VPROGS.
int program_path_number();

// Creates the company. Refuses (with `error`) a bad code, a company that exists, capacities of
// files the dictionary lacks, below 1 or too large for a file's 32-bit offsets, and a control
// record without a general-ledger field. One line per file made goes to `report`. 0, or a
// result code with `error` set; a failed add removes again every file it made.
int16_t add_company(const Dictionary& application, const CompanySetup& setup,
                    std::vector<std::string>* report, std::string* error);

}  // namespace kv
