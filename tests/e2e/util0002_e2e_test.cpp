// Specify Station (UTIL0002.EXE) and the product menu (KVORA.EXE) as users meet them, in a
// pseudo-terminal on a throw-away installation: a terminal that is not set up, the record that
// Specify Station writes, a console waiting while UTCONFIG.DAT is held, the product menu's
// choices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "files/config_files.h"
#include "platform/fake/fake_os.h"
#include "tests/support/installation.h"
#include "tests/support/keys.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::PtySession;
using test::TempDir;

constexpr const char* UNDEFINED = "UNDEFINED";
// Texts only the product menu and only the utility menu show.
constexpr const char* PRODUCT_MENU = "Accounts Receivable";
constexpr const char* UTILITY_MENU = "Specify Station: name this station";
constexpr const char* NO_DATE = "00/00/00";

// A profile driving the emulated colour text memory, with plain PC attribute bytes.
TerminalProfile pc_profile() {
    TerminalProfile profile{"PC", "PC console, colour text memory",
                            ansi_terminal_record(UNDEFINED, NO_DATE, 2)};
    const uint8_t attributes[7] = {0x07, 0x0F, 0x70, 0x70, 0x1F, 0x0F, 0x70};
    for (int i = 0; i < 7; ++i) profile.record[TR_ATTRIBUTES + i * TR_FIELD_WIDTH] = attributes[i];
    return profile;
}

const TerminalProfile ANSI_PROFILE{"ANSI", "ANSI or xterm terminal",
                                   ansi_terminal_record(UNDEFINED, NO_DATE, 0)};

// An installation: UTCONFIG.DAT with every terminal on the ANSI profile and not set up (or
// named), and the profile library with the ANSI and the PC profile. VUSER, VFILES and VPROGS are
// the directory, which links to the built executables (so that tests running at the same time
// never probe one directory from the same terminal). The files are written through the platform
// fake, which also gives the test its own handle to hold UTCONFIG.DAT with.
class StationInstallation {
public:
    explicit StationInstallation(const std::map<int, std::string>& named = {}) {
        std::map<int, TerminalRecord> terminals;
        for (int t = 0; t < APPLICATION_TERMINALS; ++t) {
            const auto it = named.find(t);
            const char* name = it == named.end() ? UNDEFINED : it->second.c_str();
            terminals[t] = ansi_terminal_record(name, NO_DATE, 0);
        }
        EXPECT_EQ(write_config_file(dir.prefix(), terminals, {}), 0);
        EXPECT_EQ(write_profile_library(dir.prefix(), {ANSI_PROFILE, pc_profile()}), 0);
        for (const char* program : {"KVORAC.EXE", "KVORA.EXE", "UTIL0002.EXE", "KVAR0002.EXE"})
            std::filesystem::create_symlink(test::bin_dir() + program, dir.path(program));
    }
    ~StationInstallation() { release(); }

    std::map<std::string, std::string> env(int terminal) const {
        return {{"VUSER", dir.prefix()}, {"VFILES", dir.prefix()}, {"VPROGS", dir.prefix()},
                {"TERMNO", std::to_string(terminal)}};
    }
    std::unique_ptr<PtySession> start(const std::string& program, int terminal,
                                      const std::vector<std::string>& args = {}) const {
        return std::make_unique<PtySession>(test::bin_dir() + program, args, env(terminal),
                                            dir.prefix());
    }

    // The terminal's record of UTCONFIG.DAT as the file holds it now.
    TerminalRecord record(int terminal) const {
        std::ifstream file(dir.path("UTCONFIG.DAT"), std::ios::binary);
        file.seekg(static_cast<std::streamoff>(TERMINAL_RECORD_SIZE) * (terminal + 1));
        TerminalRecord record{};
        file.read(reinterpret_cast<char*>(record.data()), TERMINAL_RECORD_SIZE);
        EXPECT_TRUE(file.good()) << "terminal " << terminal;
        return record;
    }
    static std::string station(const TerminalRecord& record) {
        return reinterpret_cast<const char*>(record.data() + TR_STATION_NAME);
    }

    // Holds UTCONFIG.DAT exclusively, as a station writing its record does.
    void hold() {
        ASSERT_LT(held_, 0);
        ASSERT_EQ(fake_.open_file(dir.path("UTCONFIG.DAT").c_str(), ShareMode::exclusive, &held_),
                  0);
    }
    void release() {
        if (held_ >= 0) fake_.close_file(held_);
        held_ = -1;
    }

    TempDir dir;

private:
    FakeOs fake_;
    int16_t held_ = -1;
};

// Every profile byte from the end of the station name to the working date.
bool has_profile_display(const TerminalRecord& record, const TerminalProfile& profile) {
    return std::equal(record.begin() + TR_FIELD_WIDTH, record.begin() + TR_WORKING_DATE,
                      profile.record.begin() + TR_FIELD_WIDTH);
}

// The last line of the Specify Station form: the whole form is on the screen.
constexpr const char* FORM_DRAWN = "up from the name leaves.";

