/*
 * Checks help texts on their whole way: source text is parsed to entries, written to a file of
 * fixed-size records, read back, turned into source again and at last shown on a console screen.
 * Most comparisons go through `described`, which flattens entries to strings, so a mismatch prints
 * readably. The file holds its texts in key order whatever the order of the source, so the tests
 * sort the original entries before they compare. The installed sources serve as input next to
 * small samples, and damaged files must give an error and no entries.
 */
#include "sources/help_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "screen/help.h"
#include "tests/support/console_screen.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::TempDir;

// The path starts from this source file's own folder, so the tests read the sources in the install
// tree and not copies. `lexically_normal` folds the ".." parts by text alone:
// tests/sources/../../install/help becomes install/help.
std::string installed(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / "../../install/help" / name)
        .lexically_normal()
        .string();
}

// One readable line per text, for comparing lists of them.
std::vector<std::string> described(const std::vector<HelpEntry>& entries) {
    // The key parts are joined by commas and each line is led by "|", so an empty line in the
    // middle shows as "||".
    std::vector<std::string> out;
    for (const HelpEntry& entry : entries) {
        std::string text = std::to_string(entry.program) + "," + std::to_string(entry.section) +
                           "," + entry.letter + "," + std::to_string(entry.number);
        for (const std::string& line : entry.lines) text += "|" + line;
        out.push_back(text);
    }
    return out;
}

