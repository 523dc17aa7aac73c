// CSV export and import of a company's data file: every row is checked before anything is
// written, a good file goes in with its index keys, and an export gives the same rows back.
#include "tools/csv_transfer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "records/btree.h"
#include "system/sys_service.h"
#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

// Feeds CSV text to the importer and judges the outcome by exporting the data file again: a good
// import must come back text for text, and a refused one must leave the file as it was. The
// wrappers turn strings into the streams that import_csv and export_csv take, and a company check
// then compares records with index entries. The row reader is also tested alone, with blocks of
// text down to one byte. A dictionary with room for 5000 items serves the cases where the text is
// piped, changes between two readings, or holds its faults thousands of rows apart.
constexpr const char* HEADING =
    "record,10 code,11 name,12 colour,13 price,14 count,15 received,16 grade,17 mark,18 link,"
    "19 weight,20 raw\n";

// A failed export is recorded with its error but does not end the test; the text written so far is
// returned, so the caller's comparison still runs.
std::string exported(const Company& company, int file) {
    std::ostringstream csv;
    std::string error;
    EXPECT_EQ(export_csv(company, file, csv, &error), 0) << error;
    return csv.str();
}

// The result is returned unchecked because many callers expect a refusal. The string stream can
// seek, so tests of other kinds of input call import_csv themselves.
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
    // Codes are stored padded with blanks to six characters, so C5 is looked up as C5 and four
    // blanks. The size 7 leaves room for the terminating zero, which is not part of the key.
    std::snprintf(reinterpret_cast<char*>(key), 7, "%-6s", code.c_str());
    // An index entry ends in the four-byte record number, so the six code bytes are only its front
    // part; a prefix search finds the entry without knowing the record.
    return find_key(key, 6, KEY_PREFIX, index_handle(items, 0));
}

TEST(CsvTransferTest, ExportedRowsGoIntoAnotherCompanyWithTheirKeysAndComeBackTheSame) {
    CompanyFixture fixture;
    // The rows are spelled as the export writes them, since the texts are compared whole. They
    // carry a comma, doubled quotes and a line break inside cells, a negative price with four
    // decimals, an empty date and the byte value 255. Records 3 and 4 are missing, so the numbers
    // given must be kept and the free slots passed over.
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
    // C5 was the third row but asked for record 5, so this fails if the index entry was made from
    // the row's position.
    EXPECT_EQ(find_code(second, "C5"), 5);
    EXPECT_EQ(find_code(second, "C2"), 2);
}

TEST(CsvTransferTest, ColumnsMayBeLeftOutAndRowsWithoutANumberTakeTheNextFreeSlot) {
    CompanyFixture fixture;
    int added = 0;
    std::string error;
    // The columns stand in another order than in the file and are named without their numbers.
    // Fourth asks for record 4; Any has an empty record cell and gets slot 1, so it comes first in
    // the export. The owner column left out is stored as 0.
    ASSERT_EQ(imported(fixture.company, SLOTS, "title,record\nFourth,4\nAny,\n", &added, &error),
              0)
        << error;
    EXPECT_EQ(exported(fixture.company, SLOTS),
              "record,30 title,31 owner\n1,Any,0\n4,Fourth,0\n");
    EXPECT_TRUE(fixture.check().empty());
}

// The small cases look for the reason anywhere in the error, while the large ones compare it with
// the whole error, so there it must be complete.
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
        // A new company for each case, so that a row written by mistake in one case cannot change
        // the result of the next.
        CompanyFixture fixture;
        // Starts at -1 so that the 0 expected below shows that the import set it even when it
        // refused.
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
    // C9 is new and comes first, yet it must not be stored, because the row after it repeats a
    // code in the file. The error shows the key with its padding.
    EXPECT_EQ(imported(fixture.company, ITEMS, "code\nC9\nC2\n", &added, &error),
              IMPORT_ROW_INVALID);
    EXPECT_NE(error.find("row 2 (line 3): the primary key \"C2    \" is already used"),
              std::string::npos)
        << error;
    // Here the code is new and only the record number clashes, so the refusal comes from the slot
    // and not from the index.
    EXPECT_EQ(imported(fixture.company, ITEMS, "record,code\n1,C9\n", &added, &error),
              IMPORT_ROW_INVALID);
    EXPECT_NE(error.find("record 1 is already in use"), std::string::npos) << error;
    EXPECT_EQ(exported(fixture.company, ITEMS), before);
}

