/*
 * Reads the line that opens a program's forms, checking its shape, then the application, then that
 * the number is new, so the first failing check names the fault.
 */
#include "sources/form_source.h"

namespace kv {

bool parse_program_line(const SourceLine& line, const std::string& app, const char* what,
                        const std::function<bool(long)>& given, long* program,
                        std::string* error) {
    std::string line_app;
    if (!app_code_word(line, 1, &line_app, error) ||
        !source_number(line, 2, 0, 99, program, error) || !expect_end(line, 3, error)) {
        return false;
    }
    if (line_app != app) {
        return source_fault(line, "a program of " + line_app + " in the " + what + " of " + app,
                            error);
    }
    // `*program` is already set here, so use it only after a true result.
    if (given(*program)) {
        return source_fault(line, "program " + std::to_string(*program) + " is given twice",
                            error);
    }
    return true;
}

}  // namespace kv
