/*
 * Converts the path table between source lines, a list of directories and the installed record
 * file. Path numbers start at 1 and list elements at 0, so path p is element p - 1 throughout.
 * Both directions keep to the same highest path number.
 */
#include "sources/path_table_source.h"

#include <cstring>

#include "base/result_codes.h"
#include "files/record_reader.h"
#include "records/registry.h"

namespace kv {

namespace {

constexpr long PATH_NUMBER_MAX = 255;

}  // namespace

bool compile_path_table(const std::vector<SourceLine>& lines, const std::string& base,
                        std::vector<std::string>* directories, std::string* error) {
    directories->clear();
    // Grows in step with `directories`. It is needed because an empty directory may be given on
    // purpose, so an empty element does not show that a number is still free.
    std::vector<bool> given;
    for (const SourceLine& line : lines) {
        if (line.words[0] != "path") {
            return source_fault(line, "unknown statement \"" + line.words[0] + "\"", error);
        }
        long number = 0;
        std::string directory;
        if (!source_number(line, 1, 1, PATH_NUMBER_MAX, &number, error) ||
            !source_word(line, 2, "the directory", &directory, error) ||
            !expect_end(line, 3, error))
            return false;
        // `base` is joined without a separator, so it must end with "/": "/srv/" and "data/" give
        // "/srv/data/". An empty directory stays empty.
        if (!directory.empty() && directory[0] != '/') directory = base + directory;
        // Measured after `base` is added, since the joined text is what gets stored; it must stay
        // at least one byte shorter than the record.
        if (directory.size() >= PATH_RECORD_BYTES) {
            return source_fault(line,
                                "the directory is longer than " +
                                    std::to_string(PATH_RECORD_BYTES - 1) + " characters",
                                error);
        }
        if (!directory.empty() && directory.back() != '/') {
            return source_fault(line, "the directory must end with \"/\"", error);
        }
        // Lines may come in any order. If path 3 comes first, the list grows to three elements,
        // with 1 and 2 empty and not yet given.
        const size_t index = static_cast<size_t>(number - 1);
        if (index >= directories->size()) {
            directories->resize(index + 1);
            given.resize(index + 1);
        }
        if (given[index]) {
            return source_fault(line, "path " + std::to_string(number) + " is given twice", error);
        }
        given[index] = true;
        (*directories)[index] = directory;
    }
    return true;
}

std::string path_table_source_text(const std::vector<std::string>& directories) {
    std::string out;
    // Empty directories get a line too, so numbers left out of the source show up here.
    for (size_t p = 0; p < directories.size(); ++p)
        out += "path " + std::to_string(p + 1) + " " + source_quote(directories[p]) + "\n";
    return out;
}

int16_t read_path_table(const std::string& path, std::vector<std::string>* directories) {
    directories->clear();
    RecordFile file;
    if (int16_t rc = read_service_record_file(path, PATH_RECORD_BYTES, &file)) return rc;
    if (!file.has_header()) return RC_SHORT;
    const int32_t highest = file.header().highest_used;
    // The count comes from the file, so it is checked before it is used as the loop's limit. 0 is
    // valid and gives an empty list.
    if (highest < 0 || highest > PATH_NUMBER_MAX) return RC_BAD_REGISTRY_ENTRY;
    for (int32_t p = 1; p <= highest; ++p) {
        const uint8_t* record = file.record(p);
        if (record == nullptr) return RC_SHORT;
        directories->push_back(stored_text(record, 0, PATH_RECORD_BYTES));
    }
    return RC_OK;
}

}  // namespace kv