// "h.src" is the file name that the expected errors begin with. `parse_help` runs only if the text
// could be split into source lines, so `error` holds the reason of the first step that failed.
bool parse_text(const std::string& text, std::vector<HelpEntry>* entries, std::string* error) {
    std::vector<SourceLine> lines;
    return parse_source(text, "h.src", &lines, error) && parse_help(lines, entries, error);
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failure the caller still goes on with whatever was parsed.
std::vector<HelpEntry> parse_file(const std::string& path) {
    std::vector<SourceLine> lines;
    std::vector<HelpEntry> entries;
    std::string error;
    EXPECT_TRUE(read_source(path, &lines, &error) && parse_help(lines, &entries, &error)) << error;
    return entries;
}

// Looks for the entry with number 0 and wants a first line that is not empty, so a key with a
// blank text counts as missing.
bool has_text(const std::vector<HelpEntry>& entries, uint8_t program, uint8_t section,
              char letter) {
    return std::any_of(entries.begin(), entries.end(), [&](const HelpEntry& e) {
        return e.program == program && e.section == section && e.letter == letter &&
               e.number == 0 && !e.lines.empty() && !e.lines[0].empty();
    });
}

TEST(HelpSource, InstalledTextsCoverTheStandardKeysAndTheModuleMenu) {
    const std::vector<HelpEntry> standard = parse_file(installed("UTILHELP.src"));
    for (char letter : std::string("ACDEFHINPRTWXYZ")) {
        EXPECT_TRUE(has_text(standard, 0, 0, letter)) << "standard key " << letter;
    }
    const std::vector<HelpEntry> module = parse_file(installed("KVARHELP.src"));
    EXPECT_TRUE(has_text(module, 0, 0, 'O'));
    // The program number goes in as the section: the text of program 5 has the key 0, 5, 'X', 0.
    for (int program = 1; program <= 16; ++program) {
        EXPECT_TRUE(has_text(module, 0, static_cast<uint8_t>(program), 'X'))
            << "program " << program;
    }
}

TEST(HelpSource, SourceRoundTripsThroughTheHelpFile) {
    FakeOs fake;
    TempDir dir;
    // Each line tries something that could get lost: a comment after the quoted text, an empty
    // line, escaped quotes, leading blanks, which are kept, and trailing blanks, which are
    // dropped. The number 300 does not fit one byte, and the first key sorts after the second, so
    // the file order differs from the source order.
    const std::string sample =
        "help 1 7 V 3 \"Variable three\"   # trailing blanks are the file's padding\n"
        "help 0 0 X 0 \"Keys:\"\n"
        "    more \"\"\n"
        "    more \"  \\\"Tab\\\"  back   \"\n"
        "help 1 7 D 300 \"Field 300, stored big-endian\"\n";
    std::vector<HelpEntry> parsed;
    std::string error;
    ASSERT_TRUE(parse_text(sample, &parsed, &error)) << error;
    EXPECT_EQ(described(parsed),
              (std::vector<std::string>{"1,7,V,3|Variable three", "0,0,X,0|Keys:||  \"Tab\"  back",
                                        "1,7,D,300|Field 300, stored big-endian"}));

    // The empty name stands for the sample above, which is first written to a file so that all
    // three sources take the same path through `compile_help`.
    for (const std::string& name : {std::string(), std::string("UTILHELP.src"),
                                    std::string("KVARHELP.src")}) {
        SCOPED_TRACE(name.empty() ? "sample" : name);
        const std::string source_path = name.empty() ? dir.path("s.src") : installed(name);
        if (name.empty()) test::write_file(source_path, sample);
        std::vector<HelpEntry> original = parse_file(source_path);
        ASSERT_TRUE(compile_help(source_path, dir.path("HELP.DAT"), &error)) << error;

        std::string decompiled;
        ASSERT_TRUE(decompile_help(dir.path("HELP.DAT"), &decompiled, &error)) << error;
        std::vector<HelpEntry> again;
        ASSERT_TRUE(parse_text(decompiled, &again, &error)) << error << "\n" << decompiled;
        // `again` comes from the file and is in key order, while `original` is in source order.
        // Without this sort the sample would differ, as its 1 7 V 3 stands before 0 0 X 0.
        std::sort(original.begin(), original.end(), [](const HelpEntry& a, const HelpEntry& b) {
            return help_text_key(a) < help_text_key(b);
        });
        EXPECT_EQ(described(again), described(original));
        EXPECT_EQ(help_source_text(again), decompiled);
    }
}

TEST(HelpSource, ErrorsNameFileAndLine) {
    struct Case {
        const char* source;
        const char* error;
    };
    // The table below keeps only a pointer into this string, so it must live as long as the table
    // does.
    const std::string long_more = "help 0 0 Y 0 \"a\"\nmore \"" + std::string(61, 'x') + "\"";
    const Case cases[] = {
        {"more \"text\"", "h.src:1: \"more\" continues a text: a \"help\" line comes first"},
        {"help 0 0 Y 0 \"a\"\nmore", "h.src:2: \"more\" takes one quoted line of text"},
        {"hlp 0 0 Y 0 \"a\"", "h.src:1: unknown word \"hlp\" (help or more expected)"},
        {"help 256 0 Y 0 \"a\"", "h.src:1: \"256\" is not a number from 0 to 255"},
        {"help 0 -1 Y 0 \"a\"", "h.src:1: \"-1\" is not a number from 0 to 255"},
        {"help 0 0 Y 65536 \"a\"", "h.src:1: \"65536\" is not a number from 0 to 65535"},
        {"help 0 0 YY 0 \"a\"",
         "h.src:1: the data-or-value letter is one character, such as D, V or X"},
        {"help 0 0", "h.src:1: the data-or-value letter is missing"},
        {"help 0 0 Y 0", "h.src:1: the first line of the text is missing"},
        {"help 0 0 Y 0 \"a\" \"b\"", "h.src:1: one quoted line of text follows the key"},
        {"help 0 0 Y 0 \"a\"\n\nhelp 0 0 Y 0 \"b\"",
         "h.src:3: help 0 0 Y 0 is already defined at line 1"},
        {long_more.c_str(),
         "h.src:2: a line holds at most 60 characters (this one has 61): continue on a \"more\" "
         "line"},
        {"help 0 0 Y 0 \"bell\\x07\"", "h.src:1: a line may not hold control characters"},
    };
    for (const Case& c : cases) {
        std::vector<HelpEntry> entries;
        std::string error;
        EXPECT_FALSE(parse_text(c.source, &entries, &error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

// `path` is initialised from `dir`, so `dir` has to stay declared before it.
struct HelpFileTest : ::testing::Test {
    FakeOs fake;
    TempDir dir;
    std::string path = dir.path("KVARHELP.DAT");
};

// The entries are out of key order on purpose, to show that writing sorts them. 258 is 0x0102, so
// its two bytes differ and reveal their order. One text has two lines and the other has one, which
// makes three text records.
const std::vector<HelpEntry> SAMPLE = {
    {2, 1, 'D', 258, {"Second key", "its line two"}},
    {1, 7, 'V', 3, {"First key"}},
};

TEST_F(HelpFileTest, RecordsAreSortedByKeyWithTheirLines) {
    ASSERT_EQ(write_help_file(path, SAMPLE), 0);
    const std::vector<uint8_t> file = test::file_contents(path);
    // One header record plus three text records. The count at offset 12 leaves the header out and
    // is therefore 3.
    ASSERT_EQ(file.size(), 4u * HELP_RECORD_SIZE);
    EXPECT_EQ(load_be32(&file[12]), 3u);  // the text records

    // The eight bytes before the text are program, section, letter, a zero, the number with its
    // high byte first, the line's position from 1, and the count of lines in the text.
    const uint8_t* first = &file[HELP_RECORD_SIZE];
    EXPECT_EQ(std::vector<uint8_t>(first, first + 8),
              (std::vector<uint8_t>{1, 7, 'V', 0, 0, 3, 1, 1}));
    // The text fills 60 bytes from offset 8, padded with blanks: 9 characters and 51 blanks. It
    // ends at offset 68, where the two zero bytes checked next follow.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 8), 60),
              "First key" + std::string(51, ' '));
    EXPECT_EQ(first[68], 0);
    EXPECT_EQ(first[69], 0);

    const uint8_t* second = &file[2 * HELP_RECORD_SIZE];
    const uint8_t* third = &file[3 * HELP_RECORD_SIZE];
    EXPECT_EQ(std::vector<uint8_t>(second, second + 8),
              (std::vector<uint8_t>{2, 1, 'D', 0, 1, 2, 1, 2}));
    EXPECT_EQ(std::vector<uint8_t>(third, third + 8),
              (std::vector<uint8_t>{2, 1, 'D', 0, 1, 2, 2, 0}));

    std::vector<HelpEntry> read;
    ASSERT_EQ(read_help_file(path, &read), 0);
    EXPECT_EQ(described(read), described({SAMPLE[1], SAMPLE[0]}));
}

TEST_F(HelpFileTest, RefusesInvalidTexts) {
    // In turn: a text without lines, a line one character over 60, one line more than the one-byte
    // count can hold, and the same key twice. The 255 lines written after the loop are the most
    // that fit.
    const std::vector<std::vector<HelpEntry>> invalid = {
        {{0, 0, 'Y', 0, {}}},
        {{0, 0, 'Y', 0, {std::string(61, 'x')}}},
        {{0, 0, 'Y', 0, std::vector<std::string>(256, "x")}},
        {{0, 0, 'Y', 0, {"a"}}, {0, 0, 'Y', 0, {"b"}}},
    };
    for (const auto& entries : invalid) {
        EXPECT_EQ(write_help_file(path, entries), HELP_ENTRY_INVALID);
    }
    EXPECT_EQ(write_help_file(path, {{0, 0, 'Y', 0, std::vector<std::string>(255, "x")}}), 0);
}

TEST_F(HelpFileTest, DamagedFilesAreReported) {
    struct Case {
        const char* what;
        long offset;
        std::vector<uint8_t> bytes;
    };
    // The record where the two-line text begins: the header is record 0 and the one-line text is
    // record 1.
    const long second = 2 * HELP_RECORD_SIZE;
    // Each case breaks one rule the reader relies on. With the count byte set to 3, the second
    // text claims three lines while only two records are left. Number byte 9 turns 258 into 265,
    // so the line no longer belongs to the key before it. Program 7 in the first text puts it
    // after the next text, whose program is 2.
    const Case cases[] = {
        {"count beyond the file", 12, {0, 0, 0, 4}},
        {"negative count", 12, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"text runs past the count", second + 7, {3}},
        {"a text starts on a later line", HELP_RECORD_SIZE + 6, {2}},
        {"line out of order", 3 * HELP_RECORD_SIZE + 6, {3}},
        {"line of another key", 3 * HELP_RECORD_SIZE + 5, {9}},
        {"keys out of order", HELP_RECORD_SIZE, {7}},
        {"key byte 3 not zero", HELP_RECORD_SIZE + 3, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The good file is written anew for each case, so the damage of one case does not add to
        // that of the next.
        ASSERT_EQ(write_help_file(path, SAMPLE), 0);
        test::patch_file(path, c.offset, c.bytes);
        std::vector<HelpEntry> read;
        EXPECT_EQ(read_help_file(path, &read), HELP_FILE_DAMAGED);
        EXPECT_TRUE(read.empty());
    }
    std::vector<HelpEntry> read;
    EXPECT_EQ(read_help_file(dir.path("NONE.DAT"), &read), 1);
    // A record locked by another process refuses the read: its status, and nothing read.
    fake.fail_call(FakeOs::Call::read, 2, EACCES);
    ASSERT_EQ(write_help_file(path, SAMPLE), 0);
    // EACCES comes back as 6, which differs from the 1 of a missing file and from
    // HELP_FILE_DAMAGED, so a caller can tell a locked file from a broken one.
    EXPECT_EQ(read_help_file(path, &read), 6);
    EXPECT_TRUE(read.empty());

    std::string source;
    std::string error;
    test::write_file(path, "short");
    EXPECT_FALSE(decompile_help(path, &source, &error));
    EXPECT_EQ(error, path + ": not a help file, or damaged");
}

// F1 finds the installed texts: the standard keys in UTILHELP.DAT, the module's own in
// KVARHELP.DAT, each with every line of its source.
TEST(HelpSource, ShowHelpFindsTheCompiledTexts) {
    ConsoleScreen console;
    TempDir files;
    // `show_help` is given a key and no path, so the folder and the application code have to be
    // set before the first call.
    console.set_env("VFILES", files.prefix());
    std::strcpy(ctx.app_code, "KVAR");
    std::strcpy(ctx.version, "02.00");
    std::string error;
    ASSERT_TRUE(compile_help(installed("UTILHELP.src"), files.path("UTILHELP.DAT"), &error))
        << error;
    ASSERT_TRUE(compile_help(installed("KVARHELP.src"), files.path("KVARHELP.DAT"), &error))
        << error;
    std::vector<HelpEntry> texts = parse_file(installed("UTILHELP.src"));
    const std::vector<HelpEntry> module = parse_file(installed("KVARHELP.src"));
    texts.insert(texts.end(), module.begin(), module.end());

    for (const HelpEntry& text : texts) {
        SCOPED_TRACE(described({text})[0]);
        // The key press is queued before the call, since `show_help` waits for one before it
        // returns.
        console.answer("x");
        const size_t before = console.waits().size();
        ASSERT_EQ(show_help(text.program, text.section, text.letter, text.number), 0);
        // The number of waits must have grown, or `back()` below would be the screen of the text
        // before and could pass for this one.
        ASSERT_GT(console.waits().size(), before);
        const std::vector<std::string>& screen = console.waits().back();
        for (const std::string& line : text.lines) {
            // An empty string is found in any row, so checking an empty line would prove nothing.
            if (line.empty()) continue;
            EXPECT_TRUE(std::any_of(screen.begin(), screen.end(), [&](const std::string& row) {
                return row.find(line) != std::string::npos;
            })) << line;
        }
    }
    EXPECT_EQ(show_help(0, 17, 'X', 0), -1);  // no text: nothing is shown
}

}  // namespace
}  // namespace kv