TEST(CsvTransferTest, AnImportWithoutRoomForItsScratchFilesWritesNothing) {
    CompanyFixture fixture;
    const char* before = std::getenv("TMPDIR");
    // Copied because the setenv below may make the pointer from getenv invalid.
    const std::string kept = before != nullptr ? before : "";
    setenv("TMPDIR", (fixture.fx.vuser() + "missing").c_str(), 1);
    int added = -1;
    std::string error;
    EXPECT_EQ(imported(fixture.company, ITEMS, "code\nC1\n", &added, &error), RC_NOT_FOUND);
    // Position 0 means that the error begins with this text; a match further on would not do.
    EXPECT_EQ(error.find("a scratch file in the temporary directory: "), 0u) << error;
    EXPECT_EQ(added, 0);
    // The variable belongs to the whole process, so later tests would fail if it kept pointing to
    // the missing directory. The checks above are EXPECT, not ASSERT, so that a failure cannot
    // skip this step.
    if (before != nullptr)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(exported(fixture.company, ITEMS), HEADING);
}

// A record another console holds while the export runs is waited for, not left out.
TEST(CsvTransferTest, ExportWaitsForARecordAnotherConsoleHolds) {
    CompanyFixture fixture;
    add_items(fixture.company, 3);
    const std::string before = exported(fixture.company, ITEMS);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    // Output still in the buffers would be copied into the child by the fork and could be printed
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child plays the other console: it opens the file for itself, locks record 2 and sends
    // one byte, 1 if both steps worked.
    if (pid == 0) {
        OpenDataFile items;
        std::string error;
        const char locked = open_data_file(fixture.company, ITEMS, 0, &items, &error) == 0 &&
                            lock_record(2, items.data) == 0;
        ssize_t ignored = write(held[1], &locked, 1);
        (void)ignored;
        usleep(300 * 1000);  // the export meets the lock, then the console lets go
        // Ends the child at once, without running the destructors of the fixture it copied from
        // the parent or going on with the tests.
        _exit(0);
    }
    char locked = 0;
    // Blocks until the child has reported, so the export below cannot start before the lock is
    // held.
    ASSERT_EQ(read(held[0], &locked, 1), 1);
    ASSERT_EQ(locked, 1);
    // Equal to the text from before the lock, so record 2 must be there in its place.
    EXPECT_EQ(exported(fixture.company, ITEMS), before);
    int status = 0;
    waitpid(pid, &status, 0);
}

// The rows are compared only when no fault is expected; rows read before a fault are not looked
// at.
struct Parsed {
    const char* name;
    std::string text;
    std::vector<CsvRow> rows;
    std::string fault;  // empty: none
};

// Rows as "line: cell|cell" lines, to compare and to show.
std::string shown(const std::vector<CsvRow>& rows) {
    std::string text;
    for (const CsvRow& row : rows) {
        text += std::to_string(row.line) + ":";
        for (const std::string& cell : row.cells) text += " [" + cell + "]";
        text += "\n";
    }
    return text;
}

