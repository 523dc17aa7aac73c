// auth CODE [SUBJECT=VALUE...]: the authorization codes of a company.
#include <cstdlib>
#include <iostream>

#include "files/result_text.h"
#include "frame/company_files.h"
#include "kvutil/command.h"
#include "sources/config_source.h"
#include "system/process.h"

namespace kv::kvutil {

namespace {

// Pairs the word typed for an operation with its index in the descriptor's authorization codes.
// subject_number searches the pairs by name and subject_name by number, so a new operation needs
// only a row here.
struct Operation {
    const char* name;
    int number;
};
constexpr Operation OPERATIONS[] = {{"clear", AUTH_CLEAR},
                                    {"purge", AUTH_PURGE},
                                    {"delete", AUTH_DELETE},
                                    {"reprint", AUTH_REPRINT},
                                    {"system-manager", AUTH_SYSTEM_MANAGER}};
// The codes are stored as uint16_t, so this bound is what lets assign cast without losing digits.
constexpr long HIGHEST_CODE = 65535;

// A program number 0 to 99, an operation number 100 to 104 or an operation's name; -1 for none.
int subject_number(const std::string& word) {
    for (const Operation& operation : OPERATIONS)
        if (word == operation.name) return operation.number;
    char* end = nullptr;
    const long number = std::strtol(word.c_str(), &end, 10);
    // The test for an empty word is needed because strtol would stop at its terminator and give 0,
    // which is program 0. "12x" fails because the conversion stops at the x.
    const bool valid =
        !word.empty() && *end == '\0' && number >= 0 && number <= HIGHEST_AUTHORIZATION;
    return valid ? static_cast<int>(number) : -1;
}

std::string subject_name(int number) {
    for (const Operation& operation : OPERATIONS)
        if (number == operation.number) return operation.name;
    return "program " + std::to_string(number);
}

// "SUBJECT=VALUE" into the descriptor's codes; false after telling what is wrong.
bool assign(const std::string& word, CompanyDescriptor* descriptor) {
    const size_t equals = word.find('=');
    const int subject = subject_number(word.substr(0, equals));
    char* end = nullptr;
    // Without an equals sign the value becomes empty, and the check below refuses the word.
    // "clear=1234" splits into the subject "clear" and the value "1234".
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    const long code = std::strtol(value.c_str(), &end, 10);
    // A subject of -1 must be turned away here, since the subject is used as an array index below.
    if (subject < 0 || value.empty() || *end != '\0' || code < 0 || code > HIGHEST_CODE) {
        failure("\"" + word + "\": give SUBJECT=CODE, SUBJECT a program 0 to 99 or an operation "
                "(clear, purge, delete, reprint, system-manager), CODE 0 to 65535 (0: none)");
        return false;
    }
    // Only the descriptor in memory changes; auth writes the file later.
    descriptor->authorization_codes[subject] = static_cast<uint16_t>(code);
    return true;
}

// Reads the descriptor, applies the assignments in the order given, writes it back and lists the
// codes from memory.
int auth(const Arguments& arguments) {
    const std::string app = application_of(arguments);
    char path[DIR_PATH_BYTES];
    descriptor_file_name(path, sizeof path, env_dir("VUSER"), app.c_str(),
                         arguments.words[0].c_str());
    CompanyDescriptor descriptor;
    int16_t rc = read_company_descriptor(path, &descriptor);
    if (rc != 0) return failure(std::string(path) + ": " + result_text(rc));
    // One bad word ends the command before the write, so the good assignments ahead of it are not
    // stored either. When a subject is given twice, the later code stands.
    for (size_t i = 1; i < arguments.words.size(); ++i)
        if (!assign(arguments.words[i], &descriptor)) return EXIT_USAGE;
    // With the company code alone the command only lists, and the file is not written.
    if (arguments.words.size() > 1 &&
        (rc = write_company_descriptor(env_dir("VUSER"), descriptor)) != 0)
        return failure(std::string(path) + ": cannot be written: " + result_text(rc));
    bool any = false;
    // The upper bound is included, as the highest operation has a slot of its own. Slots holding 0
    // ask for no code and are left out.
    for (int subject = 0; subject <= HIGHEST_AUTHORIZATION; ++subject)
        if (descriptor.authorization_codes[subject] != 0) {
            std::cout << subject_name(subject) << " " << descriptor.authorization_codes[subject]
                      << "\n";
            any = true;
        }
    if (!any) std::cout << "Company " << arguments.words[0] << " asks for no authorization code.\n";
    return EXIT_DONE;
}

}  // namespace

Command auth_command() {
    return {"auth",
            "CODE [SUBJECT=CODE...]",
            "set or list a company's authorization codes",
            "Each SUBJECT=CODE sets the number a user must type before a program (SUBJECT 0 to\n"
            "99) or an operation (clear, purge, delete, reprint, system-manager, or 100 to 104);\n"
            "CODE 0 asks for none. The codes in force are listed afterwards.",
            1,
            SIZE_MAX,
            {APP_OPTION},
            true,
            auth};
}

}  // namespace kv::kvutil
