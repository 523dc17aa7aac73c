// Program file 00: the module menu KVAR00 and the maintenance programs KVAR01 to KVAR06. A
// program not bound here runs the "not available yet" stand-in of the program table.
#include "frame/module_menu.h"
#include "frame/program_table.h"
#include "maintenance/budget_master.h"
#include "maintenance/customer_master.h"
#include "maintenance/department_master.h"
#include "maintenance/salesperson_master.h"
#include "maintenance/ship_to_master.h"
#include "maintenance/tax_master.h"

namespace {

const kv::ProgramBinding OWN_PROGRAMS[] = {
    {"KVAR00", kv::KVAR00},
    {"KVAR01", kv::KVAR01},
    {"KVAR02", kv::KVAR02},
    {"KVAR03", kv::KVAR03},
    {"KVAR04", kv::KVAR04},
    {"KVAR05", kv::KVAR05},
    {"KVAR06", kv::KVAR06},
};

}  // namespace

int main(int argc, char** argv) { kv::run_program_file(argc, argv, "KVAR0002.OVR", OWN_PROGRAMS); }
