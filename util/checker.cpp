/*
 * Answers every check with -1, ignoring its arguments, so the findings and the string list stay
 * unchanged.
 */
#include "util/checker.h"

namespace kv {

int check_index(int16_t, Findings&, std::vector<std::string>*) { return -1; }  // PLACEHOLDER
int check_data_file(int16_t, Findings&) { return -1; }  // PLACEHOLDER
int check_index_entries(int16_t, int16_t, bool, Findings&) { return -1; }  // PLACEHOLDER
int check_files(int16_t, Findings&) { return -1; }  // PLACEHOLDER

}  // namespace kv
