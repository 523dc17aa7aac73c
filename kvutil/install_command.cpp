// install DIR: a new installation in DIR, compiled from the installation sources.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "kvutil/command.h"
#include "kvutil/environment.h"
#include "tools/installation.h"

namespace kv::kvutil {

namespace {

// The directory of the running kvutil: the executables were built beside it.
std::string own_directory() {
    // On Linux this link leads to the running executable: /opt/build/kvutil gives "/opt/build/".
    // When it cannot be read the result is empty.
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.parent_path().string() + "/";
}

// Brings a directory, given or default, to the form with a closing slash: "out" becomes "out/". An
// empty one stays empty, since adding a slash would turn it into the root directory.
std::string directory_option(const Arguments& arguments, const char* option,
                             const std::string& fallback) {
    std::string directory = arguments.value(option, fallback);
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

int install(const Arguments& arguments) {
    // An absolute path keeps the export line printed at the end valid from any working directory;
    // "../kv" given in /data/app is shown as /data/kv.
    const std::string home =
        std::filesystem::absolute(arguments.words[0]).lexically_normal().string();
    const InstallLayout layout = install_layout(home);
    InstallOptions options;
    options.sources = directory_option(arguments, "--sources", KV_SOURCE_DIR);
    options.binaries = directory_option(arguments, "--binaries", own_directory());
    options.profile = arguments.value("--profile");
    options.replace = arguments.has("--force");
    // The run-time library finds its files through these variables, and run() does not call
    // use_installation for this command, so they must be set before make_installation starts.
    name_installation(layout);
    std::vector<std::string> report;
    std::string error;
    const int16_t rc = make_installation(layout, options, &report, &error);
    // Printed before the result is tested, so that the report lines gathered before a failure are
    // shown too.
    print_lines(report);
    if (rc != 0) return failure(error);
    std::cout << "\nInstalled in " << layout.home << ". The programs find it through:\n"
              << "  export VUSER=" << layout.user << " VFILES=" << layout.files
              << " VPROGS=" << layout.programs << "\n"
              << "kvutil finds it so too, or with --home " << layout.home << ".\n"
              << "Next: kvutil --home " << layout.home << " company add CODE NAME\n";
    return EXIT_DONE;
}

}  // namespace

// The command is marked as needing no installation, because DIR may not exist yet. For such a
// command run() skips the environment checks and refuses --home; the place comes from the one
// required word.
Command install_command() {
    return {"install",
            "DIR [--profile NAME] [--sources DIR] [--binaries DIR] [--force]",
            "make an installation in DIR",
            "Lays out DIR/user/ (VUSER), DIR/files/ (VFILES), DIR/programs/ (VPROGS) and the data\n"
            "directories of the path table, compiles every installation source (path table,\n"
            "messages, help, dictionaries, screen and report formats, terminals and printers,\n"
            "application table), sets up terminals 0 to 31 from a terminal profile, places the\n"
            "executables and prints the environment to set. Companies are added afterwards with\n"
            "`company add`; an existing installation is refused unless --force is given, which\n"
            "replaces its configuration and keeps its companies.",
            1,
            1,
            {{"--profile", "NAME", "terminal profile of terminals 0 to 31 (default ansi)"},
             {"--sources", "DIR", "the installation sources (default: the source tree's)"},
             {"--binaries", "DIR", "where the built executables are (default: beside kvutil)"},
             {"--force", nullptr, "replace the configuration of an existing installation"}},
            false,
            install};
}

}  // namespace kv::kvutil
