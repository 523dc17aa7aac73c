#include "frame/report_state_hook.h"

namespace kv {
namespace {

// Constant-initialised, so that a registration from another unit's static initialiser finds it.
ReportStateReset registered_reset = nullptr;

}  // namespace

void set_report_state_reset(ReportStateReset reset) { registered_reset = reset; }

void reset_report_state() {
    if (registered_reset != nullptr)
        registered_reset();
}

}  // namespace kv
