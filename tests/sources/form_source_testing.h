// What the tests of the screen and the report sources share: format records spelled out, the
// round trip of a format file through its source, and damaged copies of a good file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "files/screen_format_file.h"
#include "sources/field_form.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv::test {

// A record with the given bytes at their offsets and zeros elsewhere.
inline FormRecord bytes_at(std::initializer_list<std::pair<int, std::vector<uint8_t>>> parts) {
    FormRecord record{};
    for (const auto& [offset, bytes] : parts) {
        std::memcpy(&record[offset], bytes.data(), bytes.size());
    }
    return record;
}

// The bytes of a text, without its NUL.
inline std::vector<uint8_t> text(const char* s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

// The compiler and the decompiler of a kind of format file (compile_screens, decompile_screens).
using FormCompiler = bool (*)(const std::vector<std::string>& source_paths, const std::string& app,
                              const FormDictionary& dictionary, const std::string& file_path,
                              std::string* error);
using FormDecompiler = bool (*)(const std::string& file_path, const std::string& app,
                                std::string* source, std::string* error);

// Decompiles the format file of KVAR at `path` into `source`, which compiles (in `dir`) to the
// same bytes again.
inline void expect_same_bytes_again(FormCompiler compile, FormDecompiler decompile,
                                    const FormDictionary& dictionary, const std::string& path,
                                    const TempDir& dir, std::string* source) {
    std::string error;
    ASSERT_TRUE(decompile(path, "KVAR", source, &error)) << error;
    write_file(dir.path("again.src"), *source);
    ASSERT_TRUE(compile({dir.path("again.src")}, "KVAR", dictionary, dir.path("AGAIN.DAT"), &error))
        << error;
    EXPECT_EQ(file_contents(dir.path("AGAIN.DAT")), file_contents(path));
}

// Compiles `text`, a source of KVAR, into the file `name` in `dir`; it decompiles to the same
// text and compiles again to the same bytes.
inline void expect_round_trip(FormCompiler compile, FormDecompiler decompile,
                              const FormDictionary& dictionary, const std::string& text,
                              const std::string& name, const TempDir& dir) {
    const std::string path = dir.path(name);
    write_file(dir.path("every.src"), text);
    std::string error;
    ASSERT_TRUE(compile({dir.path("every.src")}, "KVAR", dictionary, path, &error)) << error;
    std::string source;
    expect_same_bytes_again(compile, decompile, dictionary, path, dir, &source);
    EXPECT_EQ(source, text);
}

// A few bytes of a good format file overwritten with `value` at `offset`.
struct FormFileDamage {
    const char* what;
    size_t offset;
    std::vector<uint8_t> value;
};

// Writes `bytes` with `damage` applied as DAMAGED.DAT in `dir` and sets `path` to it.
inline void write_damaged_copy(const std::vector<uint8_t>& bytes, const FormFileDamage& damage,
                               const TempDir& dir, std::string* path) {
    ASSERT_LE(damage.offset + damage.value.size(), bytes.size()) << damage.what;
    std::vector<uint8_t> damaged = bytes;
    std::memcpy(&damaged[damage.offset], damage.value.data(), damage.value.size());
    *path = dir.path("DAMAGED.DAT");
    write_file(*path, damaged);
}

// The decompiler refuses the file at `path` with the error `expected`.
inline void expect_decompile_refused(FormDecompiler decompile, const std::string& path,
                                     const std::string& expected) {
    std::string source, error;
    EXPECT_FALSE(decompile(path, "KVAR", &source, &error)) << path;
    EXPECT_EQ(error, expected);
}

}  // namespace kv::test
