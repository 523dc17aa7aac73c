/*
 * Turns "path NUMBER DIRECTORY" statements into a table of directories, writes such a table back
 * as statements, and loads one from its stored file. The vector of strings is the form they share:
 * element 0 is path 1, and an empty string stands for a number without a directory. Loading a file
 * and passing the result to path_table_source_text leads from the stored table back to source.
 */
#include "util/path_table_source.h"

#include <cstring>

#include "data/record_file.h"
#include "data/registry.h"
#include "data/result_codes.h"
#include "data/sys_service.h"

namespace kv {

namespace {

constexpr long PATH_NUMBER_MAX = 255;

}  // namespace

bool compile_path_table(const std::vector<SourceLine>& lines, const std::string& base,
                        std::vector<std::string>* directories, std::string* error) {
    directories->clear();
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
        // With base "/srv/", "data/" becomes "/srv/data/"; an empty directory stays empty. The
        // length is tested after this, so the base counts towards it.
        if (!directory.empty() && directory[0] != '/') directory = base + directory;
        if (directory.size() >= PATH_RECORD_BYTES) {
            return source_fault(line,
                                "the directory is longer than " +
                                    std::to_string(PATH_RECORD_BYTES - 1) + " characters",
                                error);
        }
        if (!directory.empty() && directory.back() != '/') {
            return source_fault(line, "the directory must end with \"/\"", error);
        }
        // Numbers may come in any order: path 3 first grows the table to three, leaving 1 and 2
        // empty until their statements come.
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
    for (size_t p = 0; p < directories.size(); ++p)
        out += "path " + std::to_string(p + 1) + " " + source_quote(directories[p]) + "\n";
    return out;
}

int16_t read_path_table(const std::string& path, std::vector<std::string>* directories) {
    directories->clear();
    std::string name = path;
    int16_t handle = -1;
    int16_t rc = svc_open(name.data(), OPEN_SHARED, &handle);
    if (rc != RC_OK) return rc;
    uint8_t bytes[FILE_HEADER_BYTES];
    rc = svc_read(bytes, 0, FILE_HEADER_BYTES, handle);
    const int32_t highest = decode_file_header(bytes).highest_used;
    // The highest record number bounds the loop below, so a value outside 0 to 255 stops the
    // reading before it starts.
    if (rc == RC_OK && (highest < 0 || highest > PATH_NUMBER_MAX)) rc = RC_BAD_REGISTRY_ENTRY;
    char record[PATH_RECORD_BYTES + 1] = {};
    for (int32_t p = 1; rc == RC_OK && p <= highest; ++p) {
        rc = svc_read(record, p, PATH_RECORD_BYTES, handle);
        if (rc == RC_OK) directories->push_back(std::string(record, strnlen(record, PATH_RECORD_BYTES)));
    }
    // A failed read ends the loop through rc and still closes the handle; the directories read
    // before it stay in the vector.
    svc_close(handle);
    return rc;
}

}  // namespace kv
