#include "util/message_source.h"

namespace kv {

bool parse_messages(const std::vector<SourceLine>&, std::vector<MessageEntry>*, std::string*) {
    return false;  // PLACEHOLDER
}
std::string message_source_text(const std::vector<MessageEntry>&) {
    return "";  // PLACEHOLDER
}
bool compile_messages(const std::string&, const std::string&, std::string*) {
    return false;  // PLACEHOLDER
}
bool decompile_messages(const std::string&, std::string*, std::string*) {
    return false;  // PLACEHOLDER
}

}  // namespace kv
