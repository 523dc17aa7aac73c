// export CODE FILE: a data file as CSV.
#include "kvutil/command.h"
#include "tools/csv_transfer.h"

namespace kv::kvutil {

namespace {

int export_file(const Arguments& arguments) {
    Company company;
    if (!open_company(arguments, &company)) return EXIT_FAILED;
    const DictionaryFile* file = named_file(company, arguments.words[1]);
    if (file == nullptr) return EXIT_FAILED;
    // Handed to stream_output, which supplies the stream. The lambda reports an export failure
    // itself, so its false result only has to become the exit status. It holds `company` by
    // reference and may be called only while export_file is running.
    const auto write = [&company, file](std::ostream& csv) {
        std::string error;
        if (export_csv(company, file->number, csv, &error) == 0) return true;
        failure(error);
        return false;
    };
    return stream_output(arguments, write) ? int{EXIT_DONE} : int{EXIT_FAILED};
}

}  // namespace

// Both words are required: least and most are 2, so export_file can read words[1] without a check
// of its own.
Command export_command() {
    return {"export",
            "CODE FILE [--output PATH]",
            "write a data file's records as CSV",
            "The first row heads the columns: \"record\", then each field of the data record as\n"
            "its number and name (\"18 customer_number\"); each further row is one live record.\n"
            "FILE is the data file's number or its dictionary name.",
            2,
            2,
            {OUTPUT_OPTION, APP_OPTION},
            true,
            export_file};
}

}  // namespace kv::kvutil
