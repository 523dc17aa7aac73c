#include "util/screen_source.h"

namespace kv {

bool parse_field(const SourceLine&, size_t, FieldUse, const FormDictionary&, FormRecord*,
                 std::string*) {
    return false;  // PLACEHOLDER
}
std::string field_source(const FormRecord&, FieldUse) {
    return "";  // PLACEHOLDER
}
bool parse_screens(const std::vector<SourceLine>&, const std::string&, const FormDictionary&,
                   std::vector<ProgramForms>*, std::string*) {
    return false;  // PLACEHOLDER
}
std::string screen_source_text(const std::string&, const std::vector<ProgramForms>&) {
    return "";  // PLACEHOLDER
}
bool compile_screens(const std::vector<std::string>&, const std::string&, const FormDictionary&,
                     const std::string&, std::string*) {
    return false;  // PLACEHOLDER
}
bool decompile_screens(const std::string&, const std::string&, std::string*, std::string*) {
    return false;  // PLACEHOLDER
}

}  // namespace kv
