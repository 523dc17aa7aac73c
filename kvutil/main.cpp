// kvutil, the administrators' tool: installs the system, sets up companies and their demo data,
// checks and repairs files, moves records in and out as CSV, sets authorization codes and turns
// any installation file back into its source form.
#include <cstdint>
#include <iostream>
#include <sstream>

#include "frame/upcall_registration.h"
#include "kvutil/command.h"
#include "kvutil/environment.h"

namespace kv::kvutil {

namespace {

// An option with an argument name takes a value; one with nullptr there, like --help, is a plain
// flag. parse_arguments and show_command_help both go by this.
const OptionSpec HOME_OPTION = {"--home", "DIR", "the installation that `install DIR` made"};
const OptionSpec HELP_OPTION = {"--help", nullptr, "what the command does and takes"};

// The order here is the order of the usage text, and find_command takes the first match.
std::vector<Command> command_table() {
    return {install_command(), company_add_command(), demo_command(),
            check_command(),   rebuild_index_command(), export_command(),
            import_command(),  auth_command(),          dump_command()};
}

// Looks at the global options first, so a command's own option of the same name would not be
// reached. `command` may be null. The result can point into the command's option list and is valid
// only as long as the command is.
const OptionSpec* find_option(const Command* command, const std::string& name) {
    for (const OptionSpec* global : {&HOME_OPTION, &HELP_OPTION})
        if (name == global->name) return global;
    if (command != nullptr)
        for (const OptionSpec& option : command->options)
            if (name == option.name) return &option;
    return nullptr;
}

// The words of the command line with the options and their values left out (as far as the
// global options tell which take a value).
std::vector<std::string> plain_words(const std::vector<std::string>& tokens) {
    // Needed because the command must be known before its own options can be parsed: "--home
    // /srv/kv demo 01" gives the words demo and 01.
    std::vector<std::string> words;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Only the separate form has a value to jump over; "--home=DIR" is a single token and is
        // dropped by the next test.
        if (tokens[i] == HOME_OPTION.name) ++i;
        else if (tokens[i].rfind("--", 0) != 0) words.push_back(tokens[i]);
    }
    return words;
}

// The command whose name the first words give, and how many words the name takes.
const Command* find_command(const std::vector<Command>& table,
                            const std::vector<std::string>& words, size_t* name_words) {
    // A name may have several words: "company add" against the words company, add, 01 matches with
    // a count of 2. After the first mismatch, or when the words run out, the && chain stops before
    // `words[count++]`, so the index stays in range.
    for (const Command& command : table) {
        std::istringstream name(command.name);
        std::string part;
        size_t count = 0;
        bool matches = true;
        while (name >> part) matches = matches && count < words.size() && words[count++] == part;
        if (matches) {
            *name_words = count;
            // Points into the caller's table, which has to outlive the result; run() keeps it
            // until the command is finished.
            return &command;
        }
    }
    return nullptr;
}

// Returns false so that parse_arguments can report and give up in one statement.
bool usage_error(const std::string& message) {
    failure(message);
    return false;
}

// Splits the tokens into the command's words and options; false after telling what is wrong.
bool parse_arguments(const Command* command, const std::vector<std::string>& tokens,
                     size_t name_words, Arguments* arguments) {
    // Counts plain words, not tokens, so options may stand before, between or after the words of
    // the name. With name_words 1, "--home /d demo 01" skips demo and keeps 01.
    size_t skipped = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // A single "-" does not start with "--" and so counts as a word, which import uses to read
        // standard input.
        if (token.rfind("--", 0) != 0) {
            if (skipped++ >= name_words) arguments->words.push_back(token);
            continue;
        }
        // Only the first "=" divides name and value: "--output=a=b" has the value "a=b".
        const size_t equals = token.find('=');
        const bool inline_value = equals != std::string::npos;
        const std::string name = token.substr(0, equals);
        const OptionSpec* option = find_option(command, name);
        if (option == nullptr) return usage_error("unknown option " + name);
        std::string value;
        if (option->argument == nullptr) {
            if (inline_value) return usage_error(name + " takes no value");
        } else if (inline_value) {
            value = token.substr(equals + 1);
        } else if (i + 1 < tokens.size()) {
            // Advancing `i` consumes the value, so that the loop does not take it for a word as
            // well.
            value = tokens[++i];
        } else {
            return usage_error(name + " needs " + option->argument);
        }
        arguments->options.emplace_back(name, value);
    }
    return true;
}

