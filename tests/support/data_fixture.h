// A throw-away installation for data-layer tests, under the platform fake: a VUSER directory
// (also VFILES and VPROGS) holding the registry of application KVAR, company 01, the path table
// and a message file with (empty) messages 1 to 199, and a data directory (path number 1)
// holding the data files. Registry, path table, message and data files are made with the
// installation's own writers. The run-time state (RunContext, memory arena, file control
// table) starts fresh and every handle is closed at the end.
//
// Without a console a message waits for a key: unless told otherwise the fixture queues 64
// Return keys to answer them (a test that scripts its own keys asks for none).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "files/registry_file.h"
#include "platform/fake/fake_os.h"
#include "tests/support/ansi_terminal.h"  // terminals of the installation
#include "tests/support/temp_dir.h"

namespace kv::test {

class DataFixture {
public:
    explicit DataFixture(bool answer_messages = true);
    ~DataFixture();
    DataFixture(const DataFixture&) = delete;
    DataFixture& operator=(const DataFixture&) = delete;

    FakeOs fake;
    TempDir root;

    const std::string& vuser() const { return root.prefix(); }
    std::string data_dir() const { return root.path("DATA/"); }  // path number 1 (2 is VUSER)
    std::string registry_path() const { return vuser() + "KVAR01FR.DAT"; }
    std::string path_table_path() const { return vuser() + "UTPATHTB.DAT"; }
    std::string data_path(int file_number) const;

    // Writes the registry and the path table and creates every kind "M" file of the list with
    // `capacity` free slots. Failures of the writers fail the test.
    void install(std::span<const FileLayout> files, int32_t capacity = 10);
    void install(std::initializer_list<FileLayout> files, int32_t capacity = 10) {
        install(std::span<const FileLayout>(files.begin(), files.size()), capacity);
    }

    // Overwrites bytes of a file in place, to damage it.
    static void patch(const std::string& path, long offset, const std::vector<uint8_t>& bytes);

    // True when a message of that place and number reached the console since the last call;
    // makes the next message showable again.
    bool message_shown(int place, int number);
    // True when any message reached the console since the last call (then as message_shown).
    bool any_message();

    // Runs `body` as the entry routine of a program of this program file; true when the program
    // was abandoned (it ended through the chaining to another program) instead of returning.
    static bool abandons_program(const std::function<void()>& body);

private:
    std::string console_;
    void collect_console();
};

// An index file on the text field `field` of `length` bytes (each key also carries the four bytes
// of a record number), `max_keys` keys to a node.
FileLayout text_index_layout(uint8_t number, uint16_t field, uint8_t length, int16_t max_keys);

}  // namespace kv::test
