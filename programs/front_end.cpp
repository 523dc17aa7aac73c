// The front end KVORAC.EXE, through which one program file starts another. Started as
//   KVORAC.EXE <directory><application><file number>02.EXE <request>
// it replaces itself with that program file, first as named and then from the VPROGS
// directory, passing the request on as the program file's first argument. The product menu's
// request "KVORA.OVR" arrives with the program file KVORA.EXE and is started the same way.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/os.h"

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

// Returns only when the program file could not be started; false for lack of memory.
bool start(const std::string& path, const char* request) {
    std::string program = path;
    std::string argument = request;
    char* const argv[] = {program.data(), argument.data(), nullptr};
    kv::os().replace_process(program.c_str(), argv);
    int error = kv::os().last_error.error_class;
    return error != ENOMEM && error != E2BIG;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !names_program_file(argv[1])) {
        say("\nKVORAC.EXE: usage: KVORAC.EXE <program file>.EXE <request>\n");
        return 1;
    }
    const std::string target = argv[1];
    const char* request = argv[2];

    bool memory_enough = start(target, request);
    const char* programs = kv::os().get_env("VPROGS");
    if (memory_enough && programs != nullptr) {
        memory_enough = start(std::string(programs) + base_name(target), request);
    }
    if (!memory_enough) {
        say("\n\aInsufficient Memory Available. (" + target + ")\n");
        return 1;
    }

    const bool product_menu = base_name(target) == PRODUCT_MENU_FILE;
    say(std::string("\nKVORAC.EXE: cannot start ") + (product_menu ? "the product menu " : "") +
        target + ": " + std::strerror(kv::os().last_error.error_class) + "\n");
    return 1;
}
