// company add CODE [NAME]: a new company with its registry, empty files and descriptor.
#include <cstdlib>
#include <iostream>

#include "kvutil/command.h"
#include "sources/config_source.h"
#include "system/process.h"
#include "tools/company_setup.h"
#include "tools/installation.h"

namespace kv::kvutil {

namespace {

constexpr int FIRST_PROGRAM = 0;
// Both bounds go to plain_descriptor; a company made from a source takes its programs from there
// instead.
constexpr int LAST_PROGRAM = 16;  // the module menu, the maintenance programs and the reports

// A whole number within [low, high]; false when the text is none.
bool number_in(const std::string& text, long low, long high, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    // The value is stored even when the text is refused, so callers may use it only after true. An
    // empty text needs its own test because strtol would leave it looking like a complete 0.
    return !text.empty() && *end == '\0' && *value >= low && *value <= high;
}

// "--capacity FILE=N" options into the setup.
bool read_capacities(const Arguments& arguments, CompanySetup* setup) {
    // Stops at the first bad option, leaving earlier capacities in the setup; add gives up in that
    // case.
    for (const std::string& value : arguments.values("--capacity")) {
        const size_t equals = value.find('=');
        long file = 0, capacity = 0;
        // The missing equals sign must be tested first, as the substr calls rely on a real
        // position. "1=2000" gives file 1 a capacity of 2000, while "100=5" is refused because
        // file numbers end at 99.
        if (equals == std::string::npos || !number_in(value.substr(0, equals), 1, 99, &file) ||
            !number_in(value.substr(equals + 1), 1, INT32_MAX, &capacity)) {
            failure("--capacity takes FILE=N, such as 1=2000: \"" + value + "\"");
            return false;
        }
        // A file named twice keeps the later capacity.
        setup->capacities[static_cast<int>(file)] = static_cast<int32_t>(capacity);
    }
    return true;
}

// The descriptor from its source, whose company must be the one added, or from the name.
bool read_descriptor(const Arguments& arguments, CompanyDescriptor* descriptor) {
    const std::string code = arguments.words[0];
    const std::string source = arguments.value("--descriptor");
    // Without a source the descriptor is built from NAME, which is then required, although the
    // command table lets the word be left out.
    if (source.empty()) {
        if (arguments.words.size() < 2) {
            failure("company add needs the company's NAME, or --descriptor SOURCE");
            return false;
        }
        // The default is the path number of the program files, replaced only when --programs-path
        // is given. The option is read in this branch alone and has no effect beside --descriptor.
        long path = program_path_number();
        if (arguments.has("--programs-path") &&
            !number_in(arguments.value("--programs-path"), 1, 127, &path)) {
            failure("--programs-path takes a path number 1 to 127");
            return false;
        }
        *descriptor = plain_descriptor(application_of(arguments), code, arguments.words[1],
                                       FIRST_PROGRAM, LAST_PROGRAM, static_cast<int>(path));
        return true;
    }
    std::vector<SourceLine> lines;
    std::string error;
    // Compiling starts only after the source was read, so the error text belongs to whichever step
    // failed.
    if (!read_source(source, &lines, &error) ||
        !compile_company_source(lines, descriptor, &error)) {
        failure(error);
        return false;
    }
    // Both the company code and the application must match the command line; otherwise a source
    // written for one company would set up another than the one asked for.
    if (descriptor->company_code != code || descriptor->app_code != application_of(arguments)) {
        failure(source + " describes company " + descriptor->company_code + " of " +
                descriptor->app_code + ", not " + code + " of " + application_of(arguments));
        return false;
    }
    // Follows the compilation, which fills the descriptor, so that a NAME on the command line wins
    // over the one in the source.
    if (arguments.words.size() > 1) descriptor->name = arguments.words[1];
    return true;
}

// Checks the options and the descriptor first, then reads the installed dictionary, and only then
// calls add_company, so a wrong command line ends before any company is set up.
int add(const Arguments& arguments) {
    CompanySetup setup;
    setup.gl_company = arguments.value("--gl");
    // Capacities are read first, and a fault there skips the descriptor, so the user sees one
    // message at a time.
    if (!read_capacities(arguments, &setup) || !read_descriptor(arguments, &setup.descriptor))
        return EXIT_USAGE;
    const std::string app = application_of(arguments);
    const std::string dictionary_path = application_dictionary_path(env_dir("VFILES"), app);
    Dictionary dictionary;
    std::string error;
    if (read_dictionary_registry(dictionary_path, &dictionary, &error) != 0)
        return failure(dictionary_path + ": the dictionary of " + app + " is not installed " +
                       error);
    std::vector<std::string> report;
    const int16_t rc = add_company(dictionary, setup, &report, &error);
    // Printed before the status is looked at, so the lines gathered by a failed add_company are
    // shown too, ahead of the error.
    print_lines(report);
    if (rc != 0) return failure(error);
    std::cout << "Company " << setup.descriptor.company_code << " of " << app << " ("
              << setup.descriptor.name << ") is set up.\n";
    return EXIT_DONE;
}

}  // namespace

// One word is enough for the table because NAME may come from the source; read_descriptor enforces
// it when there is none.
Command company_add_command() {
    return {"company add",
            "CODE [NAME] [--descriptor SOURCE] [--capacity FILE=N]... [--gl CC]",
            "set up a new company of an application",
            "Writes the company's registry from the application's installed dictionary, creates\n"
            "its data and index files empty, writes its descriptor file (from NAME, opening the\n"
            "module's programs 0 to 16 and asking no authorization codes, or from a company\n"
            "source such as install/config/company01.src) and, when the application table does\n"
            "not name the application yet, gives it this company on every terminal. A file's\n"
            "capacity (records, or nodes of an index) can be given instead of the dictionary's.",
            1,
            2,
            {{"--descriptor", "SOURCE", "the descriptor from a company source; NAME then renames"},
             {"--capacity", "FILE=N", "records (or index nodes) of file FILE; repeatable"},
             {"--gl", "CC", "the general-ledger company the control record names"},
             {"--programs-path", "N", "path number of the program files (default: VPROGS's)"},
             APP_OPTION},
            true,
            add};
}

}  // namespace kv::kvutil
