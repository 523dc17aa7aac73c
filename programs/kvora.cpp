// The product menu KVORA.EXE: starts the Accounts Receivable module or the utility, or ends the
// session. Every program reaches it with the request "KVORA.OVR" (the call name "MAINMENU"),
// which the front end turns into a start of this program file.
#include "base/run_context.h"
#include "frame/chaining.h"
#include "frame/program_init.h"
#include "frame/program_table.h"
#include "frame/upcall_registration.h"
#include "system/process.h"
#include "tools/plain_program.h"

namespace kv {
namespace {

constexpr MenuChoice PRODUCT_CHOICES[] = {
    {'A', "Accounts Receivable"},
    {'U', "Utilities"},
    {'E', "End the session"},
};

int16_t product_menu() {
    set_program_identity("VORA", 0, "Product Menu");
    program_init();
    switch (choose_from_menu(ctx.program_title, PRODUCT_CHOICES)) {
    case 0: run_program("PKVAR00");
    case 1: run_program("PUTIL00");
    default: terminate(0);
    }
}

// The product menu is requested by its own name, "KVORA.OVR", or as program 00 of its
// application (the program file's own name, or "P00" of a program of VORA).
const ProgramEntry PRODUCT_MENU_PROGRAMS[] = {
    {PRODUCT_MENU_REQUEST, product_menu, "00"},
    {"VORA00", product_menu, "00"},
    {},
};

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
    kv::register_upcalls();
    kv::ctx.program_table = kv::PRODUCT_MENU_PROGRAMS;
    kv::program_file_main(argc, argv, "VORA0002.OVR", kv::dispatch_request);
}