// Every block size, so that each quote, doubled quote and line end falls on a block's edge.
TEST(CsvReaderTest, RowsAndFaultsAreTheSameWhereverTheBlocksOfTextEnd) {
    const Parsed cases[] = {
        {"quoted line breaks, a doubled quote, CR LF, no final line end",
         "a,\"b\nc\"\"d\"\r\ne,f", {{1, {"a", "b\nc\"d"}}, {3, {"e", "f"}}}, ""},
        {"blank lines skipped, an empty quoted cell kept", "\n\nx\r\n\r\n\"\"\n",
         {{3, {"x"}}, {5, {""}}}, ""},
        {"quotes doubled at the end of a cell", "\"x\n\"\"\"\"\",y\nz\n",
         {{1, {"x\n\"\"", "y"}}, {3, {"z"}}}, ""},
        {"a lone CR ends a row", "a\rb", {{1, {"a"}}, {2, {"b"}}}, ""},
        {"a quote left open", "a\n\"b\nc", {}, "line 2: a quoted cell is not closed"},
        {"text after a closing quote", "a\n\"b\"c\n", {},
         "line 2: text after the closing quote of a cell"},
    };
    for (const Parsed& c : cases) {
        // The last size is one more than the length, so the whole text fits into a block that is
        // not full. The text of the lone CR, 3 characters, is read with sizes 1 to 4.
        for (size_t block = 1; block <= c.text.size() + 1; ++block) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            std::istringstream in(c.text);
            CsvReader reader;
            reader.in = &in;
            reader.block_bytes = block;
            std::vector<CsvRow> rows;
            CsvRow row;
            std::string error;
            CsvRead read;
            while ((read = read_csv_row(&reader, &row, &error)) == CSV_ROW) rows.push_back(row);
            EXPECT_EQ(read, c.fault.empty() ? CSV_END : CSV_FAULT);
            // Without an expected fault this also checks that the error stays empty.
            EXPECT_EQ(error, c.fault);
            if (c.fault.empty()) {
                EXPECT_EQ(shown(rows), shown(c.rows));
            }
        }
    }
}

// Enough items for the keys compared across rows to spill in more than one run, and for the
// records taken back to be read back in more than one block.
constexpr const char* LARGE_DICTIONARY = R"(
application KVAR
file 1 "Items" data length 32 path 1 capacity 5000
  index 2 P
  index 3 S
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 10 code T 6 P
    field 11 name T 10 S
file 2 "Items by code" index length 256 path 1 capacity 1500 keys 16 height 8
  key 10
file 3 "Items by name" index length 256 path 1 capacity 1500 keys 12 height 8
  key 11
)";
// Equal to the capacity in the dictionary, so a full import leaves no slot free.
constexpr int LARGE_ROWS = 5000;
constexpr const char* LARGE_HEADING = "record,10 code,11 name\n";

// "code,name" and rows K00001,N00001 to K05000,N05000, with some rows replaced (by row
// number), without the final line end.
std::string large_csv(const std::map<int, std::string>& replaced = {}) {
    std::string csv = "code,name";
    char row[32];
    for (int r = 1; r <= LARGE_ROWS; ++r) {
        std::snprintf(row, sizeof row, "\nK%05d,N%05d", r, r);
        const auto found = replaced.find(r);
        csv += found == replaced.end() ? std::string(row) : "\n" + found->second;
    }
    return csv;
}

// A text that cannot seek, as a pipe.
class PipedText : public std::stringbuf {
public:
    explicit PipedText(const std::string& text) : std::stringbuf(text) {}

protected:
    // With both seeks failing, neither tellg nor seekg works on the stream, so the importer gets
    // the text from it only once.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(off_type(-1));
    }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
};

// A text that is another when it is read again from the start.
class ChangingText : public std::stringbuf {
public:
    ChangingText(const std::string& first, std::string second)
        : std::stringbuf(first), second_(std::move(second)) {}

protected:
    // Only a seek to an absolute position changes the text; asking for the position goes through
    // seekoff and leaves it alone. The new text is set first because str puts the reader back at
    // the start, and the seek must then apply to the new text.
    pos_type seekpos(pos_type at, std::ios_base::openmode which) override {
        str(second_);
        return std::stringbuf::seekpos(at, which);
    }

private:
    std::string second_;
};

