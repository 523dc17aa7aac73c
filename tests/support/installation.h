// Throw-away installations for end-to-end tests, made the way an administrator makes one: with
// the real kvutil (install, company add, demo), so the programs run on exactly what the utility
// writes. Programs are started in a pseudo-terminal on a chosen terminal number.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

namespace kv::test {

struct CommandOutcome {
    int status = -1;  // exit status, -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs kvutil with `args` and exactly the environment `env`; its output and exit status.
CommandOutcome run_kvutil(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {});

class Installation {
public:
    // `install DIR`, and with a company code `company add CODE NAME` with `add_options` (such
    // as --capacity 8=2), plus `demo CODE` when `demo` is set.
    explicit Installation(const std::string& company = "01",
                          const std::string& name = "Harbourside Supply Co.", bool demo = false,
                          const std::vector<std::string>& add_options = {});

    std::string home() const { return dir_.path("ar/"); }
    std::string user() const { return home() + "user/"; }
    std::string files() const { return home() + "files/"; }
    std::string programs() const { return home() + "programs/"; }

    // The environment of a console on `terminal`.
    std::map<std::string, std::string> env(int terminal) const;
    // Starts an installed program file in the installation's directory.
    std::unique_ptr<PtySession> start(const std::string& program, int terminal,
                                      const std::vector<std::string>& args = {}) const;

    // kvutil with `words` on this installation (--home).
    CommandOutcome kvutil(std::vector<std::string> words) const;
    // Program `number` of the module on `terminal`, started from the program file that holds it
    // as the module menu starts it.
    std::unique_ptr<PtySession> start_program(int number, int terminal) const;
    // Writes the records of a data source into company 01 with `kvutil demo` (`options` such
    // as --app KVGL added); a failure fails the test.
    void load(const std::string& source, const std::vector<std::string>& options = {}) const;
    // True when kvutil check finds every file of the company consistent (else the test fails
    // with its findings).
    bool consistent(const std::string& company = "01") const;
    // A data file of company 01 as kvutil dump writes it.
    std::string dump(int file) const;

    // Bytes of a terminal's record of UTCONFIG.DAT as the file holds them now.
    std::string record_bytes(int terminal, int offset, int length) const;
    // Writes `text` and its NUL into a terminal's record.
    void patch_record(int terminal, int offset, const std::string& text) const;

private:
    TempDir dir_;
};

// Reads output until `done` holds or about five seconds pass; whether it held.
bool settle(PtySession& session, const std::function<bool()>& done);

// The program waits for a key in the field at (row, col).
bool at_field(PtySession& session, int row, int col);
// Row `row` of the screen shows `text` somewhere.
bool row_shows(PtySession& session, int row, const std::string& text);
// Chooses an action on a program's action menu (row 22) once the menu asks.
void choose(PtySession& session, const std::string& action);

// The part of a dump from "record at N" to the next record; "" when the dump has no record N.
std::string dumped_record(const std::string& dump, int number);

// Prints format `format` of a report program to file `name` of the installation: Print, the
// format, the `dialogue` keys up to the device question, then the file. The lines printed, each
// without its "\r\n".
std::vector<std::string> print_to_file(const Installation& installation, PtySession& session,
                                       const std::string& dialogue, const std::string& name,
                                       int format = 1);
// The two halves of print_to_file: up to the file name typed, and once the report has ended its
// lines.
void start_print_to_file(PtySession& session, const std::string& dialogue, const std::string& name,
                         int format = 1);
std::vector<std::string> printed_lines(const Installation& installation, PtySession& session,
                                       const std::string& name);
// The text without the blanks around it.
std::string trimmed(const std::string& text);
// The characters `width` from 1-based column `col` of a printout's line, trimmed.
std::string column(const std::string& line, size_t col, size_t width);
// True when the heading `text`, found in the line `heading`, ends in the column where a figure of
// the printout's line `figures` ends.
bool heading_ends_over_figure(const std::string& heading, const std::string& text,
                              const std::string& figures);

}  // namespace kv::test
