// The utility application's program file UTIL0002.EXE: the utility menu UTIL00 and Utility
// Program 2, "Specify Station" (UTIL02), which every program requests while its terminal is not
// set up.
#include "base/run_context.h"
#include "frame/chaining.h"
#include "frame/program_init.h"
#include "frame/program_table.h"
#include "frame/upcall_registration.h"
#include "system/process.h"
#include "tools/plain_program.h"
#include "tools/station_setup.h"

namespace kv {
namespace {

constexpr MenuChoice UTILITY_CHOICES[] = {
    {'S', "Specify Station: name this station and choose its terminal profile"},
    {'P', "Product menu"},
    {'E', "End the session"},
};

int16_t utility_menu() {
    set_program_identity("UTIL", 0, "Utilities");
    program_init();
    switch (choose_from_menu(ctx.program_title, UTILITY_CHOICES)) {
    case 0: run_program("P02");
    case 1: run_program("MAINMENU");
    default: terminate(0);
    }
}

// The utility's own program table: both programs live in this program file ("00").
const ProgramEntry UTILITY_PROGRAMS[] = {
    {"UTIL00", utility_menu, "00"},
    {"UTIL02", specify_station, "00"},
    {},
};

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
    kv::register_upcalls();
    kv::ctx.program_table = kv::UTILITY_PROGRAMS;
    kv::program_file_main(argc, argv, "UTIL0002.OVR", kv::dispatch_request);
}
