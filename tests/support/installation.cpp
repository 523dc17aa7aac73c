/*
 * Builds an installation by running the real kvutil as a child process, then starts its programs
 * in pseudo-terminals and looks at what they show and write. Every kvutil call goes through
 * run_kvutil, which waits for the child and returns its status and output; programs instead run
 * alongside the test as a PtySession. The screen helpers rest on settle, which keeps reading
 * program output while it polls a condition. Printing to a file is a fixed dialogue of such waits
 * and keystrokes, and its lines are read only after the program is back at its menu.
 */
#include "tests/support/file_contents.h"
#include "tests/support/installation.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/run_context.h"

namespace kv::test {

namespace {

// Terminal 0 begins one whole record into the file, so terminal 2 at offset 5 is at three record
// sizes plus 5.
std::streamoff record_offset(int terminal, int offset) {
    return static_cast<std::streamoff>(TERMINAL_RECORD_SIZE) * (terminal + 1) + offset;
}

}  // namespace

CommandOutcome run_kvutil(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
    // The child's output goes to files rather than pipes, so it can write any amount while the
    // parent just waits.
    TempDir output;
    const std::string out = output.path("out"), err = output.path("err");
    std::vector<std::string> words{bin_dir() + "kvutil"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> settings;
    for (const auto& [name, value] : env) settings.push_back(name + "=" + value);
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending text
    // and its freopen would write it a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // These arrays point into the strings of words and settings, which stay alive in the child
        // until execve replaces it.
        std::vector<char*> argv, envp;
        for (std::string& word : words) argv.push_back(word.data());
        for (std::string& setting : settings) envp.push_back(setting.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // The child leaves with _exit, so it runs no destructors or exit handlers belonging to the
        // test process. Status 126 means that the redirection failed, 127 that kvutil could not be
        // started.
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(out), file_text(err)};
}

// Each step needs the one before it: the directory, then the company, then its demo data. An empty
// company code stops after the install, whatever demo says. A failed step is recorded as a test
// failure but does not end the constructor.
Installation::Installation(const std::string& company, const std::string& name, bool demo,
                           const std::vector<std::string>& add_options) {
    CommandOutcome made = run_kvutil({"install", home()});
    EXPECT_EQ(made.status, 0) << made.err;
    if (company.empty()) return;
    std::vector<std::string> add = {"--home", home(), "company", "add", company, name};
    add.insert(add.end(), add_options.begin(), add_options.end());
    made = run_kvutil(add);
    EXPECT_EQ(made.status, 0) << made.err;
    if (!demo) return;
    made = run_kvutil({"--home", home(), "demo", company});
    EXPECT_EQ(made.status, 0) << made.err;
}

CommandOutcome Installation::kvutil(std::vector<std::string> words) const {
    // The option goes in front of the subcommand: {"check", "01"} becomes --home, the directory,
    // check, 01. The child gets an empty environment, so nothing from the test's own settings
    // reaches it.
    words.insert(words.begin(), {"--home", home()});
    return run_kvutil(words);
}

void Installation::load(const std::string& source, const std::vector<std::string>& options) const {
    // The source is kept in the installation's directory, and a later load replaces it. The stream
    // below is closed before kvutil opens the file.
    const std::string path = home() + "records.src";
    std::ofstream(path) << source;
    std::vector<std::string> words = {"demo", "01", path};
    words.insert(words.end(), options.begin(), options.end());
    const CommandOutcome loaded = kvutil(words);
    EXPECT_EQ(loaded.status, 0) << loaded.err;
}

bool Installation::consistent(const std::string& company) const {
    const CommandOutcome checked = kvutil({"check", company});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    return checked.status == 0;
}

std::string Installation::dump(int file) const {
    char name[32];
    // File 8 gives data/KVAR0108.DAT; the company is fixed at 01.
    std::snprintf(name, sizeof name, "data/KVAR01%02d.DAT", file);
    const CommandOutcome dumped = kvutil({"dump", home() + name});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    return dumped.out;
}

// Programs up to 6 are started through KVAR0002.EXE and higher ones through KVAR0102.EXE, with the
// wanted program named in the argument. Number 7 therefore starts KVAR0102.EXE with KVAR0702.OVR.
std::unique_ptr<PtySession> Installation::start_program(int number, int terminal) const {
    constexpr int LAST_OF_FIRST_FILE = 6;
    char request[16];
    std::snprintf(request, sizeof request, "KVAR%02d02.OVR", number);
    return start(number <= LAST_OF_FIRST_FILE ? "KVAR0002.EXE" : "KVAR0102.EXE", terminal,
                 {request});
}

// This is the program's whole environment; nothing is inherited from the test process.
std::map<std::string, std::string> Installation::env(int terminal) const {
    return {{"VUSER", user()}, {"VFILES", files()}, {"VPROGS", programs()},
            {"TERMNO", std::to_string(terminal)}};
}

std::unique_ptr<PtySession> Installation::start(const std::string& program, int terminal,
                                                const std::vector<std::string>& args) const {
    return std::make_unique<PtySession>(programs() + program, args, env(terminal), home());
}

std::string Installation::record_bytes(int terminal, int offset, int length) const {
    std::ifstream file(user() + "UTCONFIG.DAT", std::ios::binary);
    file.seekg(record_offset(terminal, offset));
    std::string bytes(static_cast<size_t>(length), '\0');
    file.read(bytes.data(), length);
    // A record that ends too early sets the end-of-file flag and so fails the test; the bytes not
    // read stay NUL in the result.
    EXPECT_TRUE(file.good());
    return bytes;
}

void Installation::patch_record(int terminal, int offset, const std::string& text) const {
    // Opening for both input and output keeps the other records; output alone would truncate the
    // file. A missing file is not created and fails the check below.
    std::fstream file(user() + "UTCONFIG.DAT", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(record_offset(terminal, offset));
    file.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
    EXPECT_TRUE(file.good());
}

// Waiting for a text that does not appear is a way to read output for 100 ms, and 50 such rounds
// make the five seconds. The condition is tested between rounds and once more after the last one,
// so output from the final round still counts. When the program has ended, the rounds return
// early.
bool settle(PtySession& session, const std::function<bool()>& done) {
    for (int i = 0; i < 50; ++i) {
        if (done()) return true;
        session.wait_for("\x01 never shown", 100);
    }
    return done();
}

bool at_field(PtySession& session, int row, int col) {
    return settle(session, [&] {
        return session.screen().cursor_row() == row && session.screen().cursor_col() == col;
    });
}

bool row_shows(PtySession& session, int row, const std::string& text) {
    return settle(session,
                  [&] { return session.screen().row(row).find(text) != std::string::npos; });
}

// Only spaces are removed: "  ab " has its first character at 2 and its last at 3, which leaves
// two characters. A text of nothing but spaces gives "".
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string column(const std::string& line, size_t col, size_t width) {
    // A line that ends before the column gives "", which also keeps substr from throwing; a line
    // that ends within the width gives what there is.
    return line.size() < col ? "" : trimmed(line.substr(col - 1, width));
}

bool heading_ends_over_figure(const std::string& heading, const std::string& text,
                              const std::string& figures) {
    // With heading "  Total" and text "Total", last is 2 + 5 - 1 = 6. The figures "  12.50" have
    // their final 0 at index 6 and nothing after it, so the result is true; a further digit at
    // index 7 would make it false.
    const size_t at = heading.find(text);
    if (at == std::string::npos) return false;
    const size_t last = at + text.size() - 1;
    return last < figures.size() && figures[last] != ' ' &&
           (last + 1 == figures.size() || figures[last + 1] == ' ');
}

void choose(PtySession& session, const std::string& action) {
    constexpr int MENU_ROW = 22;
    // Keys are typed only after the menu is up, so they are not taken as the answer to an earlier
    // prompt.
    ASSERT_TRUE(row_shows(session, MENU_ROW, "Select- Quit,")) << session.screen().text();
    session.type(action + "\r");
}

std::string dumped_record(const std::string& dump, int number) {
    // The newline belongs to the search text, so that record 1 is not found in "record at 12".
    const std::string head = "record at " + std::to_string(number) + "\n";
    const size_t at = dump.find(head);
    if (at == std::string::npos) return "";
    // For the last record the inner find gives npos, and the resulting huge length makes substr
    // run to the end of the dump.
    return dump.substr(at, dump.find("record at", at + head.size()) - at);
}

// The row of a report program's prompts.
constexpr int PROMPT_ROW = 22;

void start_print_to_file(PtySession& session, const std::string& dialogue, const std::string& name,
                         int format) {
    // Each answer waits for its own prompt: the list of formats on row 5, the device question,
    // then the file name. The dialogue keys are typed right behind the format, so they must lead
    // exactly to the device question.
    choose(session, "p");
    EXPECT_TRUE(row_shows(session, 5, "1  ")) << session.screen().text();
    session.type(std::to_string(format) + "\r" + dialogue);
    EXPECT_TRUE(row_shows(session, PROMPT_ROW, "Select- Screen,Printer")) << session.screen().text();
    session.type("F\r");
    EXPECT_TRUE(row_shows(session, PROMPT_ROW, "File Name")) << session.screen().text();
    session.type(name + "\r");
}

std::vector<std::string> printed_lines(const Installation& installation, PtySession& session,
                                       const std::string& name) {
    // The return of the action menu is the sign that the report has ended; reading sooner could
    // find a partly written file.
    EXPECT_TRUE(row_shows(session, PROMPT_ROW, "Select- Quit,Print:")) << session.screen().text();
    const std::string text = file_text(installation.home() + name);
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        // Text after the last "\r\n" is left out: "A\r\nB\r\nC" gives A and B. An empty line
        // between two line ends is kept.
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> print_to_file(const Installation& installation, PtySession& session,
                                       const std::string& dialogue, const std::string& name,
                                       int format) {
    start_print_to_file(session, dialogue, name, format);
    return printed_lines(installation, session, name);
}

}  // namespace kv::test