// Types a station name and a profile into the Specify Station form.
void fill_in(PtySession& session, const std::string& name, const std::string& profile) {
    ASSERT_TRUE(session.wait_for(FORM_DRAWN)) << session.screen().text();
    session.type(name + "\r" + profile + "\r");
}

TEST(SpecifyStationE2E, UndefinedTerminalGetsItsStationThenTheProgramItsScreen) {
    struct Case {
        const char* program;
        const char* own_screen;
    };
    const Case cases[] = {{"KVORA.EXE", PRODUCT_MENU}, {"UTIL0002.EXE", UTILITY_MENU}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        StationInstallation installation;
        auto session = installation.start(c.program, 3);
        ASSERT_TRUE(session->wait_for(FORM_DRAWN)) << session->screen().text();
        EXPECT_TRUE(session->screen().contains("Specify Station"));
        EXPECT_TRUE(session->screen().contains("ANSI or xterm terminal"));
        EXPECT_TRUE(session->screen().contains("PC console, colour text memory"));

        session->type("undefined\r");
        EXPECT_TRUE(session->wait_for("A station needs a name, and not UNDEFINED."));
        session->type("Front desk\rnosuch\r");
        EXPECT_TRUE(session->wait_for("No profile of that name is installed."));
        session->type("pc\r");
        ASSERT_TRUE(session->wait_for("Terminal 3 is station Front desk, with the profile PC."))
            << session->screen().text();
        EXPECT_EQ(StationInstallation::station(installation.record(3)), "Front desk");
        session->type(" ");
        ASSERT_TRUE(session->wait_for(c.own_screen)) << session->screen().text();
        EXPECT_TRUE(session->screen().contains("Front desk"));

        const TerminalRecord written = installation.record(3);
        EXPECT_TRUE(has_profile_display(written, pc_profile()));
        // The program that followed found the working date unset and set it.
        EXPECT_STRNE(reinterpret_cast<const char*>(written.data() + TR_WORKING_DATE), NO_DATE);
        EXPECT_EQ(StationInstallation::station(installation.record(2)), UNDEFINED);
        EXPECT_EQ(StationInstallation::station(installation.record(4)), UNDEFINED);
    }
}

TEST(SpecifyStationE2E, WrittenRecordIsWhatTheNextStartLoads) {
    StationInstallation installation;
    {
        // Requested by a program of another program file for a terminal not set up.
        auto session = installation.start("UTIL0002.EXE", 5, {"UTIL0202.OVR"});
        fill_in(*session, "Stock room", "ansi");
        ASSERT_TRUE(session->wait_for("Touch any key to continue:"));
        session->type(" ");
        ASSERT_TRUE(session->wait_for(PRODUCT_MENU)) << session->screen().text();
        session->type("e");
        EXPECT_EQ(session->wait_exit(), 0);
    }
    auto again = installation.start("KVORA.EXE", 5);
    ASSERT_TRUE(again->wait_for(PRODUCT_MENU)) << again->screen().text();
    EXPECT_TRUE(again->screen().contains("Stock room"));
    EXPECT_EQ(again->output().find("Specify Station"), std::string::npos);

    // Another terminal of the same file is still not set up.
    auto other = installation.start("KVORA.EXE", 6);
    EXPECT_TRUE(other->wait_for(FORM_DRAWN)) << other->screen().text();
}

TEST(SpecifyStationE2E, ConsoleStartingWhileTheFileIsHeldWaitsForIt) {
    StationInstallation installation({{1, "Front desk"}});
    installation.hold();
    auto session = installation.start("KVORA.EXE", 1);
    ASSERT_TRUE(session->wait_for("Press 'Q' to Quit")) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("The UTCONFIG.DAT file is locked."));
    EXPECT_TRUE(session->screen().contains("using Utility Program 2, Specify Station."));
    EXPECT_FALSE(session->wait_for(PRODUCT_MENU, 300));

    installation.release();
    EXPECT_TRUE(session->wait_for(PRODUCT_MENU)) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("Front desk"));
}

TEST(SpecifyStationE2E, WritingWaitsWhileAnotherStationHoldsTheFile) {
    StationInstallation installation;
    auto session = installation.start("UTIL0002.EXE", 7, {"UTIL0202.OVR"});
    ASSERT_TRUE(session->wait_for(FORM_DRAWN)) << session->screen().text();
    installation.hold();
    session->type("Counter\r");

    // Giving up the wait writes nothing.
    session->type("\r");
    ASSERT_TRUE(session->wait_for("UTCONFIG.DAT is held by another station: waiting."))
        << session->screen().text();
    session->type("q");
    ASSERT_TRUE(session->wait_for("The station was not written."));
    EXPECT_EQ(StationInstallation::station(installation.record(7)), UNDEFINED);

    // Waiting on, the record is written once the file is free.
    session->type("\r");
    ASSERT_TRUE(session->wait_for("UTCONFIG.DAT is held by another station: waiting."))
        << session->screen().text();
    EXPECT_FALSE(session->wait_for("Touch any key to continue:", 300));
    EXPECT_EQ(StationInstallation::station(installation.record(7)), UNDEFINED);
    installation.release();
    ASSERT_TRUE(session->wait_for("Terminal 7 is station Counter, with the profile ANSI."))
        << session->screen().text();
    EXPECT_EQ(StationInstallation::station(installation.record(7)), "Counter");
    EXPECT_TRUE(has_profile_display(installation.record(7), ANSI_PROFILE));
}

