#include "sources/config_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "frame/company_files.h"
#include "frame/program_init.h"
#include "platform/fake/fake_os.h"
#include "platform/video.h"
#include "screen/field_entry.h"
#include "system/console.h"
#include "system/memory.h"
#include "system/process.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/screen_model.h"

namespace kv {
namespace {

using test::file_text;

// Finds the installed sources from the path this file was compiled under, cutting at the last
// "/tests/". The path therefore needs a directory in front of tests; without a match, rfind
// returns npos and the whole path is kept.
std::string install_path(const std::string& name) {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/install/" + name;
}

// Parses text that is expected to be well formed. The check is an EXPECT because the ASSERT macros
// need a function returning void, so after a failure the caller still gets whatever lines were
// filled in.
std::vector<SourceLine> source_lines(const std::string& text, const std::string& file = "t.src") {
    std::vector<SourceLine> lines;
    std::string error;
    EXPECT_TRUE(parse_source(text, file, &lines, &error)) << error;
    return lines;
}

// Does the same as source_lines for a source below the install directory, with read_source
// fetching the text from disk.
std::vector<SourceLine> installed_lines(const std::string& name) {
    std::vector<SourceLine> lines;
    std::string error;
    EXPECT_TRUE(read_source(install_path(name), &lines, &error)) << error;
    return lines;
}

// The installation's terminal profiles and printers.
ConfigRecords installed_terminals() {
    // One set of records collects all three sources, because each compile call adds to what is
    // already there. Terminal blocks compiled later can then name the profiles.
    ConfigRecords records;
    for (const char* name : {"terminals/ansi.src", "terminals/pc.src", "terminals/printers.src"}) {
        std::string error;
        EXPECT_TRUE(compile_config_source(installed_lines(name), &records, &error)) << error;
    }
    return records;
}

// The result refers into the records passed in, so they must outlive it; a temporary would leave
// it dangling. The static empty record gives a missing profile something valid to refer to after
// the failure is noted.
const TerminalRecord& profile_record(const ConfigRecords& records, const char* name) {
    const TerminalProfile* profile = find_profile(records, name);
    EXPECT_NE(profile, nullptr) << name;
    static const TerminalRecord none{};
    return profile ? profile->record : none;
}

// The NUL-terminated text at an offset of a file's bytes.
std::string text_at(const std::string& bytes, size_t offset) {
    // Reading stops at the first NUL or at the end of the string, whose c_str() is NUL-terminated.
    // An offset past the last byte gives a visible text instead of an invalid read.
    return offset < bytes.size() ? std::string(bytes.c_str() + offset) : "(beyond the end)";
}

// --- files ------------------------------------------------------------------------------------

class ConfigFiles : public ::testing::Test {
protected:
    // A second directory for writing the decompiled form again.
    std::string other_dir() {
        // An existing directory is no error for create_directories, so the test can call this once
        // for writing and again for reading.
        const std::string dir = fixture.root.path("OTHER/");
        std::filesystem::create_directories(dir);
        return dir;
    }

    test::DataFixture fixture;
};

TEST_F(ConfigFiles, UtconfigFromProfilesAndPrintersRoundTripsByteForByte) {
    ConfigRecords records = installed_terminals();
    std::string error;
    // Compiled into the records that already hold the profiles, since "profile ansi" and "profile
    // pc" have to be defined by then. Two numbers give an inclusive range, so the three blocks
    // cover terminals 0 to 31 without a gap or an overlap.
    ASSERT_TRUE(compile_config_source(source_lines("terminal 0 2 profile ansi\n"
                                                   "terminal 3 4 profile pc\n"
                                                   "  station-name \"BACK OFFICE\"\n"
                                                   "  working-date 03.01.86\n"
                                                   "terminal 5 31 profile ansi\n"),
                                      &records, &error))
        << error;
    ASSERT_EQ(write_config_file(fixture.vuser(), records.terminals, records.printers), 0);

    const std::string bytes = file_text(fixture.vuser() + "UTCONFIG.DAT");
    constexpr size_t R = TERMINAL_RECORD_SIZE;
    // The sum is 1 + 32 + 6 = 39 records. Terminal t is record t + 1, which is why terminal 3 is
    // looked up at R * 4 and terminal 5 at R * 6 below.
    ASSERT_EQ(bytes.size(), R * 39) << "record 0, 32 terminals, printers 0 to 5";
    EXPECT_EQ(bytes.substr(0, R), std::string(R, '\0'));
    EXPECT_EQ(text_at(bytes, R * 1), "UNDEFINED") << "terminal 0 waits for Specify Station";
    EXPECT_EQ(text_at(bytes, R * 4), "BACK OFFICE");
    EXPECT_EQ(text_at(bytes, R * 4 + TR_WORKING_DATE), "03.01.86");
    // Terminal 3 comes from the pc profile, terminal 5 from ansi; the two adapter bytes show that
    // the settings of one block do not carry over into the next.
    EXPECT_EQ(bytes[R * 4 + TR_ADAPTER], 2);
    EXPECT_EQ(bytes[R * 6 + TR_ADAPTER], 0) << "terminal 5 is ANSI again";
    // Printer p is record p + 33; mode m starts at 25 + 15m and ends at 175 + 15m.
    EXPECT_EQ(text_at(bytes, R * 33 + 25), "\x0f");
    EXPECT_EQ(text_at(bytes, R * 33 + 175), "\x12");
    // Ten start texts of 15 bytes fill offsets 25 to 174, right up to the end texts at 175. Mode 9
    // starts at 25 + 135 = 160, and the end text of mode 4 is at 175 + 60 = 235.
    EXPECT_EQ(text_at(bytes, R * 36 + 25 + 15 * 9), "\x1b-1") << "printer 3, mode 9";
    EXPECT_EQ(text_at(bytes, R * 38 + 175 + 15 * 4), "\x1b(s10H\x1b&l6D") << "printer 5, mode 4";
    // The standard printer uses the same record as printer 0.
    EXPECT_EQ(printer_config_record(STANDARD_PRINTER), 33);

    // The programs' own reader takes terminal 3's record and sets the console up from it.
    ctx.terminal_known = true;
    // The record is picked by the terminal number in the run context, so it has to be set before
    // the load.
    ctx.terminal_number = 3;
    ASSERT_EQ(load_terminal_record(), 0);
    EXPECT_TRUE(ctx.console_ready);
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx.terminal_record), "BACK OFFICE");
    EXPECT_EQ(console_state().method, OUTPUT_COLOUR_MEMORY);
    // Loading the record set up the global console state. It is put back here so that nothing
    // later works with terminal 3's colour memory settings.
    console_state() = ConsoleState{};

