/*
 * Creates a company on disk in a fixed order: registry, data and index files, the optional
 * general-ledger company in the control record, the descriptor, then the application table. Code,
 * dictionary and capacity checks come before the first write, so a request they refuse leaves the
 * disk as it was. Paths to be undone go into one list, whose destructor deletes them when a later
 * step returns early; the add counts as done only once that list is emptied at the very end.
 */
#include "tools/company_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/result_codes.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "files/result_text.h"
#include "frame/company_files.h"
#include "records/registry.h"
#include "sources/company_data.h"
#include "sources/config_source.h"
#include "sources/data_source.h"
#include "sources/path_table_source.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// The control record: record 0 of the customer file, with the general-ledger company.
constexpr int CONTROL_FILE = 1;
// The lookup takes text, so the field is given by its number as a string.
constexpr const char* GL_COMPANY_FIELD = "108";
constexpr int HEADER_TEXT_CHARACTERS = 26;  // 27 bytes at offset 189, NUL-terminated
constexpr int LAST_PATH_NUMBER = 255;

// "07", "A1" and "ZZ" pass; "a1", "123" and "00" fail. The loop reads unsigned characters because
// the ctype functions are undefined for a negative char.
bool valid_company_code(const std::string& code) {
    if (code.size() != 2 || code == "00") return false;
    for (unsigned char c : code)
        if (!std::isdigit(c) && !std::isupper(c)) return false;
    return true;
}

// A file counts as existing when it can be opened shared; the handle is closed at once, so the
// probe itself holds nothing.
bool file_exists(const std::string& path) {
    std::string name = path;
    int16_t handle = -1;
    if (svc_open(name.data(), OPEN_SHARED, &handle) != RC_OK) return false;
    svc_close(handle);
    return true;
}

// What a company add has made so far: removed again, the last first, unless the add is kept,
// so that a failed add leaves no half-made company behind.
class MadeFiles {
public:
    MadeFiles() = default;
    // Two copies of one list would each delete the same files on leaving scope.
    MadeFiles(const MadeFiles&) = delete;
    MadeFiles& operator=(const MadeFiles&) = delete;
    ~MadeFiles() {
        // Results of the deletes are not looked at, so a path listed before its file came into
        // being does not stop the rest from being removed.
        for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) svc_delete(path->data());
    }
    void add(const std::string& path) { paths_.push_back(path); }
    void keep() { paths_.clear(); }

private:
    // In the order the files were made; the destructor walks it backwards.
    std::vector<std::string> paths_;
};

// Every record of a file, and record 0, must lie within the 32-bit offsets of the file.
bool within_offsets(const Dictionary& dictionary, std::string* error) {
    // Goes over the whole dictionary, so a capacity left as the dictionary has it is held to the
    // same limit as one asked for.
    for (const DictionaryFile& file : dictionary.files) {
        // A zero length would divide by zero below.
        if (file.record_length == 0) continue;
        // The 1 taken off is the room of record 0. With 100-byte records 2147483647 / 100 is
        // 21474836, so at most 21474835 records fit beside record 0, ending at byte 2147483600.
        const int64_t most = INT32_MAX / file.record_length - 1;
        if (file.capacity > most)
            return refuse(error, "file " + std::to_string(file.number) + " (" + file.name +
                                     "): a capacity of " + std::to_string(file.capacity) +
                                     " reaches past the offsets a file can address; at most " +
                                     std::to_string(most) + " of its " +
                                     std::to_string(file.record_length) + "-byte records");
    }
    return true;
}

// Changes the dictionary entry by entry and may stop halfway with some capacities already set. The
// caller must therefore drop the dictionary after a refusal, as add_company does with its own
// copy.
bool apply_capacities(const std::map<int, int32_t>& capacities, Dictionary* dictionary,
                      std::string* error) {
    for (const auto& [number, capacity] : capacities) {
        DictionaryFile* file = nullptr;
        for (DictionaryFile& entry : dictionary->files)
            if (entry.number == number) file = &entry;
        if (file == nullptr)
            return refuse(error, dictionary->app_code + " has no file " + std::to_string(number));
        if (capacity < 1)
            return refuse(error, "the capacity of file " + std::to_string(number) +
                                     " must be at least 1");
        file->capacity = capacity;
    }
    return within_offsets(*dictionary, error);
}

