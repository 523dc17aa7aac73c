// import CODE FILE CSV: records added to a data file from CSV.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "kvutil/command.h"
#include "tools/csv_transfer.h"

namespace kv::kvutil {

namespace {

// Opens the CSV of path `path` ("-": the input); false when it cannot be read (a directory
// reads as an error, which the stream would throw).
bool open_input(const std::string& path, std::ifstream* file) {
    if (path == "-") return true;
    std::error_code ignored;
    if (!std::filesystem::is_directory(path, ignored)) file->open(path, std::ios::binary);
    return file->is_open();
}

int import_file(const Arguments& arguments) {
    Company company;
    if (!open_company(arguments, &company)) return EXIT_FAILED;
    const DictionaryFile* file = named_file(company, arguments.words[1]);
    if (file == nullptr) return EXIT_FAILED;
    const std::string& path = arguments.words[2];
    std::ifstream input;
    if (!open_input(path, &input)) return failure(path + ": cannot be read");
    std::string error;
    int added = 0;
    const int16_t rc =
        import_csv(company, file->number, path == "-" ? std::cin : input, &added, &error);
    if (rc == IMPORT_ROW_INVALID) return failure(error + "; nothing was written");
    if (rc != 0) return failure(error);
    std::cout << added << " records added to file " << int{file->number} << " (" << file->name
              << ") of company " << company.company_code << ".\n";
    return EXIT_DONE;
}

}  // namespace

Command import_command() {
    return {"import",
            "CODE FILE CSV",
            "add records to a data file from CSV (\"-\" reads the input)",
            "Takes the form `export` writes: a heading row of field numbers and names (either\n"
            "alone will do; columns may be left out or come in any order; \"record\" gives a\n"
            "row's record number), then one row per record. Every row is checked against the\n"
            "dictionary first: when one is bad nothing is written and the row and field are\n"
            "named. The records go in through the record operations, with their index keys.",
            3,
            3,
            {APP_OPTION},
            true,
            import_file};
}

}  // namespace kv::kvutil