    std::string source;
    ASSERT_EQ(decompile_config_file(fixture.vuser(), &source), 0);
    ConfigRecords again;
    ASSERT_TRUE(compile_config_source(source_lines(source), &again, &error))
        << error << "\n" << source;
    EXPECT_EQ(again.terminals, records.terminals);
    EXPECT_EQ(again.printers, records.printers);
    // The second file goes to another directory, so the comparison is between two separately
    // written files and not a file with itself.
    ASSERT_EQ(write_config_file(other_dir(), again.terminals, again.printers), 0);
    EXPECT_EQ(file_text(other_dir() + "UTCONFIG.DAT"), bytes);
}

TEST_F(ConfigFiles, ProfileLibraryRoundTrips) {
    const ConfigRecords records = installed_terminals();
    ASSERT_EQ(records.profiles.size(), 2u);
    ASSERT_EQ(write_profile_library(fixture.vuser(), records.profiles), 0);

    const std::string bytes = file_text(fixture.vuser() + "UTPROFIL.DAT");
    // Record 0 is the header, and the profiles follow in the order they were compiled: ansi in
    // record 1, pc in record 2.
    ASSERT_EQ(bytes.size(), 3u * PROFILE_RECORD_BYTES);
    EXPECT_EQ(load_be32(bytes.data() + 12), 2u) << "highest record";
    // Within a profile record the name is at 0, with 12 bytes and a NUL, the title at 13 and the
    // terminal record at 54. The text at 54 is that terminal record's station name.
    EXPECT_EQ(text_at(bytes, 2 * PROFILE_RECORD_BYTES), "pc");
    EXPECT_EQ(text_at(bytes, 2 * PROFILE_RECORD_BYTES + 13), "PC console, colour text memory");
    EXPECT_EQ(text_at(bytes, 2 * PROFILE_RECORD_BYTES + 54), "UNDEFINED");

    std::vector<TerminalProfile> read;
    ASSERT_EQ(read_profile_library(fixture.vuser(), &read), 0);
    ASSERT_EQ(read.size(), 2u);
    std::string source;
    ASSERT_EQ(decompile_profile_library(fixture.vuser(), &source), 0);
    ConfigRecords again;
    std::string error;
    ASSERT_TRUE(compile_config_source(source_lines(source), &again, &error)) << error;
    ASSERT_EQ(again.profiles.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].name, records.profiles[i].name);
        EXPECT_EQ(read[i].title, records.profiles[i].title);
        EXPECT_EQ(read[i].record, records.profiles[i].record) << read[i].name;
        EXPECT_EQ(again.profiles[i].record, records.profiles[i].record) << read[i].name;
        EXPECT_EQ(again.profiles[i].title, records.profiles[i].title);
    }
}

