// The maintenance pattern shared by the master-file programs: start-up, action loop with sure
// mode, record selection by access key, and the sequence of form groups with backing out.
#pragma once

#include <cstdint>

namespace kv {

// Blanks the display of group 2 and of groups 8 to 12.
void blank_groups();

}  // namespace kv
