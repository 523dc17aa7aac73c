// Files as tests look at them: the bytes a file holds, a file written anew with given contents,
// and bytes overwritten in place to damage a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::test {

// The bytes of the file; none when it cannot be read.
std::vector<uint8_t> file_contents(const std::string& path);

// The bytes of the file as a text; empty when it cannot be read.
std::string file_text(const std::string& path);

// Writes (replacing) the file with `contents`.
void write_file(const std::string& path, std::string_view contents);
void write_file(const std::string& path, const std::vector<uint8_t>& contents);

// Overwrites bytes of an existing file at `offset`, leaving the rest as it is; a missing file
// fails the test.
void patch_file(const std::string& path, long offset, const std::vector<uint8_t>& bytes);

}  // namespace kv::test
