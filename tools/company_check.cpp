/*
 * Runs the checks over the files of one company and gathers their lines in one list, and
 * separately compares two dictionaries. check_company opens each data file, checks it with the
 * indexes in its slots and notes those index numbers; index files not noted are then opened by
 * themselves. The checks of chains and balances come last. compare_with_installed opens no file:
 * it turns the entries of both dictionaries into source lines and looks for the first that
 * differs.
 */
#include "tools/company_check.h"

#include <set>
#include <sstream>

#include "records/registry.h"
#include "system/sys_service.h"
#include "tools/balance_check.h"
#include "tools/chain_check.h"

namespace kv {

namespace {

// An index file that no data file names: opened by itself and walked.
void check_lone_index(const Company& company, const DictionaryFile& index, Findings& findings) {
    int16_t handle = -1;
    // An index file is asked for by its negated number, and the entry of zeros ends the list. The
    // same list goes to close_files.
    OpenRequest list[] = {{static_cast<int16_t>(-index.number), 0, OPEN_SHARED, &handle},
                          {0, 0, 0, nullptr}};
    if (open_files(company.app_code.c_str(), company.company_code.c_str(), list) != 0) {
        findings.push_back("index file " + std::to_string(index.number) + " cannot be opened");
        return;
    }
    check_capacity(handle, index.capacity, findings);
    check_index(handle, findings);
    close_files(list);
}

// The data file and the index files of its slots against the capacities of the registry.
void check_capacities(const Company& company, const DictionaryFile& data, const OpenDataFile& open,
                      Findings& findings) {
    check_capacity(open.data, data.capacity, findings);
    for (size_t slot = 0; slot < data.index_slots.size(); ++slot) {
        const DictionaryFile* index =
            dictionary_file(company.dictionary, data.index_slots[slot].file_number);
        const int16_t handle = index_handle(open, static_cast<int>(slot));
        // A slot whose index is not in the dictionary or not open is passed over here.
        if (index != nullptr && handle >= 0) check_capacity(handle, index->capacity, findings);
    }
}

// A file's source lines, its capacity taken from `capacity`.
std::vector<std::string> file_lines(const DictionaryFile& file, int32_t capacity) {
    Dictionary alone;
    alone.files.push_back(file);
    alone.files.back().capacity = capacity;
    std::istringstream text(dictionary_source_text(alone));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string file_title(const DictionaryFile& file) {
    return "file " + std::to_string(file.number) + " (" + file.name + ")";
}

}  // namespace

Findings compare_with_installed(const Dictionary& registry, const Dictionary& installed) {
    Findings findings;
    for (const DictionaryFile& wanted : installed.files) {
        const DictionaryFile* held = dictionary_file(registry, wanted.number);
        if (held == nullptr) {
            findings.push_back(file_title(wanted) + ": installed, not in the company's registry");
            continue;
        }
        // Both sides are written out with the installed capacity, so a registry that differs only
        // there, say 500 records against 200, yields equal lines and no finding.
        const std::vector<std::string> ours = file_lines(*held, wanted.capacity);
        const std::vector<std::string> theirs = file_lines(wanted, wanted.capacity);
        size_t line = 0;
        while (line < ours.size() && line < theirs.size() && ours[line] == theirs[line]) ++line;
        if (line == ours.size() && line == theirs.size()) continue;
        // Only the first difference is shown. If the registry has 5 lines and the installed file 7
        // that begin with the same 5, line is 5 and the registry's side reads "nothing".
        const auto shown = [line](const std::vector<std::string>& lines) {
            return line < lines.size() ? "\"" + lines[line] + "\"" : std::string("nothing");
        };
        findings.push_back(file_title(*held) + ": the registry has " + shown(ours) +
                           " where the installed dictionary has " + shown(theirs));
    }
    for (const DictionaryFile& held : registry.files)
        if (dictionary_file(installed, held.number) == nullptr)
            findings.push_back(file_title(held) + ": in the registry, not installed");
    return findings;
}

Findings check_company(const Company& company) {
    Findings findings;
    std::set<int> checked;
    for (const DictionaryFile& file : company.dictionary.files) {
        if (file.kind != 'M') continue;
        OpenDataFile open;
        std::string error;
        if (open_data_file(company, file.number, OPEN_SHARED, &open, &error) != 0) {
            findings.push_back(error);
            continue;
        }
        check_capacities(company, file, open, findings);
        check_files(open.data, findings);
        // A data file that failed to open does not get here, so its indexes are checked as lone
        // ones below unless another data file names them.
        for (const IndexSlot& slot : file.index_slots) checked.insert(slot.file_number);
    }
    for (const DictionaryFile& file : company.dictionary.files)
        if (file.kind != 'M' && checked.count(file.number) == 0)
            check_lone_index(company, file, findings);
    // No pending list is passed, so links to free records count as findings here.
    check_chains(company, MODULE_CHAINS, findings);
    check_balances(company, findings);
    return findings;
}

}  // namespace kv
