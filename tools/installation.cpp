/*
 * Builds an installation as a chain of steps, each turning one group of sources into files below
 * the layout's directories. make_installation runs the steps in order and stops at the first that
 * returns false, so `error` holds that step's reason and `report` the files made before it. The
 * dictionary step also fills the FormDictionary that the screen and report step compiles against,
 * so it has to come first. The terminal step gathers its sources into one ConfigRecords before it
 * writes, and fills the terminals left undefined from one chosen profile.
 */
#include "tools/installation.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/result_codes.h"
#include "files/result_text.h"
#include "records/registry.h"
#include "sources/config_source.h"
#include "sources/dictionary_source.h"
#include "sources/help_source.h"
#include "sources/message_source.h"
#include "sources/path_table_source.h"
#include "sources/report_source.h"
#include "sources/screen_source.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr const char* DEFAULT_PROFILE = "ansi";
constexpr int TERMINALS = 32;

// The executables placed in VPROGS: the program files and the front end must be there.
struct Executable {
    const char* name;
    bool required;
};
constexpr Executable EXECUTABLES[] = {
    {"KVAR0002.EXE", true}, {"KVAR0102.EXE", true}, {"KVORAC.EXE", true},
    {"KVORA.EXE", false},   {"UTIL0002.EXE", false}, {"kvutil", false},
};

using Report = std::vector<std::string>;

// Lets names be joined by plain concatenation: "/opt/kv" becomes "/opt/kv/", and "/opt/kv/" stays
// as it is. An empty name becomes "/".
std::string with_slash(std::string directory) {
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}

// The sources of a directory, "*.src", in name order.
std::vector<fs::path> sources_in(const std::string& directory) {
    std::vector<fs::path> found;
    std::error_code ignored;
    // With the error code, a directory that cannot be opened, such as one that does not exist,
    // gives an empty range instead of an exception, so a group of sources may be left out
    // altogether.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ignored))
        if (entry.is_regular_file() && entry.path().extension() == ".src")
            found.push_back(entry.path());
    // The order in which a directory lists its entries is unspecified; sorting makes the order of
    // compilation, and of the report, the same on each run.
    std::sort(found.begin(), found.end());
    return found;
}

bool make_directories(const InstallLayout& layout, std::string* error) {
    for (const std::string* directory : {&layout.user, &layout.files, &layout.programs,
                                         &layout.data}) {
        std::error_code failed;
        // A directory that exists already leaves `failed` clear, so this step can run again over
        // an existing installation. The return value would not do as a test, as it is false in
        // that case too.
        fs::create_directories(*directory, failed);
        if (failed) return refuse(error, *directory + ": " + failed.message());
    }
    return true;
}

bool install_path_table(const InstallLayout& layout, const InstallOptions& options,
                        Report* report, std::string* error) {
    std::vector<SourceLine> lines;
    std::vector<std::string> directories;
    if (!read_source(options.sources + "paths.src", &lines, error) ||
        !compile_path_table(lines, layout.home, &directories, error))
        return false;
    for (const std::string& directory : directories) {
        std::error_code failed;
        // An empty entry has no directory to make but stays in `directories`, which is written
        // whole below, so the entries after it keep their places. `failed` is new in each round
        // and stays clear for such an entry.
        if (!directory.empty()) fs::create_directories(directory, failed);
        if (failed) return refuse(error, directory + ": " + failed.message());
    }
    const std::string path = layout.user + PATH_TABLE_NAME;
    const int16_t rc = write_path_table(path.c_str(), directories);
    if (rc != RC_OK) return refuse(error, path + ": cannot be written: " + result_text(rc));
    report->push_back(path);
    return true;
}

// messages/X.src and help/X.src into files/X.DAT.
bool install_text_files(const InstallLayout& layout, const InstallOptions& options,
                        Report* report, std::string* error) {
    using Compiler = bool (*)(const std::string&, const std::string&, std::string*);
    // A further kind of text file needs just a row here: its source directory and a compiler of
    // the same signature.
    const std::pair<const char*, Compiler> kinds[] = {{"messages/", compile_messages},
                                                      {"help/", compile_help}};
    for (const auto& [directory, compile] : kinds)
        for (const fs::path& source : sources_in(options.sources + directory)) {
            // The stem names the target: messages/UTMESSAG.src becomes files/UTMESSAG.DAT. Both
            // kinds write to the same directory, so a stem must not be used in both, or two
            // sources would have one target.
            const std::string target = layout.files + source.stem().string() + ".DAT";
            if (!compile(source.string(), target, error)) return false;
            report->push_back(target);
        }
    return true;
}

