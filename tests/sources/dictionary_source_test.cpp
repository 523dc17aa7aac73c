/*
 * Checks the way from source text to binary files and back for dictionaries and path tables. Text
 * is parsed into lines, compiled into a Dictionary and written as a registry; reading the registry
 * and rendering it must give the source again. A fixture builds a company from the installed
 * sources, so that opening files, adding a record and finding keys run on real files. Tables of
 * expected forms hold the installed dictionaries to the field numbers, types and lengths that
 * programs use. Further tables change one thing in a valid source and compare the exact error
 * text.
 */
#include "sources/dictionary_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "files/registry_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "records/work_files.h"
#include "sources/path_table_source.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"
#include "tools/checker.h"

namespace kv {
namespace {

using test::DataFixture;

// The first parent_path drops the file name and the next two climb from tests/sources to the root
// of the tree. Moving this file to another depth breaks the path.
const std::filesystem::path INSTALL_DICTIONARIES =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "install" / "dictionary";

// A failed read is recorded with EXPECT, and the caller still gets a Dictionary object, so later
// failures in the same test may merely follow from this one.
Dictionary installed_dictionary(const char* app_code) {
    Dictionary dictionary;
    std::string error;
    EXPECT_TRUE(read_dictionary_source((INSTALL_DICTIONARIES / (std::string(app_code) + ".src")).string(),
                                       &dictionary, &error))
        << error;
    return dictionary;
}

// The name t.src given here is what the expected messages begin with. Compiling is skipped when
// parsing fails, which leaves the parser's error in place.
bool compile_text(const std::string& text, Dictionary* dictionary, std::string* error) {
    std::vector<SourceLine> lines;
    return parse_source(text, "t.src", &lines, error) && compile_dictionary(lines, dictionary, error);
}

// Company 01 of KVAR and KVGL installed from the sources under install/: both registries, a path
// table (path 1 the AR data directory, path 2 the ledger's) and every data and index file with
// the capacity its dictionary gives.
class InstalledDictionaries : public ::testing::Test {
protected:
    // The ledger directory must exist before files are created in it. The position in the array
    // decides the path number: element 0 is path 1 and element 1 is path 2.
    void SetUp() override {
        std::filesystem::create_directory(gl_dir());
        const std::string directories[] = {fx.data_dir(), gl_dir()};
        ASSERT_EQ(write_path_table(fx.path_table_path().c_str(), directories), 0);
        install(kvar, fx.data_dir());
        install(kvgl, gl_dir());
    }

    // Puts the files of a dictionary into the one directory given, without looking at their path
    // attribute, so a dictionary spread over several paths does not fit here. An ASSERT that fails
    // leaves install but not SetUp, which goes on with the next call.
    void install(const Dictionary& dictionary, const std::string& directory) {
        ASSERT_EQ(write_dictionary_registry(fx.vuser() + dictionary.app_code + "01FR.DAT", dictionary), 0);
        for (const DictionaryFile& file : dictionary.files) {
            const std::string path = file_path(directory, dictionary.app_code, file.number);
            const int16_t rc = file.kind == FILE_KIND_DATA
                                   ? create_data_file(path.c_str(), file.record_length, file.capacity)
                                   : create_index_file(path.c_str(), index_file_shape(file));
            ASSERT_EQ(rc, 0) << path;
        }
    }

    static std::string file_path(const std::string& directory, const std::string& app_code, int number) {
        char name[128];
        data_file_name(name, sizeof name, directory.c_str(), app_code.c_str(), "01", number);
        return name;
    }
    std::string gl_dir() const { return fx.root.path("GL/"); }