TEST(CsvTransferTest, AFaultInAnyRowOfALargeFileWritesNothingAndTheFirstIsNamed) {
    // Repeated keys and bad values are ranked together by row: the repeat in row 3000 wins over
    // the bad name in 4500, and the bad name in 2000 over the repeat in 4999. An open quote is
    // different: it is named although row 10 is bad long before it.
    const Refusal refusals[] = {
        {"the last row repeats the first's key", large_csv({{LARGE_ROWS, "K00001,Again"}}),
         "row 5000 (line 5001): the primary key \"K00001\" is already used"},
        {"the last row is bad", large_csv({{LARGE_ROWS, "K05000,Far too long"}}),
         "row 5000 (line 5001): field 11 name: longer than 10 characters"},
        {"a repeat before a bad row",
         large_csv({{3000, "K00002,Twice"}, {4500, "K04500,Far too long"}}),
         "row 3000 (line 3001): the primary key \"K00002\" is already used"},
        {"a bad row before a repeat",
         large_csv({{2000, "K02000,Far too long"}, {4999, "K00003,Twice"}}),
         "row 2000 (line 2001): field 11 name: longer than 10 characters"},
        {"a quote left open after a bad row",
         large_csv({{10, "K00010,Far too long"}, {LARGE_ROWS, "\"K05000"}}),
         "line 5001: a quoted cell is not closed"},
    };
    // One company serves all the cases, so anything left behind by a refused import would show in
    // the cases after it.
    CompanyFixture fixture(LARGE_DICTIONARY);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        int added = -1;
        std::string error;
        EXPECT_EQ(imported(fixture.company, ITEMS, refusal.csv, &added, &error),
                  IMPORT_ROW_INVALID);
        EXPECT_EQ(error, refusal.reason);
        EXPECT_EQ(added, 0);
        EXPECT_EQ(exported(fixture.company, ITEMS), LARGE_HEADING);
    }
    EXPECT_TRUE(fixture.check().empty());
}

TEST(CsvTransferTest, ALargePipedFileWithoutAFinalLineEndGoesInWhole) {
    CompanyFixture fixture(LARGE_DICTIONARY);
    PipedText text(large_csv());
    std::istream piped(&text);
    int added = 0;
    std::string error;
    ASSERT_EQ(import_csv(fixture.company, ITEMS, piped, &added, &error), 0) << error;
    EXPECT_EQ(added, LARGE_ROWS);
    std::string expected = LARGE_HEADING;
    char row[32];
    for (int r = 1; r <= LARGE_ROWS; ++r) {
        // The CSV has no record column and the file is empty, so row r takes record r. Each
        // exported row has its line end, the last one too.
        std::snprintf(row, sizeof row, "%d,K%05d,N%05d\n", r, r, r);
        expected += row;
    }
    EXPECT_EQ(exported(fixture.company, ITEMS), expected);
    EXPECT_TRUE(fixture.check().empty());
}

// The rows stored before the changed row are deleted, the last first, so that the free slots
// come back in their order: the next record added takes slot 1 again.
TEST(CsvTransferTest, AFileChangedBetweenCheckingAndLoadingIsTakenBackWhole) {
    CompanyFixture fixture(LARGE_DICTIONARY);
    // The first reading is good throughout, so loading begins. The second differs in row 4999,
    // when the 4998 rows before it have gone in and must be taken out again.
    ChangingText text(large_csv(), large_csv({{4999, "K04999,Far too long"}}));
    std::istream changing(&text);
    int added = -1;
    std::string error;
    EXPECT_EQ(import_csv(fixture.company, ITEMS, changing, &added, &error), IMPORT_ROW_INVALID);
    EXPECT_EQ(error, "row 4999 (line 5000): the CSV changed while it was imported");
    EXPECT_EQ(added, 0);
    EXPECT_EQ(exported(fixture.company, ITEMS), LARGE_HEADING);
    EXPECT_TRUE(fixture.check().empty());
    // A row without a record number takes the head of the free slots, so slot 1 here shows the
    // order in which the deleted records were given back.
    ASSERT_EQ(imported(fixture.company, ITEMS, "code\nZ1\n", &added, &error), 0) << error;
    EXPECT_EQ(exported(fixture.company, ITEMS), std::string(LARGE_HEADING) + "1,Z1,\n");
}

}  // namespace
}  // namespace kv::test
