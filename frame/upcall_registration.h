// Registers the routines of the frame and the screens that the lower layers call (base/upcalls.h).
// Every process does it first: the program files' entry points, kvutil and the tests' process
// reset.
#pragma once

namespace kv {

void register_upcalls();

}  // namespace kv
