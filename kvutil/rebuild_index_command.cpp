// rebuild-index CODE [FILE]: index files made anew from their data files.
#include <iostream>

#include "kvutil/command.h"
#include "tools/index_rebuild.h"

namespace kv::kvutil {

namespace {

// Rebuilds one index of a data file, or all of them when `only_index` is 0. The report is printed
// before the result is tested, so a failure still shows the lines gathered up to it.
int rebuild(const Company& company, int data_file, int only_index) {
    std::vector<std::string> report;
    std::string error;
    const int16_t rc = rebuild_indexes(company, data_file, only_index, &report, &error);
    print_lines(report);
    return rc == 0 ? int{EXIT_DONE} : failure(error);
}

int rebuild_index(const Arguments& arguments) {
    Company company;
    if (!open_company(arguments, &company)) return EXIT_FAILED;
    if (arguments.words.size() == 1) {
        // A failed file does not stop the loop: the remaining data files are still rebuilt, and
        // one failure is enough to make the whole command return EXIT_FAILED.
        int status = EXIT_DONE;
        for (const DictionaryFile& file : company.dictionary.files)
            if (file.kind == 'M' && rebuild(company, file.number, 0) != EXIT_DONE)
                status = EXIT_FAILED;
        return status;
    }
    const DictionaryFile* file = named_file(company, arguments.words[1]);
    if (file == nullptr) return EXIT_FAILED;
    // Kind 'M' is a data file and gets all its indexes. Another file is taken for an index and its
    // data file is looked up: if index 22 belongs to data file 21, naming 22 calls rebuild with 21
    // and 22, while naming 21 calls it with 21 and 0.
    if (file->kind == 'M') return rebuild(company, file->number, 0);
    const DictionaryFile* data = indexed_data_file(company.dictionary, file->number);
    if (data == nullptr)
        return failure("no data file of " + company.app_code + " has index " +
                       std::to_string(file->number));
    return rebuild(company, data->number, file->number);
}

}  // namespace

// One or two words: rebuild_index tells the whole-company form by the missing second one.
Command rebuild_index_command() {
    return {"rebuild-index",
            "CODE [FILE]",
            "rebuild index files from their data files",
            "Creates each index file anew, without the damaged mark, and gives it the keys of the\n"
            "live records of its data file. FILE names an index file (only that one is rebuilt)\n"
            "or a data file (all of its indexes, and its header counts are corrected from its\n"
            "slots); without FILE every data file of the company is done. The files are opened\n"
            "exclusively: run it while no program uses the company.",
            1,
            2,
            {APP_OPTION},
            true,
            rebuild_index};
}

}  // namespace kv::kvutil
