// Program file 00: the module menu KVAR00 and the maintenance programs KVAR01 to KVAR06. Until
// they are built, each runs the "not available yet" stand-in of the program table.
#include "frame/program_table.h"
#include "maintenance/customer_master.h"

namespace {

constexpr kv::ProgramBinding BINDINGS[] = {
    {"KVAR01", kv::KVAR01},
};

}  // namespace

int main(int argc, char** argv) { kv::run_program_file(argc, argv, "KVAR0002.OVR", BINDINGS); }
