// demo CODE [SOURCE...]: fills an empty company with the demo data.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "kvutil/command.h"
#include "sources/data_source.h"

namespace kv::kvutil {

namespace {

// The demo sources of the application in the source tree, in name order: the module's own in
// demo/, another application's (the general ledger's chart of accounts) in demo/<its code>/.
std::string demo_directory(const std::string& app_code) {
    // KV_SOURCE_DIR is joined to "demo/" with nothing between, so the macro has to end in a slash.
    // A code other than KVAR, say "ABCD", gives the same path with "ABCD/" added.
    const std::string directory = std::string(KV_SOURCE_DIR) + "demo/";
    return app_code == "KVAR" ? directory : directory + app_code + "/";
}

std::vector<std::string> default_sources(const std::string& directory) {
    std::vector<std::string> found;
    std::error_code ignored;
    // A directory that cannot be opened yields an empty range instead of an exception, so the
    // caller sees it as "no demo source found".
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
        if (entry.path().extension() == ".src") found.push_back(entry.path().string());
    // Directory iteration has no defined order; sorting makes the sources parse in the same order
    // on each run.
    std::sort(found.begin(), found.end());
    return found;
}

int demo(const Arguments& arguments) {
    Company company;
    if (!open_company(arguments, &company)) return EXIT_FAILED;
    // The first word is the company code, which the least count of 1 in demo_command guarantees,
    // so `begin() + 1` is valid.
    std::vector<std::string> sources(arguments.words.begin() + 1, arguments.words.end());
    const std::string directory = demo_directory(company.app_code);
    // Sources named on the command line replace the default ones; they are not added to them.
    if (sources.empty()) sources = default_sources(directory);
    if (sources.empty()) return failure("no demo source found in " + directory);
    // One DataSource is handed to every parse and loaded once after the loop, so a source that
    // fails to read or parse ends the command before load_data_source is called.
    DataSource data;
    std::string error;
    for (const std::string& path : sources) {
        std::vector<SourceLine> lines;
        if (!read_source(path, &lines, &error) ||
            !parse_data_source(lines, company.dictionary, &data, &error))
            return failure(error);
    }
    if (load_data_source(company, data, &error) != 0) return failure(error);
    size_t records = 0;
    // A set, because several blocks may fill one file: blocks of 2, 3 and 4 records for files 6, 6
    // and 7 are reported as 9 records in 2 files.
    std::set<int> files;
    for (const DataBlock& block : data) {
        records += block.records.size();
        files.insert(block.file->number);
    }
    std::cout << "Company " << company.company_code << ": " << records << " records written into "
              << files.size() << " files, with their index keys.\n";
    return EXIT_DONE;
}

}  // namespace

Command demo_command() {
    return {"demo",
            "CODE [SOURCE...]",
            "fill an empty company with the demo data",
            "Reads the demo sources (by default install/demo/*.src of the source tree, or\n"
            "install/demo/<APP>/*.src for another application, such as the general ledger's\n"
            "chart of accounts) and writes their records through the record operations, so that\n"
            "every index receives its keys.\n"
            "Everything is checked first; the files the demo fills must hold no record yet.",
            1,
            SIZE_MAX,
            {APP_OPTION},
            true,
            demo};
}

}  // namespace kv::kvutil
