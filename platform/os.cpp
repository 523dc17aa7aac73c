#include "platform/os.h"

#include "platform/posix_os.h"

namespace kv {

namespace {
Os* installed = nullptr;  // a replacement installed by a test, or none
}

PosixOs& posix_os() {
    static PosixOs instance;
    return instance;
}

Os& os() { return installed ? *installed : posix_os(); }

Os* set_os(Os* replacement) {
    Os* previous = &os();
    installed = replacement == &posix_os() ? nullptr : replacement;
    return previous;
}

}  // namespace kv
