// The frame of kvutil's commands: the table row each command file provides, the arguments a
// command is given, and the helpers the commands share for answering.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "sources/company_data.h"

namespace kv::kvutil {

// Exit statuses: 0 only when the command did all it was asked.
enum : int {
    EXIT_DONE = 0,
    EXIT_FAILED = 1,  // the command failed, or `check` found faults
    EXIT_USAGE = 2,   // the command line is wrong
};

struct Arguments {
    std::vector<std::string> words;                            // after the command's name
    std::vector<std::pair<std::string, std::string>> options;  // "--name" and its value

    bool has(const std::string& option) const;
    // The last value given for the option, or `fallback`.
    std::string value(const std::string& option, const std::string& fallback = "") const;
    std::vector<std::string> values(const std::string& option) const;
};

struct OptionSpec {
    const char* name;      // "--profile"
    const char* argument;  // "NAME", or nullptr for a flag
    const char* help;
};

struct Command {
    const char* name;      // "install", "company add"
    const char* synopsis;  // the words after the name: "DIR"
    const char* summary;   // one line for the command list
    const char* details;   // what --help adds: what it does, in a few lines
    size_t least_words;
    size_t most_words;     // SIZE_MAX: any number
    std::vector<OptionSpec> options;
    bool needs_installation;  // run only once the environment names an installation
    int (*run)(const Arguments&);
};

// The rows of the command table, one from each command file.
Command install_command();
Command company_add_command();
Command demo_command();
Command check_command();
Command rebuild_index_command();
Command export_command();
Command import_command();
Command auth_command();
Command dump_command();

// "kvutil: <message>" on the error stream; gives EXIT_FAILED.
int failure(const std::string& message);
// Each line on the output stream.
void print_lines(const std::vector<std::string>& lines);

// The option every command on a company takes: the application, "KVAR" unless given.
extern const OptionSpec APP_OPTION;
std::string application_of(const Arguments& arguments);
// Reads the company named by the first word; false after telling why.
bool open_company(const Arguments& arguments, Company* company);
// A file of the company named by number or by its dictionary name; none after telling why.
const DictionaryFile* named_file(const Company& company, const std::string& word);

// Shows how far the long commands have come while the error stream is a terminal.
void show_progress_on_terminal();

// Writes text to the file the --output option names, or to the output stream.
extern const OptionSpec OUTPUT_OPTION;
bool write_output(const Arguments& arguments, const std::string& text);
// The same for output written as it is made: `write` writes it, false after its own message
// when it fails; a file it was writing is removed then, so that no part passes for the whole.
bool stream_output(const Arguments& arguments, const std::function<bool(std::ostream&)>& write);

}  // namespace kv::kvutil
