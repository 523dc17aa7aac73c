// Reads every `#include "folder/file.h"` of the source folders and names, as file:line, each one
// that reaches a folder its own folder may not use: the layers may only include downwards.
//
// Usage: include_check SOURCE_DIR RULE...   where a RULE is "folder:used,used,..." and lists every
// folder the folder may include, the ones below the folders it names included. A folder without
// a rule is not checked; an include of a folder without a rule (tests/, system headers) is free.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Rules = std::map<std::string, std::set<std::string>>;

Rules parse_rules(int argc, char** argv) {
    Rules rules;
    for (int i = 2; i < argc; ++i) {
        const std::string rule = argv[i];
        const size_t colon = rule.find(':');
        std::set<std::string>& used = rules[rule.substr(0, colon)];
        if (colon == std::string::npos) continue;
        std::istringstream list(rule.substr(colon + 1));
        for (std::string folder; std::getline(list, folder, ',');)
            if (!folder.empty()) used.insert(folder);
    }
    return rules;
}

// The folder named by an include line's path, or "" when the line includes no "folder/..." file.
std::string included_folder(const std::string& line) {
    const size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line.compare(hash, 1, "#") != 0) return "";
    const size_t word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) return "";
    const size_t open = line.find('"', word + 7);
    if (open == std::string::npos) return "";
    const size_t slash = line.find('/', open + 1);
    const size_t close = line.find('"', open + 1);
    if (slash == std::string::npos || close == std::string::npos || slash > close) return "";
    return line.substr(open + 1, slash - open - 1);
}

bool is_source(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".h";
}

// Reports the file's forbidden includes; the number of them.
int check_file(const fs::path& file, const std::string& shown, const std::string& folder,
               const Rules& rules) {
    const std::set<std::string>& allowed = rules.at(folder);
    std::ifstream in(file);
    int faults = 0;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string target = included_folder(line);
        if (target.empty() || target == folder || !rules.contains(target) ||
            allowed.contains(target))
            continue;
        std::cout << shown << ":" << number << ": " << folder << "/ may not include " << target
                  << "/ (" << line.substr(line.find('"')) << ")\n";
        ++faults;
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: include_check SOURCE_DIR folder:used,used... ...\n";
        return 2;
    }
    const fs::path root = argv[1];
    const Rules rules = parse_rules(argc, argv);
    int faults = 0;
    int files = 0;
    for (const auto& [folder, allowed] : rules) {
        if (!fs::is_directory(root / folder)) {
            std::cout << folder << "/: no such folder under " << root.string() << "\n";
            ++faults;
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !is_source(entry.path())) continue;
            ++files;
            const std::string shown = fs::relative(entry.path(), root).generic_string();
            faults += check_file(entry.path(), shown, folder, rules);
        }
    }
    if (faults > 0) {
        std::cout << faults << " include(s) across the layers\n";
        return 1;
    }
    std::cout << files << " files include only the layers below their own\n";
    return 0;
}