    // Members are initialised before SetUp runs, so both dictionaries have been read by the time
    // install needs them. GoogleTest makes a new fixture object for each test, which keeps their
    // files apart.
    DataFixture fx;
    Dictionary kvar = installed_dictionary("KVAR");
    Dictionary kvgl = installed_dictionary("KVGL");
};

// The open lists of the programs (the budget posting's journal and commission files, the
// department master's ledger index asked for as 65533), and the open item indexes, which only
// other modules' programs open.
TEST_F(InstalledDictionaries, EveryOpenListOfTheProgramsOpens) {
    // 65533 does not fit in int16_t and becomes -3, since 65533 - 65536 = -3. A negative number in
    // a list therefore stands for the file of the same size without its sign, here file 3.
    struct Case {
        const char* app_code;
        std::vector<int16_t> files;
    } cases[] = {
        {"KVAR", {1, 2, 3, 4, 5, 9}},                     // customers
        {"KVAR", {1, 2, 3, 4, 5, 15}},                    // ship-tos
        {"KVAR", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, // budgets, first list
        {"KVAR", {21, 22}},                               // budgets, second list
        {"KVAR", {16, 19}},                               // the posting's journal
        {"KVAR", {1, 9, 10}},                             // salespersons
        {"KVAR", {1, 11, 12}},                            // departments and tax codes
        {"KVAR", {1, 2, 3, 13}},                          // buyer's departments
        {"KVAR", {6, 18}},                                // statement messages
        {"KVAR", {6, 14, 17, 20}},                        // open items and their indexes
        {"KVGL", {static_cast<int16_t>(65533)}},          // the department master's account index
    };
    for (const Case& c : cases) {
        const Dictionary& dictionary = std::string(c.app_code) == "KVAR" ? kvar : kvgl;
        // Sized in full before the list is built, because the requests hold pointers into this
        // vector and growing it later would leave them dangling. The -1 shows up in the handle
        // check if an open stores nothing.
        std::vector<int16_t> handles(c.files.size(), -1);
        std::vector<OpenRequest> list;
        for (size_t i = 0; i < c.files.size(); ++i) list.push_back({c.files[i], 0, 0, &handles[i]});
        // The entry with file number 0 ends the list, as open_files is given no count.
        list.push_back({0, 0, 0, nullptr});
        ASSERT_EQ(open_files(c.app_code, "01", list.data()), 0) << c.app_code << " " << c.files[0];
        for (size_t i = 0; i < c.files.size(); ++i) {
            // Drops the sign for the lookup in the dictionary, so -3 finds file 3.
            const int number = c.files[i] < 0 ? -c.files[i] : c.files[i];
            const DictionaryFile& file = *dictionary_file(dictionary, number);
            ASSERT_GE(handles[i], 0) << number;
            const FileControl& control = file_control(handles[i]);
            EXPECT_EQ(control.record_length, file.record_length) << number;
            EXPECT_EQ(control.kind, static_cast<uint8_t>(file.kind)) << number;
            // The open file's field table has no stored count here; an entry with record type 0xFF
            // ends it. The total must equal the fields of the file's layouts added together, so a
            // field lost on the way through the registry shows up.
            size_t fields = 0;
            while (control.dictionary[fields].record_type != 0xFF) ++fields;
            size_t expected = 0;
            for (const DictionaryLayout& layout : file.layouts) expected += layout.fields.size();
            EXPECT_EQ(fields, expected) << number;
        }
        EXPECT_FALSE(fx.any_message()) << c.app_code << " " << c.files[0];
        // Several lists name file 1, so the files are closed before the next case opens its own.
        close_files(list.data());
    }
}

// A customer added through the installed dictionary gets one entry in each of its four indexes,
// with the key lengths the customer master's access keys rely on, and the files check clean.
TEST_F(InstalledDictionaries, ACustomerIsFoundByEachOfItsIndexes) {
    // h[0] is the data file and h[1] to h[4] are indexes 2 to 5, in list order. The loops below
    // count from 0, so step i uses handle h[i + 1] and speaks of index i + 2.
    int16_t h[5] = {-1, -1, -1, -1, -1};
    OpenRequest list[] = {{1, 0, 0, &h[0]}, {2, 0, 0, &h[1]}, {3, 0, 0, &h[2]},
                          {4, 0, 0, &h[3]}, {5, 0, 0, &h[4]}, {0, 0, 0, nullptr}};
    ASSERT_EQ(open_files("KVAR", "01", list), 0);
    const char* texts[] = {"C00042", "HARROW, EDITH", "555-0142", "NORTH"};
    const uint16_t fields[] = {18, 19, 25, 26};
    // The fields are set first and the record is added afterwards, so that the add finds the key
    // values in place. It hands back the record number that the index searches must return.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(put_field(2, fields[i], texts[i], h[0]), 0);
    int32_t record = 0;
    ASSERT_EQ(record_op(2, &record, h[0], OP_ADD), 0);

    // Each length is that of the key field plus 4 bytes: 6 + 4 for the number, 30 + 4 for the
    // name, 16 + 4 and 8 + 4 for the other two. Changing one of these field lengths in the
    // dictionary changes the index key with it.
    const int key_lengths[] = {10, 34, 20, 12};
    for (int i = 0; i < 4; ++i) {
        IndexHeader header;
        ASSERT_EQ(read_index_header(&header, h[i + 1]), 0);
        EXPECT_EQ(header.key_length, key_lengths[i]) << "index " << i + 2;
        // The search compares a prefix as long as the text, not the whole key. "HARROW, EDITH"
        // gives 13 bytes of a 34-byte key, so neither the rest of the field nor the last 4 bytes
        // need to be known.
        uint8_t key[INDEX_KEY_MAX] = {};
        std::memcpy(key, texts[i], std::strlen(texts[i]));
        EXPECT_EQ(find_key(key, static_cast<int16_t>(std::strlen(texts[i])), KEY_PREFIX, h[i + 1]), record)
            << "index " << i + 2;
    }
    Findings findings;
    check_files(h[0], findings);
    // GoogleTest evaluates the streamed part only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(findings.empty()) << findings.front();
    close_files(list);
}

// The registry's last record names the work files' directory.
TEST_F(InstalledDictionaries, WorkFilesLieInTheWorkPathDirectory) {
    char name[WORK_FILE_NAME_BYTES] = {};
    ASSERT_EQ(work_file_name(name), 0);
    char expected[WORK_FILE_NAME_BYTES];
    // The terminal number is padded to two digits: terminal 7 gives KVAR07WK.DAT. The directory
    // must be the one that SetUp put at path 1.
    std::snprintf(expected, sizeof expected, "%sKVAR%02dWK.DAT", fx.data_dir().c_str(), svc_terminal());
    EXPECT_STREQ(name, expected);
}

// The forms the programs give the fields they read and write by number.
TEST(KvarDictionary, FieldsTheProgramsUseHaveTheirForms) {
    const Dictionary kvar = installed_dictionary("KVAR");
    // Record type 1 is the header record and 2 the data record. A field number has a meaning only
    // together with its file and record type: field 89 is a 4-byte L in file 7 but a 6-byte T in
    // file 8. A new row must therefore name the file it was checked against.
    struct Case {
        int file, record_type;
        std::vector<int> fields;
        char type;
        int length;
    } cases[] = {
        {1, 1, {3}, 'L', 4},                        // control record: capacity
        {1, 1, {5, 6, 219}, 'Y', 1},                // decimal places, set-up flag
        {1, 1, {108}, 'T', 2},                      // general-ledger company
        {1, 2, {18}, 'T', 6},                       // customer number
        {1, 2, {19}, 'T', 30},                      // name
        {1, 2, {25}, 'T', 16},
        {1, 2, {26}, 'T', 8},
        {1, 2, {39}, 'I', 2},                       // default salesperson
        {1, 2, {40, 41, 42, 43, 58}, 'Y', 1},       // tax codes
        {1, 2, {50, 51, 52, 53, 54, 55}, 'L', 4},   // chains
        {1, 2, {32, 47, 56, 169, 28, 29, 30, 31, 170, 33, 34, 35, 36, 37, 64, 65}, 'D', 8},
        {6, 1, {3}, 'L', 4},
        {6, 1, {64}, 'D', 8},                       // open item control total
        {6, 1, {65, 66, 67, 68}, 'I', 2},           // aging limits
        {6, 2, {52, 53, 69, 70}, 'L', 4},
        {6, 2, {72}, 'T', 8},
        {6, 2, {73}, 'J', 4},
        {6, 2, {76}, 'Y', 1},
        {6, 2, {78, 79}, 'D', 8},
        {7, 2, {70, 71, 89}, 'L', 4},
        {7, 2, {78, 84}, 'D', 8},
        {7, 2, {82}, 'I', 2},
        {7, 2, {83, 87}, 'Y', 1},
        {8, 2, {69, 70, 71}, 'L', 4},
        {8, 2, {72}, 'T', 8},
        {8, 2, {76, 83, 87}, 'Y', 1},
        {8, 2, {78, 79, 84}, 'D', 8},
        {8, 2, {81, 82}, 'I', 2},
        {8, 2, {85}, 'T', 1},
        {8, 2, {89}, 'T', 6},                       // budget code
        {8, 2, {220}, 'C', 1},                      // holds a letter, a digit, a blank or 0
        {9, 1, {2, 3}, 'L', 4},
        {9, 2, {91}, 'T', 1},
        {9, 2, {99, 100, 105}, 'Y', 1},
        {9, 2, {101, 102}, 'L', 4},
        {9, 2, {103, 104, 28, 96, 97, 98, 33, 93, 94, 95}, 'D', 8},
        {10, 1, {2, 3}, 'L', 4},
        {10, 2, {69, 70, 71}, 'L', 4},
        {10, 2, {106}, 'Y', 1},
        {10, 2, {107, 78}, 'D', 8},
        {11, 1, {3}, 'L', 4},
        {11, 2, {125, 126, 127, 128}, 'T', 7},      // general-ledger accounts
        {11, 2, {179, 180}, 'T', 1},
        {11, 2, {97, 96, 98, 94, 93, 95, 121, 122, 123}, 'D', 8},
        {12, 1, {3}, 'L', 4},
        {12, 2, {131, 28, 29, 33, 34, 121, 123}, 'D', 8},
        {12, 2, {132}, 'T', 1},
        {12, 2, {133}, 'I', 2},
        {12, 2, {136, 225}, 'Y', 1},
        {13, 1, {3}, 'L', 4},
        {13, 2, {18}, 'T', 6},
        {15, 2, {153, 154, 155, 156, 157, 58}, 'Y', 1},
        {15, 2, {19}, 'T', 30},
        {15, 2, {20, 21, 22}, 'T', 25},
        {15, 2, {23}, 'T', 10},
        {15, 2, {69, 70, 71}, 'L', 4},
        {16, 2, {76}, 'Y', 1},
        {16, 2, {69}, 'L', 4},
        {16, 2, {78}, 'D', 8},
        {21, 2, {39}, 'I', 2},
        {21, 2, {18}, 'T', 6},
        {21, 2, {72}, 'T', 8},
        {21, 2, {73}, 'J', 4},
        {21, 2, {106}, 'Y', 1},
        {21, 2, {78, 84, 107}, 'D', 8},
    };
    for (const Case& c : cases) {
        for (int number : c.fields) {
            const DictionaryField* field = dictionary_field(kvar, c.file, c.record_type, number);
            // Stops here on a missing field, since the next lines read through the pointer.
            ASSERT_NE(field, nullptr) << "file " << c.file << " record " << c.record_type << " field " << number;
            EXPECT_EQ(field->layout.type, c.type) << "file " << c.file << " field " << number;
            EXPECT_EQ(field->layout.length, c.length) << "file " << c.file << " field " << number;
        }
    }
}

// Fields the programs copy from one file into another with get_field and put_field need the same
// stored form at both ends.
TEST(KvarDictionary, FieldsCopiedBetweenFilesAgree) {
    const Dictionary kvar = installed_dictionary("KVAR");
    struct Copy {
        int from_file, from_field, to_file, to_field;
    } copies[] = {
        {1, 19, 15, 19}, {1, 20, 15, 20}, {1, 21, 15, 21}, {1, 22, 15, 22}, {1, 23, 15, 23},  // own-address labels
        {1, 40, 15, 154}, {1, 41, 15, 155}, {1, 42, 15, 156}, {1, 43, 15, 157},              // ship-to defaults
        {1, 44, 15, 44},  {1, 58, 15, 58},
        {1, 40, 8, 83},   {12, 133, 8, 81}, {9, 105, 8, 83},                                   // budget defaults
        {6, 72, 16, 72},  {6, 73, 16, 73},  {6, 74, 16, 74}, {6, 75, 16, 75}, {6, 80, 16, 158}, // journal
        {6, 77, 16, 77},  {7, 88, 16, 77},  {7, 84, 16, 84}, {7, 82, 16, 82}, {7, 83, 16, 83},
        {7, 81, 16, 81},  {7, 86, 16, 86},  {7, 87, 16, 87},
        {6, 72, 21, 72},  {6, 73, 21, 73},  {1, 18, 21, 18}, {10, 106, 21, 106}, {10, 107, 21, 107},  // commissions
        {1, 18, 13, 18},                                                                       // buyer's departments
    };
    for (const Copy& c : copies) {
        // Both lookups use record type 2, so this table can hold copies between data records but
        // not from a header record.
        const DictionaryField* from = dictionary_field(kvar, c.from_file, 2, c.from_field);
        const DictionaryField* to = dictionary_field(kvar, c.to_file, 2, c.to_field);
        ASSERT_TRUE(from && to) << c.from_file << "/" << c.from_field << " -> " << c.to_file << "/" << c.to_field;
        EXPECT_EQ(from->layout.type, to->layout.type) << c.from_file << "/" << c.from_field << " -> " << c.to_file;
        EXPECT_EQ(from->layout.length, to->layout.length) << c.from_file << "/" << c.from_field << " -> " << c.to_file;
    }
}

// The department master relies on the ledger's account index giving the 7-character account first.
TEST(KvglDictionary, TheAccountIndexBeginsWithTheAccountNumber) {
    const Dictionary kvgl = installed_dictionary("KVGL");
    const DictionaryFile* index = dictionary_file(kvgl, 3);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->kind, FILE_KIND_INDEX);
    // at() throws when a layout or field is absent, which fails the test instead of reading past
    // the end.
    const DictionaryField& first = index->layouts.at(0).fields.at(0);
    EXPECT_EQ(first.layout.type, 'T');
    EXPECT_EQ(first.layout.length, 7);
    EXPECT_EQ(indexed_data_file(kvgl, 3)->number, 1);
}

// A source in the decompiler's own form comes back from the registry word for word: names, the
// file attributes the programs never read, slots, key roles, a field list longer than one
// registry record, the work path.
TEST(DictionarySource, ARegistryDecompilesToTheSourceItWasWrittenFrom) {
    // The comparison below is for exact text, so this must keep the writer's own spacing, blank
    // lines and quoting: a name with a blank is quoted, a single word is not. Index slots 9 and 5
    // and keys 8 and 7 stand out of numeric order, so sorting them would be noticed.
    std::string text =
        "application KVZZ\n"
        "work-path 3\n"
        "\n"
        "file 4 \"Wide file\" data length 200 path 2 capacity 70\n"
        "  index 9 P\n"
        "  index 5 A\n"
        "  record 1\n"
        "    field 1 next_free L 4\n"
        "    field 2 records_in_use L 4\n"
        "    field 3 capacity L 4\n"
        "    field 4 highest_used L 4\n"
        "    field 40 setting F 4\n"
        "  record 2\n"
        "    field 7 code T 6 P\n"
        "    field 8 region T 3 S\n";
    // Adds fields 100 to 129, which brings record 2 to 33 fields. They take 6 + 3 + 30 + 4 = 43
    // bytes with the others, well within the record length of 200.
    for (int i = 0; i < 30; ++i) text += "    field " + std::to_string(100 + i) + " flag_" + std::to_string(i) + " Y 1\n";
    text += "    field 300 when J 4\n"
            "\n"
            "file 5 \"By region\" index length 100 path 2 capacity 12 keys 4 height 3\n"
            "  key 8\n"
            "\n"
            "file 9 Codes index length 100 path 1 capacity 9 keys 4 height 8\n"
            "  key 8\n"
            "  key 7\n";
    Dictionary compiled, decompiled;
    std::string error;
    ASSERT_TRUE(compile_text(text, &compiled, &error)) << error;
    DataFixture fx;
    const std::string path = fx.vuser() + "KVZZ01FR.DAT";
    ASSERT_EQ(write_dictionary_registry(path, compiled), 0);
    ASSERT_EQ(read_dictionary_registry(path, &decompiled, &error), 0) << error;
    EXPECT_EQ(dictionary_source_text(decompiled), text);
}

// The installed sources survive the way through the registry, and what comes back writes the same
// registry again.
TEST(DictionarySource, InstalledSourcesRoundTripThroughTheRegistry) {
    for (const char* app_code : {"KVAR", "KVGL"}) {
        const Dictionary source = installed_dictionary(app_code);
        DataFixture fx;
        const std::string first = fx.vuser() + "FIRSTFR.DAT", second = fx.vuser() + "SECONDFR.DAT";
        ASSERT_EQ(write_dictionary_registry(first, source), 0);
        Dictionary back;
        std::string error;
        ASSERT_EQ(read_dictionary_registry(first, &back, &error), 0) << error;
        // Comparing rendered text covers what the source form can express; the byte comparison
        // further down covers the rest of the registry.
        EXPECT_EQ(dictionary_source_text(back), dictionary_source_text(source)) << app_code;

        std::vector<SourceLine> lines;
        Dictionary again;
        // Goes through the rendered text rather than writing the dictionary just read, so the
        // second registry shows that the text alone carries what is needed.
        ASSERT_TRUE(parse_source(dictionary_source_text(back), "back.src", &lines, &error)) << error;
        ASSERT_TRUE(compile_dictionary(lines, &again, &error)) << error;
        ASSERT_EQ(write_dictionary_registry(second, again), 0);
        EXPECT_EQ(test::file_contents(second), test::file_contents(first)) << app_code;
    }
}

// A valid small dictionary that each bad case below changes in one place: lines 11 and 12 are the
// data record's fields, and further files begin at line 17.
const std::string GOOD_FIELDS = "    field 7 code T 6 P\n    field 8 name T 20 S\n";

std::string good_source(const std::string& data_fields = GOOD_FIELDS, const std::string& more = "") {
    return "application KVZZ\n"
           "file 1 Items data length 64 path 1 capacity 10\n"
           "  index 2 P\n"
           "  index 3 S\n"
           "  record 1\n"
           "    field 1 next_free L 4\n"
           "    field 2 records_in_use L 4\n"
           "    field 3 capacity L 4\n"
           "    field 4 highest_used L 4\n"
           "  record 2\n" +
           data_fields +
           "file 2 ByCode index length 64 path 1 capacity 10 keys 4 height 8\n"
           "  key 7\n"
           "file 3 ByName index length 128 path 1 capacity 10 keys 4 height 8\n"
           "  key 8\n" +
           more;
}

std::string more_source(const std::string& more) { return good_source(GOOD_FIELDS, more); }

TEST(DictionarySource, ErrorsNameTheFileAndLine) {
    Dictionary dictionary;
    std::string error;
    // The unchanged source has to compile first; otherwise the cases below could fail for a reason
    // other than their one change.
    ASSERT_TRUE(compile_text(good_source(), &dictionary, &error)) << error;

    // A further data file needs these four fields in record 1, or the file header rule could be
    // reported in place of the fault under test. One case leaves them out to reach that rule.
    const std::string header = "  record 1\n    field 1 next_free L 4\n    field 2 records_in_use L 4\n"
                               "    field 3 capacity L 4\n    field 4 highest_used L 4\n";
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"file 1 X data length 9 path 1 capacity 1\n", "t.src:1: the application must be named before the files"},
        {"application KVZZ\napplication KVZZ\n", "t.src:2: the application is named twice"},
        {"application kvzz\n", "t.src:1: the application code must be 4 upper-case letters or digits"},
        {more_source("  field 9 x T 1\n"), "t.src:17: a field needs a record line before it"},
        {more_source("colour 3\n"), "t.src:17: unknown statement \"colour\""},
        {more_source("file 4 X table length 64 path 1 capacity 1\n"),
         "t.src:17: the file kind must be data or index, not \"table\""},
        {more_source("file 4 X data path 1 capacity 1\n"), "t.src:17: length is missing"},
        {more_source("file 4 X data length 64 path 1 capacity 1 keys 4\n"),
         "t.src:17: unknown file attribute \"keys\""},
        {more_source("file 4 X data length 64 path 1 capacity 1 path 2\n"), "t.src:17: path is given twice"},
        {more_source("file 2 X data length 64 path 1 capacity 1\n" + header + "  record 2\n    field 1 a T 1\n"),
         "t.src:17: the file number is used twice"},
        {good_source(GOOD_FIELDS + "    field 7 other T 2\n"),
         "t.src:13: field 7: the number is used twice in record 2"},
        {good_source(GOOD_FIELDS + "    field 9 name T 2\n"),
         "t.src:13: field 9: the name name is used twice"},
        {good_source(GOOD_FIELDS + "    field 9 9lives T 2\n"),
         "t.src:13: field 9: the name \"9lives\" is not a word of letters, digits and _ of at most 32 characters"},
        {good_source(GOOD_FIELDS + "    field 9 total D 4\n"),
         "t.src:13: field 9: type D is stored in 8 bytes"},
        {good_source(GOOD_FIELDS + "    field 9 notes T 39\n"),
         "t.src:2: the fields of record 2 take 65 bytes, more than the record length 64"},
        {good_source(GOOD_FIELDS + "    field 9 when J 4 S\n"),
         "t.src:13: field 9: has a key role but no index of the file uses it"},
        {good_source("    field 7 code T 6 P\n    field 8 name T 20\n"),
         "t.src:16: field 8: needs key role P or S in data file 1"},
        {good_source("    field 7 code T 6 P\n    field 8 name T 20 P\n"),
         "t.src:16: field 8: is a key of a secondary index and needs key role S in data file 1"},
        {more_source("file 4 X index length 64 path 1 capacity 1 keys 2 height 8\n  key 99\n"),
         "t.src:17: no data file has this index in its index slots"},
        {more_source("file 4 X data length 64 path 1 capacity 1\n  index 3 S\n" + header +
                             "  record 2\n    field 8 name T 20 S\n"),
         "t.src:17: index slot 3 belongs to data file 1 already"},
        {more_source("file 4 X data length 64 path 1 capacity 1\n  index 1 P\n" + header +
                             "  record 2\n    field 8 a T 1\n"),
         "t.src:17: index slot 1 names a data file"},
        {more_source("file 4 X data length 64 path 1 capacity 1\n  index 6 P\n" + header +
                             "  record 2\n    field 8 a T 1\n"),
         "t.src:17: index slot 6 names no file of the dictionary"},
        {more_source("file 4 X data length 64 path 1 capacity 1\n  record 2\n    field 8 a T 1\n"),
         "t.src:17: record 1 must begin with the file header: fields 1, 2, 3 and 4 of type L, length 4"},
        {"application KVZZ\nfile 1 Items data length 64 path 1 capacity 10\n  index 2 P\n" + header +
             "  record 2\n    field 7 code T 6 P\nfile 2 ByCode index length 64 path 1 capacity 10 keys 4 height 8\n"
             "  key 8\n",
         "t.src:12: field 8: is not a field of record 2 of data file 1"},
        {"application KVZZ\nfile 1 Items data length 64 path 1 capacity 10\n  index 2 P\n" + header +
             "  record 2\n    field 7 code T 6 P\nfile 2 ByCode index length 64 path 1 capacity 10 keys 5 height 8\n"
             "  key 7\n",
         "t.src:11: a node of 64 bytes cannot hold 5 keys of 10 bytes (it needs 76), or the height is not 1 to 8"},
    };
    // The same error string serves all cases and is compared whole, so a compile must replace the
    // earlier message and not add to it.
    for (const Case& c : cases) {
        EXPECT_FALSE(compile_text(c.text, &dictionary, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Registries the dictionary writer did not write, or that were changed behind it, are refused
// with what does not fit rather than decompiled into a wrong source.
TEST(DictionarySource, RegistriesThatDoNotFitADictionaryAreRefused) {
    DataFixture fx;
    Dictionary dictionary, back;
    std::string error;
    ASSERT_TRUE(compile_text(good_source(), &dictionary, &error)) << error;
    const std::string path = fx.vuser() + "KVZZ01FR.DAT";

    // Writes the file layouts alone, without the trailer record that write_dictionary_registry
    // adds. The reader must refuse this even though the layouts themselves come from a valid
    // dictionary.
    ASSERT_EQ(write_registry(path.c_str(), registry_file_layouts(dictionary)), 0);
    EXPECT_EQ(read_dictionary_registry(path, &back, &error), RC_BAD_REGISTRY_ENTRY);
    EXPECT_EQ(error, path + ": the trailer record is missing (not written from a dictionary)");

    // Replaces the registry with a complete one, so that the patch below is its sole fault.
    ASSERT_EQ(write_dictionary_registry(path, dictionary), 0);
    // Record 1 is file 1's file record; its key-save length no longer matches its key fields.
    DataFixture::patch(path, REGISTRY_RECORD_BYTES + FR_KEY_SAVE_LENGTH, {0, 5});
    EXPECT_EQ(read_dictionary_registry(path, &back, &error), RC_BAD_REGISTRY_ENTRY);
    EXPECT_EQ(error, path + ": file 1: the key-save length differs from the key fields");

    // An absent registry has a code of its own, apart from that for contents that do not fit.
    EXPECT_EQ(read_dictionary_registry(fx.vuser() + "NONE01FR.DAT", &back, &error), RC_NOT_FOUND);
}

TEST(PathTableSource, CompilesToTheTableAndDecompilesBack) {
    std::vector<SourceLine> lines;
    std::string error;
    // Path 3 comes before path 1 and the second line ends in a comment; neither may affect the
    // table.
    ASSERT_TRUE(parse_source("path 3 /srv/gl/\npath 1 data/ # the AR files\n", "paths.src", &lines, &error));
    std::vector<std::string> directories;
    ASSERT_TRUE(compile_path_table(lines, "/srv/ar/", &directories, &error)) << error;
    // Path n is element n - 1. The relative data/ is put behind the base directory, the absolute
    // /srv/gl/ stays as it is, and path 2, which no line names, becomes an empty string to keep
    // path 3 in its place.
    EXPECT_EQ(directories, (std::vector<std::string>{"/srv/ar/data/", "", "/srv/gl/"}));

    DataFixture fx;
    ASSERT_EQ(write_path_table(fx.path_table_path().c_str(), directories), 0);
    std::vector<std::string> back;
    ASSERT_EQ(read_path_table(fx.path_table_path(), &back), 0);
    EXPECT_EQ(back, directories);
    // The text comes back in path order with full directories and the gap written as "", so it
    // matches the table and not the source as first typed.
    EXPECT_EQ(path_table_source_text(back), "path 1 /srv/ar/data/\npath 2 \"\"\npath 3 /srv/gl/\n");
}

TEST(PathTableSource, ErrorsNameTheFileAndLine) {
    // The too-long directory has 52 characters with both slashes, one over the limit of 51, so
    // this row tests the limit itself. Shortening it by a character would make it valid.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"path 1 a/\npath 1 b/\n", "paths.src:2: path 1 is given twice"},
        {"path 0 a/\n", "paths.src:1: \"0\" is not a number from 1 to 255"},
        {"path 2 /data\n", "paths.src:1: the directory must end with \"/\""},
        {"path 2\n", "paths.src:1: the directory is missing"},
        {"path 2 a/ b/\n", "paths.src:1: unexpected \"b/\""},
        {"directory 2 a/\n", "paths.src:1: unknown statement \"directory\""},
        {"path 4 /a-directory-name-that-is-far-too-long-for-a-record/\n",
         "paths.src:1: the directory is longer than 51 characters"},
    };
    for (const Case& c : cases) {
        std::vector<SourceLine> lines;
        std::vector<std::string> directories;
        std::string error;
        // These texts must parse, because the faults belong to the compile step.
        ASSERT_TRUE(parse_source(c.text, "paths.src", &lines, &error)) << c.text;
        EXPECT_FALSE(compile_path_table(lines, "", &directories, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace kv
