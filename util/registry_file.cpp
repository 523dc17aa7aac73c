/*
 * The three calls ignore their arguments and return -1, so no file comes from them.
 */
#include "util/registry_file.h"

namespace kv {

int key_save_length_of(const FileSpec&) { return -1; }  // PLACEHOLDER
int16_t write_registry(const char*, std::span<const FileSpec>) { return -1; }  // PLACEHOLDER
int16_t write_path_table(const char*, std::span<const std::string>) { return -1; }  // PLACEHOLDER

}  // namespace kv
