/*
 * Defines the shared `ctx` and resets it by assigning a default-constructed RunContext.
 */
#include "base/run_context.h"

namespace kv {

RunContext ctx;

void reset_run_context() { ctx = RunContext{}; }

}  // namespace kv
