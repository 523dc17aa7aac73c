// The station record Specify Station builds and how it writes it into UTCONFIG.DAT: only the
// terminal's own record, with the file held exclusively, waiting while another station holds it.
#include "tools/station_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/result_codes.h"
#include "frame/program_init.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"

namespace kv {
namespace {

using test::DataFixture;

TEST(StationName, BlanksAreTrimmedAndUndefinedIsRefused) {
    struct Case {
        const char* typed;
        bool accepted;
        const char* stored;
    };
    // The reserved word is matched after trimming and without regard to case, but only as the
    // whole name, so "UNDEFINED 2" is accepted.
    const Case cases[] = {
        {"Front desk", true, "Front desk"},   {"  Stock room  ", true, "Stock room"},
        {"", false, ""},                      {"     ", false, ""},
        {"UNDEFINED", false, ""},             {" undefined ", false, ""},
        {"UNDEFINED 2", true, "UNDEFINED 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Preset so that a refused name can be seen to leave the output as it was.
        std::string name = "unchanged";
        EXPECT_EQ(station_name_from(c.typed, &name), c.accepted);
        EXPECT_EQ(name, c.accepted ? c.stored : "unchanged");
    }
}

TerminalProfile test_profile() {
    return {"ANSI", "ANSI terminal", ansi_terminal_record("UNDEFINED", "00/00/00", 0)};
}

// Reads up to the first zero byte, so the text must be terminated within the record. A field of
// zeros gives an empty string.
std::string text_at(const TerminalRecord& record, int offset) {
    return reinterpret_cast<const char*>(record.data() + offset);
}

TEST(StationRecord, ProfileDisplayWithTheStationsOwnDatesAndCompany) {
    const TerminalProfile profile = test_profile();
    TerminalRecord current{};
    // The width of 9 leaves room for a terminating zero after the eight characters of the date, as
    // 3 does for the two of the company.
    put_record_text(current.data(), TR_WORKING_DATE, 9, "03/01/86");
    put_record_text(current.data(), TR_LAST_COMPANY, 3, "07");
    current[TR_ADAPTER] = 2;  // the station's old display goes

    const TerminalRecord record = station_record(profile, "Front desk", current);
    EXPECT_EQ(text_at(record, TR_STATION_NAME), "Front desk");
    EXPECT_EQ(text_at(record, TR_WORKING_DATE), "03/01/86");
    EXPECT_EQ(text_at(record, TR_LAST_COMPANY), "07");
    // The current record has no refresh date: the profile's stays.
    EXPECT_EQ(text_at(record, TR_REFRESH_DATE), "00/00/00");
    // From the field width up to the working date the bytes are the profile's. The name is
    // compared separately because it lies before this range and is the station's own.
    EXPECT_TRUE(std::equal(record.begin() + TR_FIELD_WIDTH, record.begin() + TR_WORKING_DATE,
                           profile.record.begin() + TR_FIELD_WIDTH));
    EXPECT_EQ(record[TR_ADAPTER], 0);

    // An all-zero current record has nothing to carry over: the empty fields must not blank the
    // profile's, so everything from the field width to the end stays equal to the profile.
    const TerminalRecord fresh = station_record(profile, "Front desk", TerminalRecord{});
    EXPECT_TRUE(std::equal(fresh.begin() + TR_FIELD_WIDTH, fresh.end(),
                           profile.record.begin() + TR_FIELD_WIDTH));
}

// Cuts one terminal's record out of the file's bytes. Terminal 3 is at record 4, so it starts at 4
// * TERMINAL_RECORD_SIZE. If the file is too short to hold it, the result is all zeros, which
// reads as an empty station name.
TerminalRecord record_of(const std::vector<uint8_t>& bytes, int terminal) {
    TerminalRecord record{};
    const size_t start = static_cast<size_t>(TERMINAL_RECORD_SIZE) * terminal_config_record(terminal);
    if (bytes.size() >= start + TERMINAL_RECORD_SIZE)
        std::memcpy(record.data(), bytes.data() + start, TERMINAL_RECORD_SIZE);
    return record;
}

// For tests in which nobody else holds the file: true tells the writer to try again.
bool keep_waiting(int) { return true; }

class StoreStation : public ::testing::Test {
protected:
    DataFixture fixture;
    // Built from the fixture's directory, so the fixture has to be declared before it.
    std::string config = fixture.vuser() + CONFIG_FILE_NAME;
    TerminalProfile profile = test_profile();
    TerminalRecord written{};
};

TEST_F(StoreStation, CreatesTheFileWithOnlyThisTerminalsRecord) {
    ASSERT_EQ(store_station_record(3, profile, "Front desk", keep_waiting, &written), RC_OK);
    const std::vector<uint8_t> bytes = test::file_contents(config);
    // Five records for terminal 3: its own at index 4, and indexes 0 to 3 filled with zeros.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(TERMINAL_RECORD_SIZE) * 5);
    EXPECT_EQ(record_of(bytes, 3), written);
    EXPECT_EQ(text_at(written, TR_STATION_NAME), "Front desk");
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 4 * TERMINAL_RECORD_SIZE,
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(StoreStation, ReplacesOneRecordAndKeepsTheStationsState) {
    std::map<int, TerminalRecord> terminals;
    // All 32 terminals start with the same date, and terminal 4 alone gets a last company, so what
    // is carried over can be told from what the profile supplies.
    for (int t = 0; t < 32; ++t) terminals[t] = ansi_terminal_record("UNDEFINED", "05/06/87", 1);
    put_record_text(terminals[4].data(), TR_LAST_COMPANY, 3, "02");
    ASSERT_EQ(write_config_file(fixture.vuser(), terminals, {}), RC_OK);
    const std::vector<uint8_t> before = test::file_contents(config);

    ASSERT_EQ(store_station_record(4, profile, "Counter", keep_waiting, &written), RC_OK);
    const std::vector<uint8_t> after = test::file_contents(config);
    ASSERT_EQ(after.size(), before.size());
    // The 31 other records must be unchanged byte for byte.
    for (int t = 0; t < 32; ++t) {
        if (t != 4) {
            EXPECT_EQ(record_of(after, t), record_of(before, t)) << "terminal " << t;
        }
    }
    const TerminalRecord record = record_of(after, 4);
    EXPECT_EQ(record, written);
    EXPECT_EQ(text_at(record, TR_STATION_NAME), "Counter");
    // Date and company come from the record already in the file, whereas the name is the one just
    // given and the adapter is the profile's.
    EXPECT_EQ(text_at(record, TR_WORKING_DATE), "05/06/87");
    EXPECT_EQ(text_at(record, TR_LAST_COMPANY), "02");
    EXPECT_EQ(record[TR_ADAPTER], 0);
}

// Another station's hold on UTCONFIG.DAT, let go on a chosen attempt of the waiting writer.
struct OtherStation {
    FakeOs* os = nullptr;
    // -1 when nothing is held, which also tells the test whether it still has a handle to close.
    int16_t handle = -1;
    int release_on = 0;  // 0 = never
    std::vector<int> attempts;
};
// At namespace scope because the callback receives nothing but the attempt number. The test
// assigns it afresh for each case.
OtherStation other;

// Called after an attempt finds the file held. With release_on 3, attempts 1 and 2 just return
// true, the third closes the handle and returns true, and the next try succeeds. With 0 the first
// call returns false, and the writer gives up with RC_DENIED.
bool other_station_waits(int attempt) {
    other.attempts.push_back(attempt);
    if (attempt == other.release_on) {
        other.os->close_file(other.handle);
        other.handle = -1;
    }
    return other.release_on != 0;
}

TEST_F(StoreStation, WaitsWhileAnotherStationHoldsTheFile) {
    struct Case {
        const char* what;
        ShareMode held;
        int release_on;
        int16_t result;
        std::vector<int> attempts;
    };
    const Case cases[] = {
        {"another station writing lets go", ShareMode::exclusive, 3, RC_OK, {1, 2, 3}},
        // Holding the file itself, the writer waits for readers too.
        {"a console reading its record lets go", ShareMode::shared, 2, RC_OK, {1, 2}},
        {"the user stops waiting", ShareMode::exclusive, 0, RC_DENIED, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case, so the name stored by the previous one cannot satisfy the
        // check or spoil the empty name expected after a refusal.
        ASSERT_EQ(write_config_file(fixture.vuser(), {}, {}), RC_OK);
        other = {&fixture.fake, -1, c.release_on, {}};
        // The hold must be in place before the store is called, or the writer would never have to
        // wait.
        ASSERT_EQ(fixture.fake.open_file(config.c_str(), c.held, &other.handle), 0);
        const std::vector<uint8_t> before = test::file_contents(config);

        EXPECT_EQ(store_station_record(1, profile, "Front desk", other_station_waits, &written),
                  c.result);
        // The exact list shows that the callback is asked once per refused attempt, counting from
        // 1, and not again after the file is obtained.
        EXPECT_EQ(other.attempts, c.attempts);
        const std::string station =
            text_at(record_of(test::file_contents(config), 1), TR_STATION_NAME);
        EXPECT_EQ(station, c.result == RC_OK ? "Front desk" : "");
        // Giving up must leave the whole file as it was, not only this terminal's name.
        if (c.result != RC_OK) {
            EXPECT_EQ(test::file_contents(config), before);
        }
        // Still open only when the user stopped waiting; the other cases closed it in the
        // callback.
        if (other.handle >= 0) fixture.fake.close_file(other.handle);
    }
}

TEST_F(StoreStation, FailedWriteIsReportedAndTheFileIsFreeAgain) {
    ASSERT_EQ(write_config_file(fixture.vuser(), {}, {}), RC_OK);
    fixture.fake.set_disk_full(true);
    EXPECT_EQ(store_station_record(2, profile, "Front desk", keep_waiting, &written), RC_DISK_FULL);
    // The output record stays all zeros, so a caller cannot mistake the failed record for one that
    // was stored.
    EXPECT_EQ(written, TerminalRecord{});
    fixture.fake.set_disk_full(false);

    int16_t handle = -1;
    // An exclusive open succeeds only if the failed store closed its own handle; a handle left
    // behind would keep other stations out.
    ASSERT_EQ(fixture.fake.open_file(config.c_str(), ShareMode::exclusive, &handle), 0);
    fixture.fake.close_file(handle);
}

}  // namespace
}  // namespace kv
