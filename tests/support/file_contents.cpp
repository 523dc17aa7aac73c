/*
 * Reads and writes whole files in binary mode, so line ends and NULs pass unchanged. Both readers
 * copy straight from the stream buffer, which keeps the blanks that formatted input would skip.
 */
#include "tests/support/file_contents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace kv::test {

std::vector<uint8_t> file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, std::string_view contents) {
    // The unnamed stream closes at the end of this statement, so a caller can reopen the file at
    // once.
    std::ofstream(path, std::ios::binary)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void write_file(const std::string& path, const std::vector<uint8_t>& contents) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(contents.data()),
                                      contents.size()));
}

void patch_file(const std::string& path, long offset, const std::vector<uint8_t>& bytes) {
    // Mode "r+b" keeps the bytes outside the patch and creates nothing; "wb" would empty the file
    // first.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << path;
    std::fseek(file, offset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace kv::test
