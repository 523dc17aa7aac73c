#include "util/path_table_source.h"

namespace kv {

bool compile_path_table(const std::vector<SourceLine>&, const std::string&, std::vector<std::string>*,
                        std::string*) {
    return false;  // PLACEHOLDER
}

std::string path_table_source_text(const std::vector<std::string>&) {
    return {};  // PLACEHOLDER
}

int16_t read_path_table(const std::string&, std::vector<std::string>*) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
