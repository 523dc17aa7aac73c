/*
 * Ignores its arguments and returns -1, touching no file and no entry list.
 */
#include "util/help_file.h"

namespace kv {

int16_t write_help_file(const std::string&, const std::vector<HelpEntry>&) {
    return -1;  // PLACEHOLDER
}
int16_t read_help_file(const std::string&, std::vector<HelpEntry>*) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
