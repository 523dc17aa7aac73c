#include "util/plain_screens.h"

namespace kv {

void draw_title_line(const char*) {}  // PLACEHOLDER

int choose_from_menu(const char*, std::span<const MenuChoice>) { return -1; }  // PLACEHOLDER

}  // namespace kv
