// Program file 01: the remaining maintenance programs and the master-file reports.
#include "frame/startup.h"

namespace {
// Until the program table arrives no request can be carried out.
int16_t not_dispatchable(const char*) { return 1; }
}  // namespace

int main(int argc, char** argv) { kv::program_file_main(argc, argv, "KVAR0102.OVR", not_dispatchable); }