void show_usage(std::ostream& out, const std::vector<Command>& table) {
    out << "usage: kvutil [--home DIR] COMMAND ARGUMENTS...\n\n"
           "The installation is the one --home names, or the one VUSER, VFILES and VPROGS name.\n"
           "Commands on a company take its two-character code.\n\n";
    for (const Command& command : table)
        out << "  " << command.name << " " << command.synopsis << "\n      " << command.summary
            << "\n";
    out << "\n`kvutil COMMAND --help` tells more of a command. The exit status is 0 when the\n"
           "command did all it was asked, 1 when it failed, 2 for a wrong command line.\n";
}

void show_command_help(const Command& command) {
    std::cout << "usage: kvutil [--home DIR] " << command.name << " " << command.synopsis
              << "\n\n" << command.summary << "\n" << command.details << "\n";
    std::vector<const OptionSpec*> options;
    for (const OptionSpec& option : command.options) options.push_back(&option);
    // Listed only where it is accepted: run() refuses --home for the other commands.
    if (command.needs_installation) options.push_back(&HOME_OPTION);
    if (!options.empty()) std::cout << "\noptions:\n";
    for (const OptionSpec* option : options) {
        std::string head = std::string("  ") + option->name;
        if (option->argument != nullptr) head += std::string(" ") + option->argument;
        // Pads the head to 24 columns, or to two blanks past a longer one: a head of 16 characters
        // grows to 24, one of 30 to 32.
        head.resize(std::max<size_t>(head.size() + 2, 24), ' ');
        std::cout << head << option->help << "\n";
    }
}

// Finds the command, parses its arguments, then checks help, word count and installation in that
// order before running it. A wrong command line gives EXIT_USAGE.
int run(const std::vector<std::string>& tokens) {
    const std::vector<Command> table = command_table();
    const std::vector<std::string> words = plain_words(tokens);
    size_t name_words = 0;
    const Command* command = words.empty() ? nullptr : find_command(table, words, &name_words);
    if (command == nullptr) {
        // Help that was asked for goes to standard output with success; the same text after a
        // missing or unknown command goes to the error stream with EXIT_USAGE.
        const bool asked =
            tokens.size() == 1 && (tokens[0] == HELP_OPTION.name || tokens[0] == "help");
        if (!asked && !words.empty())
            std::cerr << "kvutil: unknown command \"" << words[0] << "\"\n\n";
        show_usage(asked ? std::cout : std::cerr, table);
        return asked ? EXIT_DONE : EXIT_USAGE;
    }
    Arguments arguments;
    if (!parse_arguments(command, tokens, name_words, &arguments)) return EXIT_USAGE;
    // Tested before the word count and the installation, so "demo --help" works without a company
    // code or any environment.
    if (arguments.has(HELP_OPTION.name)) {
        show_command_help(*command);
        return EXIT_DONE;
    }
    const size_t count = arguments.words.size();
    if (count < command->least_words || count > command->most_words) {
        failure(std::string("usage: kvutil ") + command->name + " " + command->synopsis);
        return EXIT_USAGE;
    }
    // Comes after the word count, so a badly formed command line is reported without touching the
    // environment.
    if (command->needs_installation) {
        std::string error;
        if (!use_installation(arguments.value(HOME_OPTION.name), &error)) return failure(error);
    } else if (arguments.has(HOME_OPTION.name)) {
        failure(std::string(command->name) + " takes no --home");
        return EXIT_USAGE;
    }
    return command->run(arguments);
}

}  // namespace

}  // namespace kv::kvutil

int main(int argc, char** argv) {
    // Done before run(), so the upcalls are registered whichever command is chosen.
    kv::register_upcalls();
    kv::kvutil::show_progress_on_terminal();
    return kv::kvutil::run(std::vector<std::string>(argv + 1, argv + argc));
}
