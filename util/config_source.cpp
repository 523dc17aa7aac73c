/*
 * Gives fixed results whatever it is passed: the compile routines return false, the routines with
 * a status return -1, and those producing source text return an empty string. No file is opened
 * and no output parameter is written, so a caller's records, lists and strings keep the contents
 * they had before the call.
 */
#include "util/config_source.h"

namespace kv {

bool compile_config_source(const std::vector<SourceLine>&, ConfigRecords*, std::string*) {
    return false;  // PLACEHOLDER
}
// The result is a null pointer, so a caller has to test it before reading the profile.
const TerminalProfile* find_profile(const ConfigRecords&, std::string_view) {
    return nullptr;  // PLACEHOLDER
}
std::string profile_source(const TerminalProfile&) { return {}; }  // PLACEHOLDER
std::string terminal_source(int, int, const TerminalRecord&) { return {}; }  // PLACEHOLDER
std::string printer_source(int, const PrinterRecord&) { return {}; }  // PLACEHOLDER
// The -1 is the only sign of the outcome; the records behind the pointer are not cleared.
int16_t read_config_file(const std::string&, ConfigRecords*) { return -1; }  // PLACEHOLDER
int16_t decompile_config_file(const std::string&, std::string*) { return -1; }  // PLACEHOLDER
int16_t read_profile_library(const std::string&, std::vector<TerminalProfile>*) {
    return -1;  // PLACEHOLDER
}
int16_t decompile_profile_library(const std::string&, std::string*) { return -1; }  // PLACEHOLDER
bool compile_application_source(const std::vector<SourceLine>&, std::vector<ApplicationCompanies>*,
                                std::string*) {
    return false;  // PLACEHOLDER
}
std::string application_source(const std::vector<ApplicationCompanies>&) { return {}; }  // PLACEHOLDER
int16_t read_application_table(const std::string&, std::vector<ApplicationCompanies>*) {
    return -1;  // PLACEHOLDER
}
int16_t decompile_application_table(const std::string&, std::string*) { return -1; }  // PLACEHOLDER
bool compile_company_source(const std::vector<SourceLine>&, CompanyDescriptor*, std::string*) {
    return false;  // PLACEHOLDER
}
std::string company_source(const CompanyDescriptor&) { return {}; }  // PLACEHOLDER
int16_t read_company_descriptor(const std::string&, CompanyDescriptor*) { return -1; }  // PLACEHOLDER
int16_t decompile_company_descriptor(const std::string&, std::string*) { return -1; }  // PLACEHOLDER

}  // namespace kv
