/*
 * Holds what the kvutil commands share: looking up options, opening a company, finding one of its
 * files and sending output to a stream or a file. open_company and named_file report their own
 * errors through failure, so a caller only has to pass on the exit status. write_output is a thin
 * layer over stream_output, which alone decides where output goes.
 */
#include "kvutil/command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace kv::kvutil {

const OptionSpec APP_OPTION = {"--app", "APP", "the application (default KVAR)"};
const OptionSpec OUTPUT_OPTION = {"--output", "PATH", "write to PATH instead of the output"};

bool Arguments::has(const std::string& option) const {
    for (const auto& [name, value] : options)
        if (name == option) return true;
    return false;
}

std::string Arguments::value(const std::string& option, const std::string& fallback) const {
    std::string found = fallback;
    // The loop runs to the end on purpose, so that a repeated option yields its last value.
    for (const auto& [name, value] : options)
        if (name == option) found = value;
    return found;
}

std::vector<std::string> Arguments::values(const std::string& option) const {
    std::vector<std::string> found;
    for (const auto& [name, value] : options)
        if (name == option) found.push_back(value);
    return found;
}

int failure(const std::string& message) {
    std::cerr << "kvutil: " << message << "\n";
    return EXIT_FAILED;
}

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::cout << line << "\n";
}

std::string application_of(const Arguments& arguments) {
    return arguments.value(APP_OPTION.name, "KVAR");
}

bool open_company(const Arguments& arguments, Company* company) {
    std::string error;
    if (load_company(application_of(arguments), arguments.words.at(0), company, &error) == 0)
        return true;
    failure(error);
    return false;
}

// The number is compared as text, so "1" finds file 1 by number but "01" does not. The pointer
// leads into the company's dictionary and must not outlive it.
const DictionaryFile* named_file(const Company& company, const std::string& word) {
    for (const DictionaryFile& file : company.dictionary.files)
        if (std::to_string(file.number) == word || file.name == word) return &file;
    failure(company.app_code + " has no file \"" + word + "\"");
    return nullptr;
}

bool write_output(const Arguments& arguments, const std::string& text) {
    return stream_output(arguments, [&text](std::ostream& out) {
        out << text;
        return true;
    });
}

bool stream_output(const Arguments& arguments, const std::function<bool(std::ostream&)>& write) {
    const std::string path = arguments.value(OUTPUT_OPTION.name);
    // Flushing makes a write error that was still held in the buffer show in the result.
    if (path.empty()) return write(std::cout) && std::cout.flush();
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        failure(path + ": cannot be written");
        return false;
    }
    if (!write(file)) {
        // Closed before the removal, since some systems refuse to delete an open file.
        file.close();
        std::error_code ignored;
        // Only a regular file is removed; a device or pipe named as the output stays.
        if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
        return false;
    }
    // Closing writes out what is still buffered, so a full disk may show only in the test after
    // it.
    file.close();
    if (!file) failure(path + ": cannot be written");
    return static_cast<bool>(file);
}

}  // namespace kv::kvutil
