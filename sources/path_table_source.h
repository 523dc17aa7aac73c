// The path table as administrators write it: one line "path <number> <directory>" per path
// number (sources/source_text.h form), compiled into UTPATHTB.DAT by write_path_table, and the way
// back from an installed table to source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/source_text.h"

namespace kv {

// Directories by path number (element p - 1 holds path p). Relative directories (not starting
// with "/") get `base` put in front; numbers left out hold an empty directory. False with
// `error` naming the file and line of the first fault.
bool compile_path_table(const std::vector<SourceLine>& lines, const std::string& base,
                        std::vector<std::string>* directories, std::string* error);
// The source form of a path table's directories.
std::string path_table_source_text(const std::vector<std::string>& directories);
// Reads an installed path table; 0 or a system result code.
int16_t read_path_table(const std::string& path, std::vector<std::string>* directories);

}  // namespace kv