bool install_dictionaries(const InstallLayout& layout, const InstallOptions& options,
                          FormDictionary* forms, Report* report, std::string* error) {
    for (const fs::path& source : sources_in(options.sources + "dictionary/")) {
        Dictionary dictionary;
        if (!read_dictionary_source(source.string(), &dictionary, error)) return false;
        // The application code read from the source names the target, not the source's own file
        // name. Two sources with the same code would therefore name the same file.
        const std::string target = application_dictionary_path(layout.files, dictionary.app_code);
        const int16_t rc = write_dictionary_registry(target, dictionary);
        if (rc != RC_OK) return refuse(error, target + ": cannot be written: " + result_text(rc));
        add_to_form_dictionary(dictionary, forms);
        report->push_back(target);
    }
    return true;
}

// Sources grouped by application: the first four characters of their names.
using SourceGroups = std::map<std::string, std::vector<std::string>>;

SourceGroups sources_by_application(const std::string& directory) {
    SourceGroups groups;
    // KVAR0102.src goes to the group "KVAR"; a stem shorter than four characters is a group of its
    // own. As sources_in sorts, each group holds its sources in name order.
    for (const fs::path& source : sources_in(directory))
        groups[source.stem().string().substr(0, 4)].push_back(source.string());
    return groups;
}

bool install_formats(const InstallLayout& layout, const InstallOptions& options,
                     const FormDictionary& forms, Report* report, std::string* error) {
    // One format file takes in all the screen sources of an application, so they are compiled in a
    // single call: the group "KVAR" gives KVARSCFM.DAT. An application without sources has no
    // group and gets no file.
    for (const auto& [app, sources] : sources_by_application(options.sources + "screens/")) {
        const std::string target = layout.files + app + "SCFM.DAT";
        if (!compile_screens(sources, app, forms, target, error)) return false;
        report->push_back(target);
    }
    for (const auto& [app, sources] : sources_by_application(options.sources + "reports/")) {
        const std::string target = layout.files + app + "00PL.DAT";
        if (!compile_reports(sources, app, forms, target, error)) return false;
        report->push_back(target);
    }
    return true;
}

// The profile library, and UTCONFIG.DAT with a record for every terminal.
bool install_terminals(const InstallLayout& layout, const InstallOptions& options,
                       Report* report, std::string* error) {
    // All the terminal sources add to one set of records, and the profile is looked up after the
    // last of them, so it may be defined in whichever source.
    ConfigRecords records;
    for (const fs::path& source : sources_in(options.sources + "terminals/")) {
        std::vector<SourceLine> lines;
        if (!read_source(source.string(), &lines, error) ||
            !compile_config_source(lines, &records, error))
            return false;
    }
    const std::string name = options.profile.empty() ? DEFAULT_PROFILE : options.profile;
    // The profile must exist even when the sources define all 32 terminals, as the lookup comes
    // before the loop that needs it.
    const TerminalProfile* profile = find_profile(records, name);
    if (profile == nullptr) return refuse(error, "no terminal profile is named " + name);
    for (int terminal = 0; terminal < TERMINALS; ++terminal) {
        // A terminal that the sources define keeps its record. The others get a copy of the
        // profile's record with a station name put in, so terminal 7 becomes "Station 07".
        if (records.terminals.count(terminal) != 0) continue;
        TerminalRecord record = profile->record;
        char station[PRINTER_NAME_WIDTH];
        std::snprintf(station, sizeof station, "Station %02d", terminal);
        put_record_text(record.data(), TR_STATION_NAME, TR_FIELD_WIDTH, station);
        records.terminals[terminal] = record;
    }
    // The library goes first and UTCONFIG.DAT after it. make_installation takes UTCONFIG.DAT as
    // the sign of an existing installation, so a failure up to here leaves a new directory open to
    // another run without `replace`.
    int16_t rc = write_profile_library(layout.files, records.profiles);
    if (rc != RC_OK)
        return refuse(error, layout.files + PROFILE_LIBRARY_NAME + ": " + result_text(rc));
    report->push_back(layout.files + PROFILE_LIBRARY_NAME);
    rc = write_config_file(layout.user, records.terminals, records.printers);
    if (rc != RC_OK) return refuse(error, layout.user + "UTCONFIG.DAT: " + result_text(rc));
    // The range in this text is written out and has to change together with TERMINALS.
    report->push_back(layout.user + "UTCONFIG.DAT: terminals 0 to 31 (profile " + name + "), " +
                      std::to_string(records.printers.size()) + " printers");
    return true;
}

