#include "data/sys_service.h"

namespace kv {

// PLACEHOLDER
PrinterState& printer_state() {
    static PrinterState state;
    return state;
}

}  // namespace kv
