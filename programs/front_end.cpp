// The front end KVORAC.EXE, through which one program file starts another. Started as
//   KVORAC.EXE <directory><application><file number>02.EXE <request>
// it replaces itself with that program file, first as named and then from the VPROGS
// directory, passing the request on as the program file's first argument. The product menu's
// request "KVORA.OVR" arrives with the program file KVORA.EXE and is started the same way.
// A program file that cannot be started is reported, and the user goes on at the product menu
// rather than at a terminal whose program has ended.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/run_context.h"
#include "platform/os.h"
#include "system/process.h"

namespace {

constexpr const char* PRODUCT_MENU_FILE = "KVORA.EXE";

void say(const std::string& text) {
    kv::os().console_write(text.data(), static_cast<int>(text.size()));
}

bool names_program_file(const std::string& name) {
    constexpr std::string_view ending = ".EXE";
    return name.size() > ending.size() && name.ends_with(ending);
}

std::string base_name(const std::string& path) {
    size_t divider = path.find_last_of('/');
    return divider == std::string::npos ? path : path.substr(divider + 1);
}

// Starts the program file from the first of its places that takes it. Returns only when none
// did; lack of memory ends the front end.
void start(const std::string& name, const char* request) {
    for (std::string program : kv::program_file_places(name.c_str())) {
        std::string argument = request;
        char* const argv[] = {program.data(), argument.data(), nullptr};
        kv::os().replace_process(program.c_str(), argv);
        const int error = kv::os().last_error.error_class;
        if (error == ENOMEM || error == E2BIG) {
            say("\n\aInsufficient Memory Available. (" + name + ")\n");
            kv::os().exit_process(1);
        }
    }
}

void say_cannot_start(const std::string& name) {
    const bool product_menu = base_name(name) == PRODUCT_MENU_FILE;
    say(std::string("\nKVORAC.EXE: cannot start ") + (product_menu ? "the product menu " : "") +
        name + ": " + std::strerror(kv::os().last_error.error_class) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !names_program_file(argv[1])) {
        say("\nKVORAC.EXE: usage: KVORAC.EXE <program file>.EXE <request>\n");
        return 1;
    }
    const std::string target = argv[1];
    start(target, argv[2]);
    say_cannot_start(target);
    if (base_name(target) == PRODUCT_MENU_FILE)
        return 1;

    say("Touch any key to continue:");
    kv::os().console_raw(true);
    kv::os().console_read(-1);
    kv::os().console_raw(false);
    start(PRODUCT_MENU_FILE, kv::PRODUCT_MENU_REQUEST);
    say_cannot_start(PRODUCT_MENU_FILE);
    return 1;
}
