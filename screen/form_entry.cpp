#include "screen/form_entry.h"

namespace kv {

int16_t enter_form(int, int, int16_t*) { return -1; }  // PLACEHOLDER
int16_t store_value(int, char*) { return -1; }  // PLACEHOLDER
int16_t check_entry(int, char*) { return -1; }  // PLACEHOLDER
int16_t parse_number(const char*, void*, char) { return -1; }  // PLACEHOLDER
int16_t in_range(const char*, const char*, const char*) { return -1; }  // PLACEHOLDER

}  // namespace kv
