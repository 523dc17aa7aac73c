// CSV export and import of a company's data file: every row is checked before anything is
// written, a good file goes in with its index keys, and an export gives the same rows back.
#include "tools/csv_transfer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "records/btree.h"
#include "system/sys_service.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

constexpr const char* HEADING =
    "record,10 code,11 name,12 colour,13 price,14 count,15 received,16 grade,17 mark,18 link,"
    "19 weight,20 raw\n";

std::string exported(const Company& company, int file) {
    std::ostringstream csv;
    std::string error;
    EXPECT_EQ(export_csv(company, file, csv, &error), 0) << error;
    return csv.str();
}

int16_t imported(const Company& company, int file, const std::string& csv, int* added,
                 std::string* error) {
    std::istringstream in(csv);
    return import_csv(company, file, in, added, error);
}

// The record number the code index gives for a code.
int32_t find_code(const Company& company, const std::string& code) {
    OpenDataFile items;
    std::string error;
    EXPECT_EQ(open_data_file(company, ITEMS, 0, &items, &error), 0) << error;
    uint8_t key[INDEX_KEY_MAX] = {};
    std::snprintf(reinterpret_cast<char*>(key), 7, "%-6s", code.c_str());
    return find_key(key, 6, KEY_PREFIX, index_handle(items, 0));
}

TEST(CsvTransferTest, ExportedRowsGoIntoAnotherCompanyWithTheirKeysAndComeBackTheSame) {
    CompanyFixture fixture;
    const std::string rows =
        "1,C1,\"Ann, \"\"Jo\"\"\",RED,12.5,3,07/04/86,4,A,0,1.25,0x0a0b0c\n"
        "2,C2,\"two\nlines\",BLUE,-0.0001,-7,01.02.03,255,,2,0,0x000000\n"
        "5,C5,Five,RED,0,0,,0,Z,1,0,0x000000\n";
    int added = 0;
    std::string error;
    ASSERT_EQ(imported(fixture.company, ITEMS, HEADING + rows, &added, &error), 0) << error;
    EXPECT_EQ(added, 3);
    EXPECT_EQ(exported(fixture.company, ITEMS), HEADING + rows);
    EXPECT_TRUE(fixture.check().empty());

    const Company second = fixture.add("02");
    ASSERT_EQ(imported(second, ITEMS, exported(fixture.company, ITEMS), &added, &error), 0)
        << error;
    EXPECT_EQ(exported(second, ITEMS), HEADING + rows);
    EXPECT_TRUE(check_company(second).empty());
    EXPECT_EQ(find_code(second, "C5"), 5);
    EXPECT_EQ(find_code(second, "C2"), 2);
}

TEST(CsvTransferTest, ColumnsMayBeLeftOutAndRowsWithoutANumberTakeTheNextFreeSlot) {
    CompanyFixture fixture;
    int added = 0;
    std::string error;
    ASSERT_EQ(imported(fixture.company, SLOTS, "title,record\nFourth,4\nAny,\n", &added, &error),
              0)
        << error;
    EXPECT_EQ(exported(fixture.company, SLOTS),
              "record,30 title,31 owner\n1,Any,0\n4,Fourth,0\n");
    EXPECT_TRUE(fixture.check().empty());
}

struct Refusal {
    const char* name;
    std::string csv;
    const char* reason;  // part of the error
};

TEST(CsvTransferTest, ABadRowOrHeadingWritesNothingAndIsNamed) {
    const std::string good = "C1,One\nC2,Two\n";
    const Refusal refusals[] = {
        {"bad value", "10 code,13 price\nC1,1\nC2,12.345678\nC3,2\n",
         "row 2 (line 3): field 13 price: 12.345678 has more than four decimals"},
        {"long text", "code,name\nC1,One\nC2,Much too long\n",
         "row 2 (line 3): field 11 name: longer than 10 characters"},
        {"cell count", "code,name\nC1,One,extra\n", "row 1 (line 2): 3 cells, the heading has 2"},
        {"unknown field", "code,99\n" + good, "heading \"99\": no field"},
        {"name and number disagree", "10 name\nC1\n", "field 10 is named code"},
        {"field twice", "code,10\nC1,C1\n", "names a field twice"},
        {"key repeated", "code,name\nC1,One\nC1,Again\n", "row 2 (line 3): the primary key"},
        {"record twice", "record,code\n3,C1\n3,C2\n", "row 2 (line 3): record number 3 appears"},
        {"record outside", "record,code\n13,C1\n", "record number 13 is outside 1..12"},
        {"no room", "code\nC1\nC2\nC3\nC4\nC5\nC6\nC7\nC8\nC9\nC10\nA1\nA2\nA3\n",
         "room for 12 more records, the CSV holds 13 rows"},
        {"open quote", "code,name\nC1,\"One\n", "line 2: a quoted cell is not closed"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        CompanyFixture fixture;
        int added = -1;
        std::string error;
        EXPECT_EQ(imported(fixture.company, ITEMS, refusal.csv, &added, &error),
                  IMPORT_ROW_INVALID);
        EXPECT_NE(error.find(refusal.reason), std::string::npos) << error;
        EXPECT_EQ(added, 0);
        EXPECT_EQ(exported(fixture.company, ITEMS), HEADING);
        EXPECT_TRUE(fixture.check().empty());
    }
}

TEST(CsvTransferTest, AKeyOrRecordTheFileHoldsAlreadyIsRefused) {
    CompanyFixture fixture;
    add_items(fixture.company, 2);
    const std::string before = exported(fixture.company, ITEMS);
    int added = 0;
    std::string error;
    EXPECT_EQ(imported(fixture.company, ITEMS, "code\nC9\nC2\n", &added, &error),
              IMPORT_ROW_INVALID);
    EXPECT_NE(error.find("row 2 (line 3): the primary key \"C2    \" is already used"),
              std::string::npos)
        << error;
    EXPECT_EQ(imported(fixture.company, ITEMS, "record,code\n1,C9\n", &added, &error),
              IMPORT_ROW_INVALID);
    EXPECT_NE(error.find("record 1 is already in use"), std::string::npos) << error;
    EXPECT_EQ(exported(fixture.company, ITEMS), before);
}

// A record another console holds while the export runs is waited for, not left out.
TEST(CsvTransferTest, ExportWaitsForARecordAnotherConsoleHolds) {
    CompanyFixture fixture;
    add_items(fixture.company, 3);
    const std::string before = exported(fixture.company, ITEMS);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        OpenDataFile items;
        std::string error;
        const char locked = open_data_file(fixture.company, ITEMS, 0, &items, &error) == 0 &&
                            lock_record(2, items.data) == 0;
        ssize_t ignored = write(held[1], &locked, 1);
        (void)ignored;
        usleep(300 * 1000);  // the export meets the lock, then the console lets go
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(read(held[0], &locked, 1), 1);
    ASSERT_EQ(locked, 1);
    EXPECT_EQ(exported(fixture.company, ITEMS), before);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace kv::test