int16_t create_files(const Company& company, MadeFiles& made, std::vector<std::string>* report,
                     std::string* error) {
    for (const DictionaryFile& file : company.dictionary.files) {
        std::string path;
        if (!company_file_path(company, file, &path, error)) return RC_BAD_PATH;
        // Listed before the creation, so that a file left half made by a failed create is deleted
        // too.
        made.add(path);
        // Kind 'M' is a data file; any other kind is created as an index with the shape its entry
        // gives.
        const int16_t rc = file.kind == 'M'
                               ? create_data_file(path.c_str(), file.record_length, file.capacity)
                               : create_index_file(path.c_str(), index_file_shape(file));
        if (rc != RC_OK) {
            *error = path + ": cannot be created: " + result_text(rc);
            return rc;
        }
        report->push_back(path + ": " + file.name + ", " + std::to_string(file.capacity) +
                          (file.kind == 'M' ? " records" : " nodes"));
    }
    return RC_OK;
}

// Gives the application the company on every terminal when the table does not name it yet.
int16_t enter_in_application_table(const CompanyDescriptor& descriptor, MadeFiles& made,
                                   std::vector<std::string>* report, std::string* error) {
    const std::string directory = env_dir("VUSER");
    std::vector<ApplicationCompanies> applications;
    int16_t rc = read_application_table(directory, &applications);
    // A missing table is no failure: the list then holds just the new entry, and the write below
    // creates the table.
    if (rc != RC_OK && rc != RC_NOT_FOUND) {
        *error = directory + APPLICATION_TABLE_NAME + ": " + result_text(rc);
        return rc;
    }
    // An application already listed keeps its entry unchanged, whichever companies its terminals
    // work with.
    for (const ApplicationCompanies& application : applications)
        if (application.app_code == descriptor.app_code) return RC_OK;
    ApplicationCompanies entry;
    entry.app_code = descriptor.app_code;
    entry.companies.fill(descriptor.company_code);
    applications.push_back(entry);
    // Only a table that did not exist is listed for removal. An existing one also holds the
    // entries of other applications, which a failed add must not delete.
    if (rc == RC_NOT_FOUND) made.add(directory + APPLICATION_TABLE_NAME);
    rc = write_application_table(directory, applications);
    if (rc != RC_OK) {
        *error = directory + APPLICATION_TABLE_NAME + ": " + result_text(rc);
        return rc;
    }
    report->push_back(directory + APPLICATION_TABLE_NAME + ": every terminal works with company " +
                      descriptor.company_code + " of " + descriptor.app_code);
    return RC_OK;
}

// Writes one value into record 0 through the ordinary data load, so the data file must have been
// created before. A missing control file and a missing field end alike, with RC_NO_FIELD.
int16_t set_gl_company(const Company& company, const std::string& gl_company,
                       std::string* error) {
    const DictionaryFile* control = dictionary_file(company.dictionary, CONTROL_FILE);
    const DictionaryField* field =
        control != nullptr ? find_named_field(*control, 1, GL_COMPANY_FIELD) : nullptr;
    if (field == nullptr) {
        *error = company.app_code + " has no general-ledger company in its control record";
        return RC_NO_FIELD;
    }
    DataRecord header;
    header.header = true;
    // No source file stands behind this value, so a phrase takes the place of the file name.
    header.line.file = "the general-ledger company";
    header.values.push_back(DataValue{header.line, field, gl_company, {}});
    return load_data_source(company, {DataBlock{control, {header}}}, error);
}

}  // namespace

