// dump FILE: any installation file back in its source form.
#include "kvutil/command.h"
#include "tools/file_dump.h"

namespace kv::kvutil {

namespace {

// The whole source text is built in memory before write_output is called, so a file that cannot be
// dumped fails before output is started.
int dump(const Arguments& arguments) {
    std::string source, error;
    if (dump_file(arguments.words[0], &source, &error) != 0) return failure(error);
    return write_output(arguments, source) ? int{EXIT_DONE} : int{EXIT_FAILED};
}

}  // namespace

// Exactly one word is taken, the file. The command still needs an installation, so run() in
// main.cpp calls use_installation before dump().
Command dump_command() {
    return {"dump",
            "FILE [--output PATH]",
            "write an installation file in its source form",
            "Tells the kind of file by its name: messages, help, terminals and printers,\n"
            "profiles, application and path tables, screen and report formats, company\n"
            "descriptors, dictionaries (registries) and a company's data files (their records,\n"
            "in the form the demo data is written in). Compiling the source gives the same file\n"
            "again.",
            1,
            1,
            {OUTPUT_OPTION},
            true,
            dump};
}

}  // namespace kv::kvutil
