#include "platform/os.h"

namespace kv {

namespace {
Os* current = nullptr;
}

// PLACEHOLDER until the POSIX implementation lands.
Os& os() { return *current; }

Os* set_os(Os* replacement) {
    Os* previous = current;
    current = replacement;
    return previous;
}

}  // namespace kv
