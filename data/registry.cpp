/*
 * Gives fixed answers for the registry: -1 for opens, closes and path lookups, and a null pointer
 * where a field is asked for. The two name builders store a NUL in the first byte without
 * consulting the size, so their destination must hold at least one byte.
 */
#include "data/registry.h"

namespace kv {

int16_t open_files(const char*, const char*, OpenRequest*) { return -1; }  // PLACEHOLDER
int16_t report_open_failure(OpenWork&, int16_t, OpenStage, int16_t) { return -1; }  // PLACEHOLDER
int16_t close_files(const OpenRequest*) { return -1; }  // PLACEHOLDER
FieldDescriptor* find_field(int16_t, uint16_t, int16_t) { return nullptr; }  // PLACEHOLDER
int16_t find_open_file(const char*, const char*, int16_t) { return -1; }  // PLACEHOLDER
int16_t lookup_path(uint8_t, char*) { return -1; }  // PLACEHOLDER
int16_t create_path_table(char*, int16_t*) { return -1; }  // PLACEHOLDER
int16_t record_in_use(int32_t, int16_t) { return -1; }  // PLACEHOLDER
const char* file_name_text(int16_t) { return ""; }  // PLACEHOLDER
void registry_name(char* d, size_t, const char*, const char*) { d[0] = 0; }  // PLACEHOLDER
void data_file_name(char* d, size_t, const char*, const char*, const char*, int) { d[0] = 0; }  // PLACEHOLDER

}  // namespace kv
