#include "frame/module_menu.h"

namespace kv {

int16_t KVAR00() { return -1; }  // PLACEHOLDER

int16_t program_help() { return -1; }  // PLACEHOLDER

int16_t change_working_date() { return -1; }  // PLACEHOLDER

int16_t change_company() { return -1; }  // PLACEHOLDER

}  // namespace kv
