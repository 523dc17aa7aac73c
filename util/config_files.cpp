#include "util/config_files.h"

namespace kv {

void put_record_text(uint8_t*, int, int, const char*) {}  // PLACEHOLDER
TerminalRecord ansi_terminal_record(const char*, const char*, uint8_t) { return {}; }  // PLACEHOLDER
int16_t write_terminal_record(const std::string&, int, const TerminalRecord&) { return -1; }  // PLACEHOLDER
int16_t write_application_table(const std::string&, const std::vector<ApplicationCompanies>&) {
    return -1;  // PLACEHOLDER
}
int16_t write_company_descriptor(const std::string&, const CompanyDescriptor&) { return -1; }  // PLACEHOLDER

}  // namespace kv
