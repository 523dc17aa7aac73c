/*
 * Selects the installation the process works on by way of the variables VUSER, VFILES and VPROGS.
 * With a home directory, use_installation computes the layout and overwrites the variables;
 * without one it takes them as inherited. Both ways then pass the same checks, and startup_checks
 * runs only when all three variables are usable.
 */
#include "kvutil/environment.h"

#include <cstdlib>
#include <filesystem>

#include "base/run_context.h"
#include "system/process.h"

namespace kv::kvutil {

namespace {

constexpr const char* DIRECTORY_VARIABLES[] = {"VUSER", "VFILES", "VPROGS"};

bool directory_variable_usable(const char* variable, std::string* error) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        *error = std::string(variable) + " is not set: give --home DIR, or set VUSER, VFILES "
                                         "and VPROGS as for the programs";
        return false;
    }
    const std::string directory = value;
    if (directory.back() != '/') {
        *error = std::string(variable) + "=" + directory + " must end with \"/\"";
        return false;
    }
    if (!std::filesystem::is_directory(directory)) {
        *error = std::string(variable) + "=" + directory + " is not a directory";
        return false;
    }
    return true;
}

}  // namespace

void name_installation(const InstallLayout& layout) {
    // The last argument 1 overwrites an inherited value, so --home wins over variables already
    // set.
    setenv("VUSER", layout.user.c_str(), 1);
    setenv("VFILES", layout.files.c_str(), 1);
    setenv("VPROGS", layout.programs.c_str(), 1);
}

bool use_installation(const std::string& home, std::string* error) {
    if (!home.empty()) {
        // Made absolute and normalized first: "../kv" given in /data/app becomes /data/kv.
        const InstallLayout layout =
            install_layout(std::filesystem::absolute(home).lexically_normal().string());
        if (!std::filesystem::is_directory(layout.user)) {
            *error = "no installation in " + layout.home + " (kvutil install makes one)";
            return false;
        }
        name_installation(layout);
    }
    for (const char* variable : DIRECTORY_VARIABLES)
        if (!directory_variable_usable(variable, error)) return false;
    // Set before startup_checks, so that messages raised there are held back as well.
    ctx.message_pending = true;
    startup_checks();
    return true;
}

}  // namespace kv::kvutil
