/*
 * Builds terminal records for tests by compiling the ANSI profile source once and keeping the
 * result. Each request copies that record and fills in the station name, dates and adapter, so
 * changes made by one test do not reach the next.
 */
#include "tests/support/ansi_terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sources/config_source.h"
#include "sources/source_text.h"

namespace kv::test {

namespace {

TerminalRecord compile_ansi_profile() {
    // Goes up two directories from this source file, so with an absolute __FILE__ the current
    // directory does not matter.
    const std::string path =
        (std::filesystem::path(__FILE__).parent_path() / "../../install/terminals/ansi.src")
            .lexically_normal()
            .string();
    std::vector<SourceLine> lines;
    ConfigRecords records;
    std::string error;
    if (!read_source(path, &lines, &error) || !compile_config_source(lines, &records, &error)) {
        // The function returns a value, which rules out the ASSERT macros; the failure is recorded
        // and an empty record returned.
        ADD_FAILURE() << error;
        return {};
    }
    const TerminalProfile* profile = find_profile(records, "ansi");
    if (profile == nullptr) {
        ADD_FAILURE() << path << " defines no profile \"ansi\"";
        return {};
    }
    return profile->record;
}

// The profile's record, compiled once.
const TerminalRecord& ansi_profile_record() {
    static const TerminalRecord record = compile_ansi_profile();
    return record;
}

}  // namespace

TerminalRecord ansi_terminal_record(const char* station_name, const char* working_date,
                                    uint8_t adapter) {
    TerminalRecord record = ansi_profile_record();
    put_record_text(record.data(), TR_STATION_NAME, TR_FIELD_WIDTH, station_name);
    put_record_text(record.data(), TR_WORKING_DATE, TERMINAL_DATE_WIDTH, working_date);
    put_record_text(record.data(), TR_REFRESH_DATE, TERMINAL_DATE_WIDTH, working_date);
    record[TR_ADAPTER] = adapter;
    return record;
}

}  // namespace kv::test
