/*
 * Builds and tears down a small installation on disk and lets tests observe messages and program
 * chaining. The constructor must run before install(), since it creates the data directory and
 * sets the environment; install() then writes the registry, the path table and the data files.
 * Console output gathers in console_ until a message query consumes it.
 */
#include "tests/support/data_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/run_context.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "files/message_file.h"
#include "frame/chaining.h"
#include "frame/program_table.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "frame/process_state.h"
#include "system/memory.h"
#include "system/process.h"
#include "system/sys_service.h"
#include "tests/support/file_contents.h"
#include "tests/support/message_line.h"

namespace kv::test {

DataFixture::DataFixture(bool answer_messages) {
    reset_process_state();
    std::filesystem::create_directory(data_dir());
    fake.set_env("VUSER", vuser());
    fake.set_env("VPROGS", vuser());
    fake.set_env("VFILES", vuser());
    std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
    std::snprintf(ctx.company_code, sizeof ctx.company_code, "01");
    EXPECT_EQ(write_message_file(vuser() + "UTMESSAG.DAT", {{199, ' ', ' ', {"test message"}}}), 0);
    // Queued before the start-up checks, so a message shown there would already find a key
    // waiting.
    if (answer_messages) fake.type_keys(std::string(64, '\r'));
    // The start-up checks run now, so that no fault a test injects meets their probes.
    startup_checks();
}

DataFixture::~DataFixture() {
    // Closes the whole range of handles while the fake still exists, including those a failed test
    // left open.
    for (int16_t handle = 0; handle < OS_HANDLE_SLOTS; ++handle) fake.close_file(handle);
    reset_process_state();
}

std::string DataFixture::data_path(int file_number) const {
    char name[16];
    // The number is padded to two digits: file 7 becomes KVAR0107.DAT.
    std::snprintf(name, sizeof name, "KVAR01%02d.DAT", file_number);
    return data_dir() + name;
}

void DataFixture::install(std::span<const FileLayout> files, int32_t capacity) {
    EXPECT_EQ(write_registry(registry_path().c_str(), files), 0) << "registry";
    // The order gives the path numbers: the data directory is 1, VUSER is 2.
    const std::string directories[] = {data_dir(), vuser()};
    EXPECT_EQ(write_path_table(path_table_path().c_str(), directories), 0) << "path table";
    for (const FileLayout& file : files) {
        // Files of other kinds are entered in the registry only; a test that needs an index file
        // on disk has to create it.
        if (file.kind != 'M') continue;
        EXPECT_EQ(create_data_file(data_path(file.number).c_str(), file.record_length, capacity), 0)
            << "data file " << int{file.number};
    }
}

void DataFixture::patch(const std::string& path, long offset, const std::vector<uint8_t>& bytes) {
    patch_file(path, offset, bytes);
}

void DataFixture::collect_console() { console_ += fake.take_output(); }

// Each query discards the gathered output, found or not, so asking for a second message from the
// same output returns false.
bool DataFixture::message_shown(int place, int number) {
    collect_console();
    const bool found = shows_message(console_, place, number);
    console_.clear();
    ctx.message_pending = false;
    return found;
}

bool DataFixture::any_message() {
    collect_console();
    // Reads the pending flag, not the output text, so it needs no place or number.
    const bool shown = ctx.message_pending;
    console_.clear();
    ctx.message_pending = false;
    return shown;
}

namespace {

// The entry routine takes no arguments, so the body and its progress pass through these variables.
const std::function<void()>* program_body = nullptr;
bool program_started = false;
bool program_returned = false;

int16_t run_program_body() {
    program_started = true;
    (*program_body)();
    program_returned = true;
    return 0;
}

}  // namespace

bool DataFixture::abandons_program(const std::function<void()>& body) {
    const ProgramBinding bindings[] = {{"KVAR01", run_program_body}};
    // Static because ctx.program_table keeps pointing at its data after the function returns.
    static ProgramTable table;
    table = make_program_table("00", bindings);
    ctx.program_table = table.data();
    ctx.own_name = "KVAR0002.OVR";
    program_body = &body;
    program_started = program_returned = false;
    dispatch_request("KVAR0102.OVR");
    program_body = nullptr;
    EXPECT_TRUE(program_started) << "the dispatcher did not run the program";
    // Started but not returned means control left the body without reaching its end. A body that
    // never started yields false as well as a test failure.
    return program_started && !program_returned;
}

FileLayout text_index_layout(uint8_t number, uint16_t field, uint8_t length, int16_t max_keys) {
    FileLayout file;
    file.number = number;
    // The key is the text plus four bytes: a length of 10 gives keys of 14, from which the node
    // size follows.
    file.record_length = node_size_for(static_cast<int16_t>(length + 4), max_keys);
    file.kind = 'I';
    file.layouts = {{RECORD_HEADER, {{field, 'T', length}}}};
    return file;
}

}  // namespace kv::test
