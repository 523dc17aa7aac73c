// The source form of data records: labels link records in any order, slots and header records
// land where they are told, a fault anywhere writes nothing, and the source a data file gives
// back loads into another company as the same records.
#include "sources/data_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/kvutil_fixture.h"

namespace kv::test {
namespace {

// FIRST links forward to SECOND and SECOND back to FIRST, so labels can be resolved only after the
// records have been collected. HOLDER then takes a label across files. One file is named by number
// and the other by name, and the last record gives neither slot nor label.
constexpr const char* LINKED = R"(
file 1
header
  setting 3
  label Spring
record FIRST
  code A1
  name "First one"
  link @SECOND          # defined further down
record SECOND
  code A2
  link @FIRST
  received 07/04/86
file Slots
record at 4 HOLDER
  title Fourth
  owner @SECOND
record
  title Anywhere
)";

// The && stops at the first stage that fails, so the error text comes from that stage.
bool parsed(const Company& company, const std::string& text, DataSource* source,
            std::string* error) {
    std::vector<SourceLine> lines;
    return parse_source(text, "demo.src", &lines, error) &&
           parse_data_source(lines, company.dictionary, source, error);
}

// Returns -1 when the text is refused before loading, otherwise the loader's own code, where 0
// means success. Tests can so tell a bad source from a refused load.
int16_t loaded(const Company& company, const std::string& text, std::string* error) {
    DataSource source;
    if (!parsed(company, text, &source, error)) return -1;
    return load_data_source(company, source, error);
}

// Uses EXPECT because ASSERT cannot return from a function that gives a value. Without a newline,
// find gives npos, npos + 1 wraps to 0 and the whole text is returned.
std::string source_of(const Company& company, int file) {
    std::string source, error;
    EXPECT_EQ(data_file_source(company, file, &source, &error), 0) << error;
    return source.substr(source.find('\n') + 1);  // after the comment naming the file
}

TEST(DataSourceTest, LabelsLinkRecordsSlotsAndHeadersLandWhereTold) {
    CompanyFixture fixture;
    std::string error;
    ASSERT_EQ(loaded(fixture.company, LINKED, &error), 0) << error;
    // Labels come back as slot numbers: FIRST took slot 1 and SECOND slot 2, so @SECOND reads
    // "link 2". SECOND's received now precedes its link, so the order of fields in the input is
    // not kept.
    EXPECT_EQ(source_of(fixture.company, ITEMS),
              "file 1\nheader\n  setting 3\n  label Spring\n"
              "record at 1\n  code A1\n  name \"First one\"\n  link 2\n"
              "record at 2\n  code A2\n  received 07/04/86\n  link 1\n");
    // The record without a slot lands in slot 1 although it follows the one told to use slot 4.
    // The dump goes by slot.
    EXPECT_EQ(source_of(fixture.company, SLOTS),
              "file 5\nrecord at 1\n  title Anywhere\nrecord at 4\n  title Fourth\n  owner 2\n");
    for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
}

TEST(DataSourceTest, TheSourceOfADataFileLoadsIntoAnotherCompanyAsTheSameRecords) {
    CompanyFixture fixture;
    std::string error;
    ASSERT_EQ(loaded(fixture.company, LINKED, &error), 0) << error;
    add_items(fixture.company, 5);  // more records, after the first two
    const Company second = fixture.add("02");
    // The files are loaded one at a time, so the owner in SLOTS travels as the plain number 2,
    // with no label to resolve.
    for (int file : {ITEMS, SLOTS}) {
        const std::string text = source_of(fixture.company, file);
        ASSERT_EQ(loaded(second, text, &error), 0) << error;
        EXPECT_EQ(source_of(second, file), text);
    }
    for (const std::string& line : check_company(second)) ADD_FAILURE() << line;
}

// A header whose capacity is damaged (the largest number it can hold) does not send the dump
// past the slots the file holds: the same records come out, at once.
TEST(DataSourceTest, ADamagedCapacityIsHeldToTheSlotsOfTheFile) {
    CompanyFixture fixture;
    add_items(fixture.company, 3);
    const std::string before = source_of(fixture.company, ITEMS);
    {
        // The inner block closes the stream, which flushes the four bytes before the dump reads
        // the file.
        std::fstream file(fixture.path(ITEMS), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8);
        file.write("\x7F\xFF\xFF\xFF", 4);
    }
    EXPECT_EQ(source_of(fixture.company, ITEMS), before);
}

struct Refusal {
    const char* name;
    const char* text;
    const char* reason;
};

TEST(DataSourceTest, AFaultAnywhereIsNamedByItsLineAndWritesNothing) {
    const Refusal refusals[] = {
        {"unknown field", "file 1\nrecord\n  colour RED\n  size 4\n",
         "demo.src:4: file 1 has no field \"size\" in its data record"},
        {"file header", "file 1\nheader\n  records_in_use 5\n",
         "demo.src:3: field records_in_use lies in the file header"},
        {"no such label", "file 1\nrecord\n  code A1\n  link @NOWHERE\n",
         "demo.src:4: no record is labelled NOWHERE"},
        {"label twice", "file 1\nrecord X\n  code A1\nrecord X\n  code A2\n",
         "demo.src:4: label X is given twice"},
        {"bad value after good records",
         "file 1\nrecord\n  code A1\nrecord\n  code A2\nfile 5\nrecord\n  title "
         "\"Far too long a title\"\n",
         "demo.src:8: field title: longer than 12 characters"},
        {"slot outside", "file 5\nrecord at 7\n  title Seventh\n",
         "demo.src:2: slot 7 is outside 1..6"},
        {"field twice", "file 1\nrecord\n  code A1\n  code A2\n",
         "demo.src:4: field code is given"},
        {"field first", "file 1\n  code A1\n", "demo.src:2: a field belongs under"},
        {"no file", "record\n", "demo.src:1: a \"file\" line must come first"},
        {"index file", "file 2\n", "demo.src:1: \"2\" is no data file of KVAR"},
        {"too many", "file 5\nrecord\nrecord\nrecord\nrecord\nrecord\nrecord\nrecord\n",
         "demo.src:8: KVAR0105.DAT has room for 6 records only"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        CompanyFixture fixture;
        std::string error;
        EXPECT_NE(loaded(fixture.company, refusal.text, &error), 0);
        EXPECT_NE(error.find(refusal.reason), std::string::npos) << error;
        // A bare file line is how a file without records is dumped.
        EXPECT_EQ(source_of(fixture.company, ITEMS), "file 1\n");
        EXPECT_EQ(source_of(fixture.company, SLOTS), "file 5\n");
    }
}

TEST(DataSourceTest, AFileThatHoldsRecordsIsNotFilledAgain) {
    CompanyFixture fixture;
    add_items(fixture.company, 1);
    const std::string before = source_of(fixture.company, ITEMS);
    std::string error;
    // The code 2 comes from the loader; a fault in the text would have given -1.
    EXPECT_EQ(loaded(fixture.company, "file 1\nrecord\n  code A1\n", &error), 2);
    EXPECT_NE(error.find("demo.src:2: KVAR0101.DAT already holds records"), std::string::npos)
        << error;
    EXPECT_EQ(source_of(fixture.company, ITEMS), before);
}

}  // namespace
}  // namespace kv::test
