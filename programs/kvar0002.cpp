// Program file 00: the module menu KVAR00 and the maintenance programs KVAR01 to KVAR06. Until
// they are built, each runs the "not available yet" stand-in of the program table.
#include "frame/program_table.h"

int main(int argc, char** argv) { kv::run_program_file(argc, argv, "KVAR0002.OVR", {}); }