TEST_F(ConfigFiles, ApplicationTableRoundTrips) {
    std::vector<ApplicationCompanies> applications;
    std::string error;
    ASSERT_TRUE(compile_application_source(installed_lines("config/applications.src"),
                                           &applications, &error))
        << error;
    // Compiling into the same vector adds KVGL behind KVAR, so the file has KVAR in record 1 and
    // KVGL in record 2.
    ASSERT_TRUE(compile_application_source(source_lines("application KVGL 02\n"
                                                        "terminal 7 03\nterminal 31 03\n"),
                                           &applications, &error))
        << error;
    ASSERT_EQ(write_application_table(fixture.vuser(), applications), 0);

    const std::string bytes = file_text(fixture.vuser() + "UTAPPLTB.DAT");
    ASSERT_EQ(bytes.size(), 3u * APPLICATION_RECORD_BYTES);
    EXPECT_EQ(load_be32(bytes.data()), 3u);
    // As in the profile library, offset 12 gives the highest record number: two applications
    // behind the header record.
    EXPECT_EQ(load_be32(bytes.data() + 12), 2u);
    EXPECT_EQ(text_at(bytes, 128), "KVAR");
    // A record starts with the four-letter code and its NUL, then has three bytes for each
    // terminal, two characters and a NUL. Terminal t is at 5 + 3t, so terminal 3 of KVAR is at 128
    // + 5 + 9 = 142.
    EXPECT_EQ(text_at(bytes, 128 + 5 + 3 * 3), "01");
    EXPECT_EQ(text_at(bytes, 256), "KVGL");
    EXPECT_EQ(text_at(bytes, 256 + 5 + 3 * 6), "02");
    EXPECT_EQ(text_at(bytes, 256 + 5 + 3 * 7), "03");
    EXPECT_EQ(text_at(bytes, 256 + 5 + 3 * 31), "03");

    // The programs' own reader finds each terminal's company.
    ctx.terminal_known = true;
    // Terminal 6 has no line of its own and gets the 02 of the application line; 7 and 31 have
    // their own company, 31 being the last terminal.
    for (const auto& [terminal, expected] : {std::pair{6, "02"}, {7, "03"}, {31, "03"}}) {
        ctx.terminal_number = static_cast<int16_t>(terminal);
        char company[COMPANY_CODE_BYTES] = {};
        ASSERT_EQ(find_application_company("KVGL", company), 0);
        EXPECT_STREQ(company, expected) << "terminal " << terminal;
    }

    std::string source;
    ASSERT_EQ(decompile_application_table(fixture.vuser(), &source), 0);
    EXPECT_EQ(source,
              "application KVAR 01\n"
              "application KVGL 02\n  terminal 7 03\n  terminal 31 03\n");
}

// Sources already in their decompiled form come back unchanged through the binary file.
TEST_F(ConfigFiles, CompanyDescriptorsRoundTrip) {
    const std::string sources[] = {
        "company KVAR 01 \"Harbourside Supply Co.\"\n"
        "header \"Harbourside Supply Co.\"\n"
        "programs 0 16 9\n"
        "authorization Delete 1234\n",
        "company KVGL 02 Lakeside\n"
        "header \"\"\n"
        "program 0 1\nprogram 3 2\nprograms 5 7 1\nprogram 99 127\n"
        "authorization 5 77\nauthorization 99 65535\nauthorization Clear 1\n"
        "authorization \"System Manager\" 9\n",
    };
    for (const std::string& text : sources) {
        // A new descriptor for each source keeps the first company's programs and codes out of the
        // second.
        CompanyDescriptor company;
        std::string error;
        ASSERT_TRUE(compile_company_source(source_lines(text), &company, &error)) << error;
        ASSERT_EQ(write_company_descriptor(fixture.vuser(), company), 0);
        // The file is named after both codes, as in KVAR01DS.DAT, so the two sources go into
        // different files.
        const std::string path =
            fixture.vuser() + company.app_code + company.company_code + "DS.DAT";
        std::string source;
        ASSERT_EQ(decompile_company_descriptor(path, &source), 0);
        EXPECT_EQ(source, text);
    }

    // The installed demo company, as the programs read it.
    CompanyDescriptor company;
    std::string error;
    ASSERT_TRUE(compile_company_source(installed_lines("config/company01.src"), &company, &error))
        << error;
    ASSERT_EQ(write_company_descriptor(fixture.vuser(), company), 0);
    const std::string bytes = file_text(fixture.vuser() + "KVAR01DS.DAT");
    ASSERT_EQ(bytes.size(), 3u * DESCRIPTOR_RECORD_BYTES);
    EXPECT_EQ(text_at(bytes, 0), "01");
    EXPECT_EQ(text_at(bytes, 3), "Harbourside Supply Co.");
    EXPECT_EQ(text_at(bytes, 189), "Harbourside Supply Co.");
    // Program p has the byte at 216 + p. The 18 bytes read are seventeen values of 9 and then the
    // 0 of program 17, which shows where the range stops.
    EXPECT_EQ(bytes.substr(216, 18), std::string(17, '\x09') + '\0') << "programs 0 to 16";
    // Authorization codes are two-byte big-endian numbers at 432 + 2n, with 0 where none is set.
    EXPECT_EQ(load_be16(bytes.data() + 432 + 2 * AUTH_DELETE), 1234);
    EXPECT_EQ(load_be16(bytes.data() + 432 + 2 * 1), 0) << "program 1 asks for no code";
    ASSERT_EQ(load_company_descriptor("KVAR", "01"), 0);
    // The name begins at offset 3, behind the two-character company code and its NUL.
    EXPECT_STREQ(reinterpret_cast<const char*>(ctx.company_descriptor + 3),
                 "Harbourside Supply Co.");
}

