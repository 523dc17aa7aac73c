// A small company for the tests of the utility's library: a dictionary compiled from source,
// set up with add_company under the platform fake, as kvutil sets one up. Messages of the
// run-time library are held back, as kvutil holds them.
//
// Items (file 1) carry every type of field and three indexes: by code ("P"), by name ("S")
// and by colour (another kind, kept only on key changes). Four keys to a node make the trees
// grow a few levels with a handful of records. Slots (file 5) has no index and is filled by
// record number.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "sources/source_text.h"
#include "tests/support/data_fixture.h"
#include "tools/company_check.h"
#include "tools/company_setup.h"

namespace kv::test {

constexpr const char* ITEMS_DICTIONARY = R"(
application KVAR
file 1 "Items" data length 64 path 1 capacity 12
  index 2 P
  index 3 S
  index 4 C
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
    field 5 setting Y 1
    field 6 label T 8
  record 2
    field 10 code T 6 P
    field 11 name T 10 S
    field 12 colour T 4 S
    field 13 price F 4
    field 14 count I 2
    field 15 received J 4
    field 16 grade Y 1
    field 17 mark C 2
    field 18 link L 4
    field 19 weight D 8
    field 20 raw X 3
file 2 "Items by code" index length 64 path 1 capacity 30 keys 4 height 8
  key 10
file 3 "Items by name" index length 80 path 1 capacity 30 keys 4 height 8
  key 11
file 4 "Items by colour" index length 64 path 1 capacity 30 keys 4 height 8
  key 12
file 5 "Slots" data length 32 path 1 capacity 6
  record 1
    field 1 next_free L 4
    field 2 records_in_use L 4
    field 3 capacity L 4
    field 4 highest_used L 4
  record 2
    field 30 title T 12
    field 31 owner L 4
)";

enum : int { ITEMS = 1, BY_CODE = 2, BY_NAME = 3, BY_COLOUR = 4, SLOTS = 5 };

inline Dictionary compiled_dictionary(const char* source) {
    std::vector<SourceLine> lines;
    std::string error;
    Dictionary dictionary;
    EXPECT_TRUE(parse_source(source, "test.src", &lines, &error) &&
                compile_dictionary(lines, &dictionary, &error))
        << error;
    return dictionary;
}

class CompanyFixture {
public:
    explicit CompanyFixture(const char* dictionary_source = ITEMS_DICTIONARY,
                            const std::string& code = "01") {
        ctx.message_pending = true;
        const std::string directories[] = {fx.data_dir(), fx.vuser()};
        EXPECT_EQ(write_path_table(fx.path_table_path().c_str(), directories), 0);
        add(code, dictionary_source);
    }

    // Sets up company `code` of the dictionary (a second company beside the first).
    Company add(const std::string& code, const char* dictionary_source = ITEMS_DICTIONARY) {
        CompanySetup setup;
        setup.descriptor = plain_descriptor("KVAR", code, "Company " + code, 0, 16, 2);
        std::vector<std::string> report;
        std::string error;
        EXPECT_EQ(add_company(compiled_dictionary(dictionary_source), setup, &report, &error), 0)
            << error;
        Company added;
        EXPECT_EQ(load_company("KVAR", code, &added, &error), 0) << error;
        if (companies_++ == 0) company = added;
        return added;
    }

    // A data file's path ("KVAR0101.DAT") in the data directory of company `code`.
    std::string path(int file, const std::string& code = "01") const {
        char name[16];
        std::snprintf(name, sizeof name, "KVAR%s%02d.DAT", code.c_str(), file);
        return fx.data_dir() + name;
    }

    Findings check() const { return check_company(company); }

    DataFixture fx{false};
    Company company;

private:
    int companies_ = 0;
};

// Adds items C1..Cn through the record operations: name NAMEn, colour RED or BLUE.
inline void add_items(const Company& company, int count) {
    OpenDataFile items;
    std::string error;
    ASSERT_EQ(open_data_file(company, ITEMS, 0, &items, &error), 0) << error;
    for (int i = 1; i <= count; ++i) {
        const std::string code = "C" + std::to_string(i);
        const std::string name = "NAME" + std::to_string(i);
        clear_record_buffer(RECORD_DATA, items.data);
        ASSERT_EQ(put_field(RECORD_DATA, 10, code.c_str(), items.data), 0);
        ASSERT_EQ(put_field(RECORD_DATA, 11, name.c_str(), items.data), 0);
        ASSERT_EQ(put_field(RECORD_DATA, 12, i % 2 ? "RED" : "BLUE", items.data), 0);
        int32_t record = 0;
        ASSERT_EQ(record_op(RECORD_DATA, &record, items.data, OP_ADD), 0);
    }
}

}  // namespace kv::test
