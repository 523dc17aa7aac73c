#include "frame/program_table.h"

namespace kv {

ProgramTable make_program_table(const char*, std::span<const ProgramBinding>) {
    return {};  // PLACEHOLDER
}
int find_program(const char*) { return 0; }       // PLACEHOLDER
int16_t program_not_available() { return -1; }   // PLACEHOLDER

}  // namespace kv