TEST_F(ConfigFiles, MissingAndDamagedFilesGiveResultCodes) {
    std::vector<TerminalProfile> profiles;
    std::vector<ApplicationCompanies> applications;
    ConfigRecords records;
    CompanyDescriptor company;
    // Nothing has been written to the directory yet, so these calls have to stay ahead of the
    // writes below.
    EXPECT_EQ(read_profile_library(fixture.vuser(), &profiles), RC_NOT_FOUND);
    EXPECT_EQ(read_application_table(fixture.vuser(), &applications), RC_NOT_FOUND);
    EXPECT_EQ(read_config_file(fixture.vuser(), &records), RC_NOT_FOUND);
    EXPECT_EQ(read_company_descriptor(fixture.vuser() + "KVAR01DS.DAT", &company), RC_NOT_FOUND);

    ApplicationCompanies kvar{"KVAR", {}};
    ASSERT_EQ(write_application_table(fixture.vuser(), {kvar}), 0);
    const std::string table = fixture.vuser() + "UTAPPLTB.DAT";
    // The bytes at offset 12 are the highest record number. Three is an acceptable number for a
    // file that ends too early, so the result is RC_SHORT; the next two values are refused as
    // numbers and give RC_UNKNOWN.
    test::DataFixture::patch(table, 12, {0, 0, 0, 3});  // three records claimed, one there
    EXPECT_EQ(read_application_table(fixture.vuser(), &applications), RC_SHORT);
    test::DataFixture::patch(table, 12, {0x7F, 0, 0, 0});
    EXPECT_EQ(read_application_table(fixture.vuser(), &applications), RC_UNKNOWN);
    // Read as a signed number this is -1, so the check has to refuse it as well as the large
    // positive one above.
    test::DataFixture::patch(table, 12, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(read_application_table(fixture.vuser(), &applications), RC_UNKNOWN);

    // A library cut after its first profile: nothing half-read reaches the caller.
    ASSERT_EQ(write_profile_library(fixture.vuser(), installed_terminals().profiles), 0);
    const std::string library = fixture.vuser() + "UTPROFIL.DAT";
    // The header and the first profile stay, while the header still promises two profiles.
    std::filesystem::resize_file(library, 2 * PROFILE_RECORD_BYTES);
    // The entry "before" stands in the result so that the checks can see whether a failed read
    // changes the caller's vector.
    profiles = {TerminalProfile{"before", "", {}}};
    EXPECT_EQ(read_profile_library(fixture.vuser(), &profiles), RC_SHORT);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "before");
    // The library is still cut short here, yet the result is RC_UNKNOWN: the limit on the number
    // of profiles is checked before the missing bytes are noticed.
    test::DataFixture::patch(library, 12, {0, 0, 0, MAX_PROFILES + 1});
    EXPECT_EQ(read_profile_library(fixture.vuser(), &profiles), RC_UNKNOWN);

    company.app_code = "KVAR";
    company.company_code = "01";
    ASSERT_EQ(write_company_descriptor(fixture.vuser(), company), 0);
    // A descriptor has three records; keeping two cuts it at a record boundary, which still has to
    // count as short.
    std::filesystem::resize_file(fixture.vuser() + "KVAR01DS.DAT", 2 * DESCRIPTOR_RECORD_BYTES);
    EXPECT_EQ(read_company_descriptor(fixture.vuser() + "KVAR01DS.DAT", &company), RC_SHORT);
}

// A key's sequences are stored one after another with a NUL between each two, the last one
// reaching the field's 25th byte when they fill it, and decompile to the words they came from.
TEST(KeySequenceSource, AlternativesStoreAndDecompile) {
    const std::string keys = "  key up \"\\e[A\" \"\\eOA\"\n"
                             "  key f1 \"\\eOP\" \"\\e[11~\" \"\\e[[A\" \"\\e[1;22222P\"\n"
                             "  key backspace \"\\x7f\" \"\\x08\"\n";
    // The other lines are what a profile with adapter 0 needs in order to compile; their values do
    // not matter to this test.
    const std::string source = "profile k K\n" + keys +
                               "  fill _\n  vertical |\n  horizontal -\n  top-left +\n"
                               "  top-right +\n  bottom-right +\n  bottom-left +\n"
                               "  clear-screen x\n  cursor-prefix x\n  cursor-order row\n"
                               "  cursor-form 2\n  adapter 0\n";
    ConfigRecords records;
    std::string error;
    ASSERT_TRUE(compile_config_source(source_lines(source), &records, &error)) << error;
    const TerminalRecord& record = records.profiles.at(0).record;
    // Returns the full width of a key field, NULs included, so the comparisons also cover the
    // padding.
    auto field = [&](int offset) {
        return std::string(reinterpret_cast<const char*>(record.data()) + offset, TR_FIELD_WIDTH);
    };
    // The lengths are given because the literals contain NULs. The first one has 7 bytes and its
    // own terminator, 8 in all, and 17 more fill the field to 25.
    EXPECT_EQ(field(300), std::string("\x1b[A\0\x1bOA", 8) + std::string(17, '\0'));
    EXPECT_EQ(field(400), std::string("\x1bOP\0\x1b[11~\0\x1b[[A\0\x1b[1;22222P", 25));
    EXPECT_EQ(field(650), std::string("\x7f\0\x08", 3) + std::string(22, '\0'));
    EXPECT_EQ(field(325), std::string(25, '\0')) << "a key not given";

    const std::string decompiled = profile_source(records.profiles[0]);
    EXPECT_NE(decompiled.find(keys), std::string::npos) << decompiled;
    ConfigRecords again;
    // Finding the key lines in the text is not enough: compiling it again must give the identical
    // record, including the keys that were not given.
    ASSERT_TRUE(compile_config_source(source_lines(decompiled), &again, &error)) << error;
    EXPECT_EQ(again.profiles.at(0).record, record);
}

