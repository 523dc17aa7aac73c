// Program file 01: the maintenance programs KVAR07 and KVAR08 and the reports KVAR09 to KVAR16.
// Until they are built, each runs the "not available yet" stand-in of the program table.
#include "frame/program_table.h"

int main(int argc, char** argv) { kv::run_program_file(argc, argv, "KVAR0102.OVR", {}); }