TEST(SpecifyStationE2E, LeavingWithoutWritingChangesNothing) {
    const std::string& up = test::keys::up;
    StationInstallation installation({{2, "Front desk"}});
    {
        // A terminal still not set up cannot run anything: the session ends.
        auto session = installation.start("UTIL0002.EXE", 4, {"UTIL0202.OVR"});
        ASSERT_TRUE(session->wait_for(FORM_DRAWN)) << session->screen().text();
        session->type(up);
        EXPECT_EQ(session->wait_exit(), 0);
        EXPECT_EQ(StationInstallation::station(installation.record(4)), UNDEFINED);
    }
    {
        // Chosen from the utility menu, it goes back there.
        auto session = installation.start("UTIL0002.EXE", 2);
        ASSERT_TRUE(session->wait_for(UTILITY_MENU)) << session->screen().text();
        session->type("s");
        ASSERT_TRUE(session->wait_for(FORM_DRAWN)) << session->screen().text();
        EXPECT_TRUE(session->screen().contains("Front desk"));
        session->type("Counter\r" + up + up);
        ASSERT_TRUE(session->wait_for(UTILITY_MENU)) << session->screen().text();
        EXPECT_EQ(StationInstallation::station(installation.record(2)), "Front desk");
    }
}

// The program a process runs now, by its command line.
std::vector<std::string> command_line(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::string> words;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\0', start);
        words.push_back(bytes.substr(start, end - start));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return words;
}

// Lets the session run until its process has become `program` started with `request`.
bool becomes(PtySession& session, const std::string& program, const std::string& request) {
    for (int i = 0; i < 50; ++i) {
        const std::vector<std::string> words = command_line(session.pid());
        if (words.size() == 2 && words[0].ends_with(program) && words[1] == request) return true;
        session.wait_for("\x01", 100);  // reads what the program writes meanwhile
    }
    return false;
}

TEST(ProductMenuE2E, EachChoiceGoesWhereItSays) {
    StationInstallation installation({{0, "Front desk"}});
    {
        auto session = installation.start("KVORA.EXE", 0);
        ASSERT_TRUE(session->wait_for("Type the letter of your choice:")) << session->screen().text();
        session->type("x");
        session->wait_for("\x01", 300);  // lets the answer to the key arrive
        EXPECT_GE(session->screen().bells(), 1);
        session->type("a");
        // The module has no company on this installation yet (message 25), then it starts.
        ASSERT_TRUE(session->wait_for("Please Enter RTN To Continue:")) << session->screen().text();
        session->type("\r");
        EXPECT_TRUE(becomes(*session, "KVAR0002.EXE", "KVAR0002.OVR")) << session->screen().text();
    }
    {
        auto session = installation.start("KVORA.EXE", 0);
        ASSERT_TRUE(session->wait_for("Type the letter of your choice:"));
        session->type("U");
        EXPECT_TRUE(becomes(*session, "UTIL0002.EXE", "UTIL0002.OVR"));
        EXPECT_TRUE(session->wait_for(UTILITY_MENU)) << session->screen().text();
        session->type("p");
        EXPECT_TRUE(becomes(*session, "KVORA.EXE", "KVORA.OVR"));
        EXPECT_TRUE(session->wait_for(PRODUCT_MENU)) << session->screen().text();
    }
    {
        auto session = installation.start("KVORA.EXE", 0);
        ASSERT_TRUE(session->wait_for("Type the letter of your choice:"));
        session->type("e");
        EXPECT_EQ(session->wait_exit(), 0);
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// On an installation made by kvutil, a module program started on a terminal that was never set
// up passes through Specify Station and then shows its own screen.
TEST(SpecifyStationE2E, ModuleMenuOnAnUndefinedTerminalFollowsTheStationSetUp) {
    test::Installation installation;
    installation.patch_record(6, TR_STATION_NAME, UNDEFINED);
    auto session = installation.start("KVAR0002.EXE", 6);
    fill_in(*session, "Back office", "ansi");
    ASSERT_TRUE(session->wait_for("Touch any key to continue:")) << session->screen().text();
    session->type(" ");
    ASSERT_TRUE(session->wait_for("Select- Quit,Help,Date,New,#:")) << session->screen().text();
    EXPECT_TRUE(session->screen().contains("Harbourside Supply Co."));
    EXPECT_EQ(installation.record_bytes(6, TR_STATION_NAME, 12), std::string("Back office\0", 12));
}

}  // namespace
}  // namespace kv