// --- source errors ----------------------------------------------------------------------------

enum class Kind { config, applications, company };

// Uses new records for each call, so that one case cannot cause a "defined twice" error in
// another. Config cases start with the installed ansi profile, which lets terminal blocks name it
// and makes a second "profile ansi" an error.
bool compile_as(Kind kind, const std::vector<SourceLine>& lines, std::string* error) {
    ConfigRecords records;
    std::vector<ApplicationCompanies> applications;
    CompanyDescriptor company;
    switch (kind) {
    case Kind::config: {
        // Profile "base" is there for terminal blocks to copy.
        const std::vector<SourceLine> base = installed_lines("terminals/ansi.src");
        EXPECT_TRUE(compile_config_source(base, &records, error)) << *error;
        return compile_config_source(lines, &records, error);
    }
    case Kind::applications: return compile_application_source(lines, &applications, error);
    case Kind::company: return compile_company_source(lines, &company, error);
    }
    return true;
}

TEST(ConfigSourceErrors, NameFileLineAndFault) {
    // A complete profile to break one line of.
    const std::string p = "profile x \"X\"\nadapter 0\nfill _\nvertical |\nhorizontal -\n"
                          "top-left +\ntop-right +\nbottom-right +\nbottom-left +\n"
                          "clear-screen \"\\e[2J\"\ncursor-prefix \"\\e[\"\ncursor-order row\n"
                          "cursor-form 2\n";  // 13 lines
    // Limits are tested on both sides where it matters. Far and near cursor keys share a field: 10
    // + 13 bytes and 2 NULs make 25 and fit, while 13 + 11 + 2 = 26 do not. Faults within a line
    // name that line, but a missing setting is reported at the line that opens the block.
    // Authorization 102 and Delete are the same entry, so giving both counts as twice.
    const struct {
        Kind kind;
        std::string text;
        std::string error;  // empty: the source compiles
    } cases[] = {
        {Kind::config, "fill _\n", "e.src:1: \"fill\" stands outside a profile, terminal or "
                                   "printer block"},
        {Kind::config, p, ""},
        {Kind::config, p + "colour red\n", "e.src:14: unknown line \"colour\" in profile x"},
        {Kind::config, p + "key insert \"\\e[2~\"\n", "e.src:14: unknown line \"key\" in profile x"},
        {Kind::config, p + "fill .\n", "e.src:14: fill is given twice"},
        {Kind::config, p + "key up\n", "e.src:14: a text is missing"},
        // A key's sequences fill its 25-byte field, with a NUL between each two.
        {Kind::config, p + "key f1 \"\\eOP\" \"\\e[11~\" \"\\e[[A\" \"\\e[1;22222P\"\n", ""},
        {Kind::config, p + "key f1 \"\\eOP\" \"\\e[11~\" \"\\e[[A\" \"\\e[1;222222P\"\n",
         "e.src:14: key f1 needs 26 bytes with the NULs between its sequences, more than the 25 "
         "of its field"},
        // A cursor key and its far form share the field, after two NULs, in either order.
        {Kind::config, p + "key end 1234567890\nkey right 1234567890123\n", ""},
        {Kind::config, p + "key right 1234567890123\nkey end 12345678901\n",
         "e.src:15: key end needs 26 bytes with the NULs between its sequences and those of the "
         "key's other form, more than the 25 of its field"},
        {Kind::config, p + "key f9 1234567890123456789012345\n", ""},
        {Kind::config, p + "key f9 12345678901234567890123456\n",
         "e.src:14: \"12345678901234567890123456\" is longer than 25 bytes"},
        {Kind::config, p + "key up \"\\e[A\" \"\"\n",
         "e.src:14: key up has an empty sequence among others"},
        {Kind::config, p + "key up \"\\e[A\" \"\\eO\\x00\"\n",
         "e.src:14: \"\\eO\\x00\" holds a NUL byte"},
        {Kind::config, p + "aux-on \"123456789012345678901234X\"\n",
         "e.src:14: \"123456789012345678901234X\" is longer than 24 bytes"},
        {Kind::config, p + "aux-on \"a\\x00b\"\n", "e.src:14: \"a\\x00b\" holds a NUL byte"},
        {Kind::config, p + "row-bias 256\n", "e.src:14: \"256\" is not a number from 0 to 255"},
        {Kind::config, "profile y Y\nvertical ||\n", "e.src:2: \"||\" is not one character"},
        {Kind::config, "profile y Y\ncursor-form 4\n",
         "e.src:2: \"4\" is not a number from 1 to 3"},
        {Kind::config, "profile y Y\ncursor-order up\n", "e.src:2: \"up\" is not row or column"},
        {Kind::config, "profile y Y\nworking-date 3/1/86\n",
         "e.src:2: \"3/1/86\" is not a date MM/DD/YY or MM.DD.YY"},
        {Kind::config, "profile y Y\nlast-company 1\n",
         "e.src:2: \"1\" is not a company code (2 letters or digits)"},
        {Kind::config, "profile y Y\nadapter 4\n", "e.src:2: \"4\" is not a number from 0 to 3"},
        // What a record needs depends on how it drives the screen.
        {Kind::config, std::string(p).erase(p.find("fill"), 7),
         "e.src:1: profile x has no fill line"},
        {Kind::config, std::string(p).erase(p.find("adapter"), 10),
         "e.src:1: profile x has no adapter line"},
        {Kind::config, p.substr(0, p.find("clear-screen")),
         "e.src:1: profile x has no clear-screen line"},
        {Kind::config, p.substr(0, p.find("cursor-form")),
         "e.src:1: profile x has no cursor-form line"},
        {Kind::config, std::string(p).replace(p.find("adapter 0"), 9, "adapter 2"),
         "e.src:1: profile x has no attribute normal line"},
        {Kind::config, "profile ansi again\n", "e.src:1: profile ansi is defined twice"},
        {Kind::config, "profile \"two words\" T\n",
         "e.src:1: \"two words\" is not a profile name (one word)"},
        {Kind::config, "profile abcdefghijklm T\n",
         "e.src:1: \"abcdefghijklm\" is longer than 12 bytes"},
        {Kind::config, "terminal 0 profile vt52\n", "e.src:1: profile vt52 is not defined"},
        {Kind::config, "terminal 32 profile ansi\n",
         "e.src:1: \"32\" is not a number from 0 to 31"},
        {Kind::config, "terminal 5 3 profile ansi\n",
         "e.src:1: \"3\" is not a number from 5 to 31"},
        {Kind::config, "terminal 0 9 profile ansi\nterminal 9 profile ansi\n",
         "e.src:2: terminal 9 is defined twice"},
        {Kind::config, "terminal 1\nadapter 2\n",
         "e.src:1: terminal 1 has no attribute normal line"},
        {Kind::config, "terminal 1 profile ansi\nstation-name A B\n", "e.src:2: unexpected \"B\""},
        {Kind::config, "printer\n", "e.src:1: a printer number is missing"},
        {Kind::config, "printer 0 99\n", "e.src:1: printer 99 is defined twice"},
        {Kind::config, "printer 3\nmode 10 a b\n", "e.src:2: \"10\" is not a number from 0 to 9"},
        {Kind::config, "printer 3\nmode 1 \"\\e(s16.67H\\e&l8DX\" b\n",
         "e.src:2: \"\\e(s16.67H\\e&l8DX\" is longer than 14 bytes"},
        {Kind::config, "printer 3\nmode 1 a b\nmode 1 c d\n", "e.src:3: mode 1 is given twice"},
        {Kind::config, "printer 3\nmode 1 a\n", "e.src:2: a text is missing"},
        {Kind::config, "printer 3\nfill _\n", "e.src:2: unknown line \"fill\" in printer 3"},
        {Kind::applications, "terminal 1 02\n",
         "e.src:1: a terminal line belongs after an application line"},
        {Kind::applications, "application KVAR 1\n",
         "e.src:1: \"1\" is not a company code (2 letters or digits)"},
        {Kind::applications, "application KV 01\n",
         "e.src:1: \"KV\" is not an application code (4 letters or digits)"},
        {Kind::applications, "application KVAR 01\napplication KVAR 02\n",
         "e.src:2: application KVAR is given twice"},
        {Kind::applications, "application KVAR 01\nterminal 4 02\nterminal 4 03\n",
         "e.src:3: terminal 4 is given twice"},
        {Kind::applications, "application KVAR 01\ncompany 02\n",
         "e.src:2: unknown line \"company\""},
        {Kind::company, "header x\n",
         "e.src:1: a company source begins with: company APP CODE \"name\""},
        {Kind::company, "company KVAR 01\n", "e.src:1: a text is missing"},
        {Kind::company, "company KVAR 01 N\nheader a\nheader b\n",
         "e.src:3: header is given twice"},
        {Kind::company, "company KVAR 01 N\nheader \"" + std::string(26, 'h') + "x\"\n",
         "e.src:2: \"" + std::string(26, 'h') + "x\" is longer than 26 bytes"},
        {Kind::company, "company KVAR 01 N\nprograms 5 3 1\n",
         "e.src:2: \"3\" is not a number from 5 to 99"},
        {Kind::company, "company KVAR 01 N\nprogram 100 1\n",
         "e.src:2: \"100\" is not a number from 0 to 99"},
        {Kind::company, "company KVAR 01 N\nprogram 1 128\n",
         "e.src:2: \"128\" is not a number from 1 to 127"},
        {Kind::company, "company KVAR 01 N\nprograms 0 16 1\nprogram 16 2\n",
         "e.src:3: program 16 is given twice"},
        {Kind::company, "company KVAR 01 N\nauthorization Erase 1\n",
         "e.src:2: \"Erase\" is not a number from 0 to 104"},
        {Kind::company, "company KVAR 01 N\nauthorization Delete 0\n",
         "e.src:2: \"0\" is not a number from 1 to 65535"},
        {Kind::company, "company KVAR 01 N\nauthorization 102 5\nauthorization Delete 6\n",
         "e.src:3: the authorization of Delete is given twice"},
    };
    for (const auto& c : cases) {
        std::vector<SourceLine> lines;
        std::string error;
        // Parsing must succeed for every case, because the faults listed are ones that only the
        // compile step can find.
        ASSERT_TRUE(parse_source(c.text, "e.src", &lines, &error)) << c.text;
        const bool compiled = compile_as(c.kind, lines, &error);
        // Sources without an expected error are the ones exactly at a limit, and the complete
        // profile itself; they must compile.
        if (c.error.empty()) {
            EXPECT_TRUE(compiled) << c.text << "\n" << error;
            continue;
        }
        EXPECT_FALSE(compiled) << c.text;
        // The whole message is compared, so changing its wording, its line number or the way it
        // quotes a text means changing the table.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// --- the compiled profiles driving the console ------------------------------------------------

// The console under the platform fake, configured from an installed profile.
class ProfileConsole : public ::testing::Test {
protected:
    // Puts a compiled profile straight into the run context, without a configuration file. The
    // resets come first because they would undo the copied record, and because a test may call
    // this more than once. Configuring the console needs the record in place, and clearing the
    // screen needs the configured console.
    void configure(const char* profile) {
        reset_run_context();
        mem_reset();
        console_state() = ConsoleState{};
        const ConfigRecords terminals = installed_terminals();  // the record is one of these
        const TerminalRecord& record = profile_record(terminals, profile);
        std::memcpy(ctx.terminal_record, record.data(), record.size());
        terminal_number();
        configure_console();
        clear_screen();
    }
    // The globals outlive the fixture, so they are reset after the test too. The fake platform is
    // a member and still exists at this point.
    void TearDown() override {
        console_state() = ConsoleState{};
        reset_run_context();
        mem_reset();
    }

    // The typed bytes are a std::string because some sequences begin with a NUL, which a plain C
    // string would take as its end.
    struct KeyCase {
        std::string typed;
        int16_t code;
    };
    void expect_keys(const std::vector<KeyCase>& cases) {
        for (const KeyCase& c : cases) {
            // Each case types one key and checks three things: its code, that no input is left
            // waiting, and that nothing is left in the pushback buffer. Left-over bytes would
            // otherwise be read as the start of the next case.
            fake.type_keys(c.typed);
            EXPECT_EQ(read_command_key(), c.code) << source_quote(c.typed);
            EXPECT_FALSE(fake.console_input_waiting()) << source_quote(c.typed) << " left bytes";
            EXPECT_EQ(console_state().pushback_count - console_state().pushback_next, 0)
                << source_quote(c.typed) << " pushed bytes back";
        }
    }

    FakeOs fake;
};

// What xterm, PuTTY in its default setting, the Linux console and a terminal in application
// cursor mode send; both profiles take them all, since a PC console on Linux is a terminal too.
TEST_F(ProfileConsole, KeysOfEveryCommonTerminal) {
    // Several sequences lead to the same key, F1 having three of them. A lone escape is also the
    // first byte of nearly all the others, so it counts as KEY_ESCAPE only when nothing follows
    // it.
    const std::vector<KeyCase> keys = {
        // xterm
        {"\x1b[A", KEY_UP},      {"\x1b[B", KEY_DOWN},     {"\x1b[D", KEY_LEFT},
        {"\x1b[C", KEY_RIGHT},   {"\x1bOP", KEY_F1},       {"\x1bOQ", KEY_F2},
        {"\x1bOR", KEY_F3},      {"\x1bOS", KEY_F4},       {"\x1b[15~", KEY_F5},
        {"\x1b[17~", KEY_F6},    {"\x1b[18~", KEY_F7},     {"\x1b[19~", KEY_F8},
        {"\x1b[20~", KEY_F9},    {"\x1b[3~", KEY_DELETE},
        // application cursor mode
        {"\x1bOA", KEY_UP},      {"\x1bOB", KEY_DOWN},     {"\x1bOD", KEY_LEFT},
        {"\x1bOC", KEY_RIGHT},
        // PuTTY's default setting
        {"\x1b[11~", KEY_F1},    {"\x1b[12~", KEY_F2},     {"\x1b[13~", KEY_F3},
        {"\x1b[14~", KEY_F4},
        // the Linux console
        {"\x1b[[A", KEY_F1},     {"\x1b[[B", KEY_F2},      {"\x1b[[C", KEY_F3},
        {"\x1b[[D", KEY_F4},     {"\x1b[[E", KEY_F5},
        // both backspaces, a lone escape, plain keys
        {"\x7f", KEY_BACKSPACE}, {"\x08", KEY_BACKSPACE}, {"\x1b", KEY_ESCAPE},
        {"a", 'a'},              {"\r", KEY_ENTER},
    };
    for (const char* profile : {"ansi", "pc"}) {
        SCOPED_TRACE(profile);
        // Configuring again starts the second profile without any state from the first.
        configure(profile);
        expect_keys(keys);
    }
}

// DEL and Ctrl-H both erase to the left.
TEST_F(ProfileConsole, AnsiBackspaceAndCtrlHInTheEditor) {
    configure("ansi");
    char text[11] = "";
    // The literal is split before the D because a hex escape takes every hex digit that follows,
    // and "\x08D" would be one escape. The text goes from ABC to AB with DEL, to A with Ctrl-H,
    // and to AD with the last letter.
    fake.type_keys("ABC\x7f\x08" "D\r");
    EXPECT_EQ(enter_field(5, 10, 0, -10, text), ENTRY_ACCEPTED);
    EXPECT_STREQ(text, "AD");
}

TEST_F(ProfileConsole, AnsiOutputLandsAtRowAndColumn) {
    configure("ansi");
    print_at(5, 12, ATTR_NORMAL, "Hello");
    print_at(23, 70, ATTR_ERROR, "Error");
    // The last two sizes are distances to the far corner: rows 10 to 13 and columns 20 to 29, so
    // the frame is 4 rows high and 10 columns wide.
    open_window(10, 20, 3, 9, ATTR_WINDOW);
    // With a window open, positions count from its top-left corner, so (1, 1) is screen position
    // (11, 21). The two texts printed before it are at absolute positions.
    print_at(1, 1, ATTR_WINDOW, "look");
    // The output is kept in a string because both the search for the raw sequence and the screen
    // model need it.
    const std::string written = fake.take_output();
    EXPECT_NE(written.find("\x1b[06;13H\x1b[0mHello"), std::string::npos)
        << "two-digit addressing counted from 1";

    // The model replays the sequences into a grid, so the checks below concern what ends up on the
    // screen and not the order of writing.
    test::ScreenModel screen(24, 80);
    screen.feed(written);
    EXPECT_EQ(screen.row(5).substr(12), "Hello");
    EXPECT_FALSE(screen.highlighted(5, 12));
    EXPECT_EQ(screen.row(23).substr(70), "Error");
    EXPECT_TRUE(screen.highlighted(23, 70));
    EXPECT_EQ(screen.row(10).substr(20), "+--------+");
    EXPECT_EQ(screen.row(11).substr(20), "|look    |");
    EXPECT_EQ(screen.row(13).substr(20), "+--------+");
    EXPECT_TRUE(screen.highlighted(11, 22));
}

TEST_F(ProfileConsole, PcExtendedKeysWithTheZeroByte) {
    configure("pc");
    // These keys are a zero byte and a second byte, so the length is given explicitly. The second
    // byte alone would be an ordinary character: "H" after the zero byte is the up key, not a
    // letter.
    expect_keys({
        {std::string("\0H", 2), KEY_UP},     {std::string("\0P", 2), KEY_DOWN},
        {std::string("\0K", 2), KEY_LEFT},   {std::string("\0M", 2), KEY_RIGHT},
        {std::string("\0;", 2), KEY_F1},     {std::string("\0@", 2), KEY_F6},
        {std::string("\0C", 2), KEY_F9},     {std::string("\0S", 2), KEY_DELETE},
        {"\x08", KEY_BACKSPACE},             {"\x1b", KEY_ESCAPE},
        {"\r", KEY_ENTER},
    });
}

TEST_F(ProfileConsole, PcProfileWritesColourTextMemoryWithLineDrawing) {
    // The rows compared at the end hold UTF-8 box characters, so the locale names that encoding
    // before the console is set up.
    fake.set_env("LANG", "en_US.UTF-8");
    configure("pc");
    EXPECT_EQ(console_state().method, OUTPUT_COLOUR_MEMORY);
    print_at(2, 3, ATTR_ERROR, "X");
    open_window(4, 10, 2, 5, ATTR_WINDOW);
    auto cell = [](int row, int col) {
        // A cell is two bytes and a row 80 cells, hence 160 bytes; cell (2, 3) is at 2 * 160 + 3 *
        // 2 = 326. The loaded value has the character in its low byte and the colours in its high
        // byte.
        return video_load(VIDEO_COLOUR_SEGMENT, row * 160 + col * 2);
    };
    EXPECT_EQ(cell(2, 3), 0x4F00 | 'X') << "white on red";
    EXPECT_EQ(cell(4, 10), 0x3000 | 0xDA) << "top-left corner, black on cyan";
    EXPECT_EQ(cell(4, 11), 0x3000 | 0xC4);
    EXPECT_EQ(cell(5, 10), 0x3000 | 0xB3);
    // The window opened at (4, 10) with sizes 2 and 5 has its bottom-right corner at (6, 15).
    EXPECT_EQ(cell(6, 15), 0x3000 | 0xD9);

    video_invalidate();
    // The flush turns the text memory into terminal output, where the line-drawing codes such as
    // 0xDA have to appear as the matching UTF-8 characters.
    video_flush();
    test::ScreenModel screen(25, 80);
    screen.feed(fake.take_output());
    EXPECT_EQ(screen.row(4).substr(10), "┌────┐");
    EXPECT_EQ(screen.row(6).substr(10), "└────┘");
}

}  // namespace
}  // namespace kv