CompanyDescriptor plain_descriptor(const std::string& app_code, const std::string& company_code,
                                   const std::string& name, int first, int last, int path) {
    CompanyDescriptor descriptor;
    descriptor.app_code = app_code;
    descriptor.company_code = company_code;
    descriptor.name = name;
    descriptor.header_text = name.substr(0, HEADER_TEXT_CHARACTERS);
    // With first 10 and last 12 the entries 10, 11 and 12 get the path; the others keep their
    // default. The second condition keeps a large `last` from running past the end of the list.
    for (int program = first; program <= last && program < PROGRAM_LIST_ENTRIES; ++program)
        descriptor.program_paths[program] = static_cast<int8_t>(path);
    return descriptor;
}

// Path numbers count from 1, so the directory at index 0 is path 1. With three directories and no
// match the answer is 4, and it never goes above 255. An unset VPROGS matches nothing, not even an
// empty table entry.
int program_path_number() {
    std::vector<std::string> directories;
    read_path_table(std::string(env_dir("VUSER")) + PATH_TABLE_NAME, &directories);
    const std::string programs = env_dir("VPROGS");
    for (size_t i = 0; i < directories.size(); ++i)
        if (!programs.empty() && directories[i] == programs) return static_cast<int>(i + 1);
    return std::min(static_cast<int>(directories.size()) + 1, LAST_PATH_NUMBER);
}

int16_t add_company(const Dictionary& application, const CompanySetup& setup,
                    std::vector<std::string>* report, std::string* error) {
    const CompanyDescriptor& descriptor = setup.descriptor;
    if (!valid_company_code(descriptor.company_code)) {
        *error = "a company code is two digits or capital letters, not 00: \"" +
                 descriptor.company_code + "\"";
        return RC_BAD_PATH;
    }
    if (descriptor.app_code != application.app_code) {
        *error = "the descriptor is one of " + descriptor.app_code + ", the dictionary of " +
                 application.app_code;
        return RC_UNKNOWN;
    }
    if (!setup.gl_company.empty() && !valid_company_code(setup.gl_company)) {
        *error = "a general-ledger company is two digits or capital letters, not 00: \"" +
                 setup.gl_company + "\"";
        return RC_BAD_PATH;
    }
    // The company takes a copy of the dictionary, so the capacities set next do not alter the
    // application's own.
    Company company{application.app_code, descriptor.company_code, application};
    if (!apply_capacities(setup.capacities, &company.dictionary, error)) return RC_UNKNOWN;
    const std::string registry = company_registry_path(company.app_code, company.company_code);
    // The registry decides whether the company exists. This must be asked before the path is
    // listed in `made`, or refusing an existing company would delete its registry.
    if (file_exists(registry)) {
        *error = "company " + company.company_code + " of " + company.app_code +
                 " exists already (" + registry + ")";
        return RC_EXISTS;
    }
    MadeFiles made;
    made.add(registry);
    int16_t rc = write_dictionary_registry(registry, company.dictionary);
    if (rc != RC_OK) {
        *error = registry + ": cannot be written: " + result_text(rc);
        return rc;
    }
    report->push_back(registry + ": the registry");
    if ((rc = create_files(company, made, report, error)) != RC_OK) return rc;
    // Comes after create_files because the value goes into the control record of a file made
    // there.
    if (!setup.gl_company.empty()) {
        if ((rc = set_gl_company(company, setup.gl_company, error)) != RC_OK) return rc;
        report->push_back("general-ledger company " + setup.gl_company);
    }
    char descriptor_path[DIR_PATH_BYTES];
    descriptor_file_name(descriptor_path, sizeof descriptor_path, env_dir("VUSER"),
                         descriptor.app_code.c_str(), descriptor.company_code.c_str());
    // A descriptor file that was already there is not listed, so a later failure does not delete
    // it.
    if (!file_exists(descriptor_path)) made.add(descriptor_path);
    rc = write_company_descriptor(env_dir("VUSER"), descriptor);
    if (rc != RC_OK) {
        *error = "the descriptor file cannot be written: " + result_text(rc);
        return rc;
    }
    report->push_back("the descriptor of " + descriptor.name);
    if ((rc = enter_in_application_table(descriptor, made, report, error)) != RC_OK) return rc;
    // Has to stay the last step: any return between the declaration of `made` and this line
    // removes the listed files.
    made.keep();
    return RC_OK;
}

}  // namespace kv
