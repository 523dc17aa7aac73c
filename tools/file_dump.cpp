#include "tools/file_dump.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "base/result_codes.h"
#include "files/result_text.h"
#include "sources/config_source.h"
#include "sources/data_source.h"
#include "sources/dictionary_source.h"
#include "sources/help_source.h"
#include "sources/message_source.h"
#include "sources/path_table_source.h"
#include "sources/report_source.h"
#include "sources/screen_source.h"

namespace kv {

namespace {

// What the decompilers are given: the whole path, its directory, and the parts of its name.
struct FileName {
    std::string path, directory, name;  // name upper-cased, without ".DAT"
};

using Decompiler = std::function<int16_t(const FileName&, std::string*, std::string*)>;

// A decompiler that reports failure as false and an error text.
int16_t from_bool(bool done, const std::string& error, std::string* error_out) {
    // On success the caller's error text is left untouched.
    if (done) return RC_OK;
    *error_out = error;
    // A bool carries no result code, so each such failure becomes RC_UNKNOWN and the text alone
    // tells them apart.
    return RC_UNKNOWN;
}

// Passes the status through and, on failure, puts the path in front of its text, because a bare
// status does not say which file was meant.
int16_t from_status(int16_t status, const FileName& file, std::string* error) {
    if (status != RC_OK) *error = file.path + ": " + result_text(status);
    return status;
}

// An empty string is refused, because all_of is true for an empty range.
bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

int16_t dump_registry(const FileName& file, std::string* source, std::string* error) {
    Dictionary dictionary;
    std::string why;
    const int16_t rc = read_dictionary_registry(file.path, &dictionary, &why);
    // The reader's own explanation is preferred; the general text of the code stands in when it
    // gave none.
    if (rc != RC_OK) {
        *error = file.path + ": " + (why.empty() ? result_text(rc) : why);
        return rc;
    }
    *source = dictionary_source_text(dictionary);
    return RC_OK;
}

int16_t dump_path_table(const FileName& file, std::string* source, std::string* error) {
    std::vector<std::string> directories;
    const int16_t rc = read_path_table(file.path, &directories);
    if (rc == RC_OK) *source = path_table_source_text(directories);
    return from_status(rc, file, error);
}

// "<app><cc><nn>": the records of a data file of the company.
int16_t dump_data_file(const FileName& file, std::string* source, std::string* error) {
    Company company;
    int16_t rc = load_company(file.name.substr(0, 4), file.name.substr(4, 2), &company, error);
    if (rc != RC_OK) return rc;
    const int number = std::stoi(file.name.substr(6, 2));
    const DictionaryFile* entry = dictionary_file(company.dictionary, number);
    if (entry == nullptr) {
        *error = file.path + ": file " + std::to_string(number) + " is not in the registry";
        return RC_NOT_FOUND;
    }
    if (entry->kind != 'M') {
        *error = file.path + ": an index file has no source; rebuild-index makes it from its "
                             "data file";
        return RC_UNKNOWN;
    }
    return data_file_source(company, number, source, error);
}

// The decompiler for a file name, or none.
Decompiler decompiler_for(const std::string& name) {
    // The length is compared first, which keeps the offset given to compare inside the name; a
    // shorter name could make it throw.
    const auto ends = [&name](const char* suffix, size_t length) {
        const std::string tail(suffix);
        return name.size() == length && name.compare(length - tail.size(), tail.size(), tail) == 0;
    };
    if (name == "UTMESSAG")
        return [](const FileName& f, std::string* s, std::string* e) {
            std::string why;
            return from_bool(decompile_messages(f.path, s, &why), why, e);
        };
    if (name == "UTCONFIG")
        return [](const FileName& f, std::string* s, std::string* e) {
            return from_status(decompile_config_file(f.directory, s), f, e);
        };
    if (name == "UTPROFIL")
        return [](const FileName& f, std::string* s, std::string* e) {
            return from_status(decompile_profile_library(f.directory, s), f, e);
        };
    if (name == "UTAPPLTB")
        return [](const FileName& f, std::string* s, std::string* e) {
            return from_status(decompile_application_table(f.directory, s), f, e);
        };
    if (name == "UTPATHTB") return dump_path_table;
    if (ends("HELP", 8))
        return [](const FileName& f, std::string* s, std::string* e) {
            std::string why;
            return from_bool(decompile_help(f.path, s, &why), why, e);
        };
    if (ends("SCFM", 8))
        return [](const FileName& f, std::string* s, std::string* e) {
            std::string why;
            return from_bool(decompile_screens(f.path, f.name.substr(0, 4), s, &why), why, e);
        };
    if (ends("PL", 8))
        return [](const FileName& f, std::string* s, std::string* e) {
            std::string why;
            return from_bool(decompile_reports(f.path, f.name.substr(0, 4), s, &why), why, e);
        };
    if (ends("DS", 8))
        return [](const FileName& f, std::string* s, std::string* e) {
            return from_status(decompile_company_descriptor(f.path, s), f, e);
        };
    // Eight characters are a registry with a company code, as "ABCD01FR"; six are one without, as
    // "ABCDFR".
    if (ends("FR", 8) || ends("FR", 6)) return dump_registry;
    // The size test must come first, since substr(6) throws on a name shorter than six. No name
    // passes two of these tests, so their order does not affect the choice.
    if (name.size() == 8 && all_digits(name.substr(6))) return dump_data_file;
    // This becomes an empty std::function, which dump_file tests for before calling.
    return nullptr;
}

}  // namespace

int16_t dump_file(const std::string& path, std::string* source, std::string* error) {
    FileName file;
    file.path = path;
    const size_t slash = path.rfind('/');
    // The directory keeps its trailing slash, so its size is also where the last component starts;
    // without a slash it is empty and the whole path is the name.
    file.directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string last = path.substr(file.directory.size());
    std::transform(last.begin(), last.end(), last.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const size_t dot = last.rfind(".DAT");
    file.name = dot != std::string::npos && dot + 4 == last.size() ? last.substr(0, dot) : "";
    const Decompiler decompile = decompiler_for(file.name);
    if (!decompile) {
        *error = path + ": not a file of the installation that has a source form";
        return RC_UNKNOWN;
    }
    return decompile(file, source, error);
}

}  // namespace kv
