/*
 * The calls ignore their arguments and return -1; the one that reads leaves the caller's list of
 * formats unchanged.
 */
#include "util/report_format_file.h"

namespace kv {

int variable_slots_of(const ReportFormat&) {
    return -1;  // PLACEHOLDER
}
int16_t write_report_format_file(const std::string&, const std::vector<ReportFormat>&) {
    return -1;  // PLACEHOLDER
}
int16_t read_report_format_file(const std::string&, std::vector<ReportFormat>*) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
