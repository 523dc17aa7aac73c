// The front door: ./run on a fresh machine builds, makes the demo installation by itself and
// opens the module menu; a second run reuses the installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace kv::test {
namespace {

// Starts the run script twice in a pseudo-terminal with one temporary home, and tells the runs
// apart by the notice of the demo installation. The environment built here points the script at
// that home and at the build tree the test binaries came from; the files are checked after both
// runs.
std::map<std::string, std::string> run_environment(const TempDir& home) {
    const std::filesystem::path build = std::filesystem::path(bin_dir()).parent_path().parent_path();
    std::map<std::string, std::string> env = {
        {"KV_HOME", home.path("installation")},
        {"KV_BUILD_DIR", build.string()},
        {"TERM", "xterm"},
        {"LANG", "C.UTF-8"},
    };
    // Copied when set, since a string cannot be made from a null pointer.
    if (const char* path = std::getenv("PATH")) env["PATH"] = path;
    return env;
}

TEST(RunScriptE2E, FirstRunMakesTheDemoInstallationAndOpensTheModuleMenu) {
    TempDir home;
    const std::string script = std::string(KV_SOURCE_DIR) + "/run";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Made inside the loop, so the first session is gone before the second starts.
        PtySession session("/bin/bash", {script}, run_environment(home), KV_SOURCE_DIR);
        // Two minutes, because the script may have to build first.
        ASSERT_TRUE(session.wait_for("Select- Quit,Help,Date,New,#:", 120000)) << session.screen().text();
        EXPECT_TRUE(session.screen().contains("Harbourside Supply Co."));
        EXPECT_EQ(session.output().find("Making the demo installation") != std::string::npos, run == 1);
        session.type("Q");
    }
    for (const char* file : {"user/UTCONFIG.DAT", "user/KVAR01FR.DAT", "user/KVGL01FR.DAT",
                             "data/KVGL0103.DAT", "files/UTMESSAG.DAT",
                             "programs/KVAR0002.EXE"}) {
        EXPECT_TRUE(std::filesystem::exists(home.path("installation/") + file)) << file;
    }
}

}  // namespace
}  // namespace kv::test
