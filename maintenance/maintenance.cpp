#include "maintenance/maintenance.h"

namespace kv {

void blank_groups() {}  // PLACEHOLDER

}  // namespace kv
