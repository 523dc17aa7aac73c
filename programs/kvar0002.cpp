// Program file 00: the module menu and the maintenance programs of the first file.
#include "frame/startup.h"

namespace {
// Until the program table arrives no request can be carried out.
int16_t not_dispatchable(const char*) { return 1; }
}  // namespace

int main(int argc, char** argv) { kv::program_file_main(argc, argv, "KVAR0002.OVR", not_dispatchable); }
