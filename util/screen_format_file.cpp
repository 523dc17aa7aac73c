/*
 * Both readers and the writer return the nonzero status -1, and the readers leave the caller's
 * lists as they were.
 */
#include "util/screen_format_file.h"

namespace kv {

int16_t write_screen_format_file(const std::string&, const std::vector<ProgramForms>&) {
    return -1;  // PLACEHOLDER
}
int16_t read_screen_format_file(const std::string&, std::vector<ProgramForms>*) {
    return -1;  // PLACEHOLDER
}
int16_t read_form_records(const std::string&, std::vector<FormRecord>*) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