bool install_application_table(const InstallLayout& layout, const InstallOptions& options,
                               Report* report, std::string* error) {
    std::vector<SourceLine> lines;
    std::vector<ApplicationCompanies> applications;
    const std::string source = options.sources + "config/applications.src";
    // The source may be absent: `applications` then stays empty and the table is written without
    // entries, so the file is there either way.
    if (fs::exists(source) && (!read_source(source, &lines, error) ||
                               !compile_application_source(lines, &applications, error)))
        return false;
    const int16_t rc = write_application_table(layout.user, applications);
    if (rc != RC_OK)
        return refuse(error, layout.user + APPLICATION_TABLE_NAME + ": " + result_text(rc));
    report->push_back(layout.user + APPLICATION_TABLE_NAME);
    return true;
}

bool install_executables(const InstallLayout& layout, const InstallOptions& options,
                         Report* report, std::string* error) {
    // Without a directory of binaries the step succeeds and leaves the programs directory as it
    // is.
    if (options.binaries.empty()) return true;
    for (const Executable& executable : EXECUTABLES) {
        const std::string from = with_slash(options.binaries) + executable.name;
        if (!fs::exists(from)) {
            // A missing required program ends the installation, while the copies made before it
            // stay; a missing optional one is passed over and gets no line in the report.
            if (executable.required) return refuse(error, from + ": not built");
            continue;
        }
        std::error_code failed;
        // Overwriting lets newer builds replace the installed ones; without this option an
        // existing target would be an error.
        fs::copy_file(from, layout.programs + executable.name,
                      fs::copy_options::overwrite_existing, failed);
        if (failed)
            return refuse(error, layout.programs + executable.name + ": " + failed.message());
        report->push_back(layout.programs + executable.name);
    }
    return true;
}

}  // namespace

InstallLayout install_layout(const std::string& home) {
    const std::string root = with_slash(home);
    // The values follow the order in which the struct declares its members. All are strings, so a
    // member moved there would mix up the directories without a complaint from the compiler.
    return {root, root + "user/", root + "files/", root + "programs/", root + "data/"};
}

std::string application_dictionary_path(const std::string& files_directory,
                                        const std::string& app_code) {
    return files_directory + app_code + "FR.DAT";
}

int16_t make_installation(const InstallLayout& layout, const InstallOptions& options,
                          std::vector<std::string>* report, std::string* error) {
    // Checked before anything is created, so a refusal leaves the directory as it was.
    if (!options.replace && fs::exists(layout.user + "UTCONFIG.DAT")) {
        *error = layout.home + " holds an installation already (replacing its configuration "
                               "keeps the companies)";
        return RC_EXISTS;
    }
    FormDictionary forms;
    // The chain undoes nothing when a step fails: what the earlier steps made stays in place, and
    // a later run writes over it.
    const bool made = make_directories(layout, error) &&
                      install_path_table(layout, options, report, error) &&
                      install_text_files(layout, options, report, error) &&
                      install_dictionaries(layout, options, &forms, report, error) &&
                      install_formats(layout, options, forms, report, error) &&
                      install_terminals(layout, options, report, error) &&
                      install_application_table(layout, options, report, error) &&
                      install_executables(layout, options, report, error);
    // The steps tell their failures apart in the text of `error` alone, so all of them come back
    // as the same code.
    return made ? int16_t{RC_OK} : int16_t{RC_UNKNOWN};
}

}  // namespace kv
