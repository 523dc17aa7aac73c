#include "util/report_source.h"

namespace kv {

bool parse_reports(const std::vector<SourceLine>&, const std::string&, const FormDictionary&,
                   std::vector<ReportFormat>*, std::string*) {
    return false;  // PLACEHOLDER
}
std::string report_source_text(const std::string&, const std::vector<ReportFormat>&) {
    return "";  // PLACEHOLDER
}
bool compile_reports(const std::vector<std::string>&, const std::string&, const FormDictionary&,
                     const std::string&, std::string*) {
    return false;  // PLACEHOLDER
}
bool decompile_reports(const std::string&, const std::string&, std::string*, std::string*) {
    return false;  // PLACEHOLDER
}

}  // namespace kv
