/*
 * Returns fixed results without reading its input: empty text from help_source_text and false
 * elsewhere, with output entries and strings left as passed.
 */
#include "util/help_source.h"

namespace kv {

bool parse_help(const std::vector<SourceLine>&, std::vector<HelpEntry>*, std::string*) {
    return false;  // PLACEHOLDER
}
std::string help_source_text(const std::vector<HelpEntry>&) {
    return "";  // PLACEHOLDER
}
bool compile_help(const std::string&, const std::string&, std::string*) {
    return false;  // PLACEHOLDER
}
bool decompile_help(const std::string&, std::string*, std::string*) {
    return false;  // PLACEHOLDER
}

}  // namespace kv
