/*
 * Checks message texts from source to screen: parsing with its errors, the compiled file, the way
 * back to source, and the window that shows a message. The round trip runs on a small sample and
 * on the installed messages, and compares entries as strings made by `described`, after sorting by
 * number because the file returns them in that order. Much of the rest concerns limits on length,
 * line count and the "%s" insert, which the parser enforces so that a bad text is refused before a
 * file is made. The last test follows one message through refusal, splitting over lines, compiling
 * and display.
 */
#include "sources/message_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "system/messages.h"
#include "tests/support/console_screen.h"
#include "tests/support/file_contents.h"
#include "tests/support/message_testing.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::described;
using test::TempDir;

// Built from this source file's own folder, so the tests see the messages in the install tree
// itself.
const std::string INSTALLED_MESSAGES =
    (std::filesystem::path(__FILE__).parent_path() / "../../install/messages/UTMESSAG.src")
        .lexically_normal()
        .string();

// "m.src" is the file name that the expected errors begin with. A text that cannot be split into
// lines never reaches `parse_messages`, so its error is kept.
bool parse_text(const std::string& text, std::vector<MessageEntry>* entries, std::string* error) {
    std::vector<SourceLine> lines;
    return parse_source(text, "m.src", &lines, error) && parse_messages(lines, entries, error);
}

// EXPECT is used because ASSERT cannot leave a function that returns a value. After a failure the
// caller gets whatever was parsed, and its own checks then fail as well.
std::vector<MessageEntry> installed_messages() {
    std::vector<SourceLine> lines;
    std::vector<MessageEntry> entries;
    std::string error;
    EXPECT_TRUE(read_source(INSTALLED_MESSAGES, &lines, &error)) << error;
    EXPECT_TRUE(parse_messages(lines, &entries, &error)) << error;
    return entries;
}

TEST(MessageSource, InstalledMessagesExplainEveryNumberTheSystemShows) {
    const std::vector<MessageEntry> entries = installed_messages();
    // The result codes of the system services and the numbers the programs show.
    const int shown[] = {1,   2,   4,   5,   6,   7,   9,   10,  11,  12,  13,  21,  22,  25,
                         26,  31,  32,  33,  34,  35,  36,  37,  39,  42,  44,  46,  52,  55,
                         56,  58,  62,  63,  66,  74,  75,  76,  77,  78,  79,  80,  84,  96,
                         99,  100, 103, 104, 115, 129, 130, 134, 140, 155, 156, 157, 158, 159,
                         160, 212, 413};
    // The loop goes on after a missing number, so one run lists all the gaps.
    for (int number : shown) {
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&](const MessageEntry& e) { return e.number == number; }))
            << "message " << number;
    }
}

TEST(MessageSource, SourceRoundTripsThroughTheMessageFile) {
    FakeOs fake;
    TempDir dir;
    // The numbers fall from 130 to 5, so the order in the file differs from that of the source.
    // The flags appear both together, alone and not at all, and the empty last line must survive
    // the trip.
    const std::string sample =
        "# comment\n"
        "message 130 fatal window \"Stopped: \\\"quoted\\\" here\"\n"
        "    more \"100%% sure: %s\"\n"
        "    more \"\"\n"
        "message 7 window \"Denied\"\n"
        "message 5 \"Plain\"\n"
        "    more \"second\"\n";
    std::vector<MessageEntry> parsed;
    std::string error;
    ASSERT_TRUE(parse_text(sample, &parsed, &error)) << error;
    // After the number and a blank come two flag columns, F for fatal and W for window, blank
    // where the flag is not set. "%%" and "%s" stay as written: parsing checks them but does not
    // replace them.
    EXPECT_EQ(described(parsed),
              (std::vector<std::string>{"130 FW|Stopped: \"quoted\" here|100%% sure: %s|",
                                        "7  W|Denied", "5   |Plain|second"}));

    // The empty string stands for the installed messages here, and the sample is written to a file
    // first, so both go through `compile_messages` by path.
    for (const std::string& source : {sample, std::string()}) {
        SCOPED_TRACE(source.empty() ? "installed messages" : "sample");
        const std::string source_path = source.empty() ? INSTALLED_MESSAGES : dir.path("s.src");
        if (!source.empty()) test::write_file(source_path, source);
        std::vector<MessageEntry> original;
        std::vector<SourceLine> lines;
        ASSERT_TRUE(read_source(source_path, &lines, &error) &&
                    parse_messages(lines, &original, &error))
            << error;
        ASSERT_TRUE(compile_messages(source_path, dir.path("UTMESSAG.DAT"), &error)) << error;

        std::string decompiled;
        ASSERT_TRUE(decompile_messages(dir.path("UTMESSAG.DAT"), &decompiled, &error)) << error;
        std::vector<MessageEntry> again;
        ASSERT_TRUE(parse_text(decompiled, &again, &error)) << error << "\n" << decompiled;
        // `original` still has the order of the source, 130, 7, 5 in the sample, while `again` was
        // read in rising order of number.
        std::sort(original.begin(), original.end(),
                  [](const MessageEntry& a, const MessageEntry& b) { return a.number < b.number; });
        EXPECT_EQ(described(again), described(original));
        // The decompiled source is itself stable.
        EXPECT_EQ(message_source_text(again), decompiled);
    }
}

TEST(MessageSource, ErrorsNameFileAndLine) {
    struct Case {
        const char* source;
        const char* error;
    };
    // With the "y" added below, the continuation line has 61 characters, one over what a line may
    // hold. These strings are named because the table keeps pointers into them.
    const std::string sixty(60, 'x');
    const std::string long_more = "message 1 \"ok\"\nmore \"" + sixty + "y\"\n";
    // At 59 characters this would fit the general limit of 60, but a first line may have only 58.
    // The next string shows that the "window" flag does not lift that limit.
    const std::string long_first = "message 1 \"" + std::string(59, 'x') + "\"\n";
    const std::string window_first = "message 1 window \"" + std::string(59, 'x') + "\"\n";
    const Case cases[] = {
        {"\nmore \"text\"", "m.src:2: \"more\" continues a text: a \"message\" line comes first"},
        {"message 1 \"a\"\nmore \"b\" \"c\"", "m.src:2: \"more\" takes one quoted line of text"},
        {"mesage 1 \"a\"", "m.src:1: unknown word \"mesage\" (message or more expected)"},
        {"message 0 \"a\"", "m.src:1: \"0\" is not a number from 1 to 32767"},
        {"message 32768 \"a\"", "m.src:1: \"32768\" is not a number from 1 to 32767"},
        {"message 4", "m.src:1: the message text is missing"},
        {"message 4 loud \"a\"", "m.src:1: unknown word \"loud\" (fatal or window expected)"},
        {"message 4 \"\"", "m.src:1: the message text is empty"},
        {"message 4 \"a\"\n\nmessage 4 \"b\"", "m.src:3: message 4 is already defined at line 1"},
        {long_more.c_str(),
         "m.src:2: a line holds at most 60 characters (this one has 61): continue on a \"more\" "
         "line"},
        {long_first.c_str(),
         "m.src:1: the message line shows 58 characters of a first line (this one has 59): "
         "shorten it or continue on a \"more\" line"},
        {window_first.c_str(),
         "m.src:1: the message line shows 58 characters of a first line (this one has 59): "
         "shorten it or continue on a \"more\" line"},
        {"message 4 window \"Cannot open %s\"",
         "m.src:1: the first line is shown as it stands: put \"%s\" on a \"more\" line"},
        {"message 4 \"a\"\nmore \"%s and %s\"",
         "m.src:2: a line inserts the text once: only one \"%s\""},
        {"message 4 \"a\"\nmore \"%d files\"", "m.src:2: a \"%\" here must be \"%s\" or \"%%\""},
        {"message 4 \"a\"\nmore \"50%\"", "m.src:2: a \"%\" here must be \"%s\" or \"%%\""},
        {"message 4 \"a\\tb\"", "m.src:1: a line may not hold control characters"},
    };
    for (const Case& c : cases) {
        std::vector<MessageEntry> entries;
        std::string error;
        EXPECT_FALSE(parse_text(c.source, &entries, &error)) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }

    std::string many = "message 9 \"first\"\n";
    for (int i = 0; i < 127; ++i) many += "more \"line\"\n";
    std::vector<MessageEntry> entries;
    std::string error;
    EXPECT_FALSE(parse_text(many, &entries, &error));
    EXPECT_EQ(error, "m.src:1: a message holds at most 127 lines");
    // Cuts the text off at its last "more", which leaves 126 continuations and the first line:
    // exactly the 127 allowed.
    many.erase(many.rfind("more"));
    EXPECT_TRUE(parse_text(many, &entries, &error)) << error;
    EXPECT_EQ(entries.at(0).lines.size(), 127u);
}

TEST(MessageSource, FileErrorsAreReported) {
    FakeOs fake;
    TempDir dir;
    std::string error;
    EXPECT_FALSE(compile_messages(dir.path("none.src"), dir.path("UTMESSAG.DAT"), &error));
    EXPECT_EQ(error, dir.path("none.src") + ": cannot be read");

    test::write_file(dir.path("m.src"), "message 1 \"a\"\n");
    // The folder NO does not exist, so the source is read and parsed and the failure comes from
    // writing.
    EXPECT_FALSE(compile_messages(dir.path("m.src"), dir.path("NO/UTMESSAG.DAT"), &error));
    EXPECT_EQ(error, dir.path("NO/UTMESSAG.DAT") + ": cannot be written (result 1)");

    std::string source;
    // Neither compile above left a UTMESSAG.DAT in `dir`, so this is the case of a missing file.
    // It has to run before the damaged file is written under the same name.
    EXPECT_FALSE(decompile_messages(dir.path("UTMESSAG.DAT"), &source, &error));
    EXPECT_EQ(error, dir.path("UTMESSAG.DAT") + ": cannot be read (result 1)");
    test::write_file(dir.path("UTMESSAG.DAT"), "short");
    EXPECT_FALSE(decompile_messages(dir.path("UTMESSAG.DAT"), &source, &error));
    EXPECT_EQ(error, dir.path("UTMESSAG.DAT") + ": not a message file, or damaged");
}

// A text too long for one record line is refused with the advice to continue it; split over
// "more" lines it compiles, and the message window shows every line with the inserted text.
TEST(MessageSource, LongMessageGoesOnContinuationLinesShownInTheWindow) {
    ConsoleScreen console;
    TempDir files;
    console.set_env("VFILES", files.prefix());
    std::strcpy(ctx.app_code, "KVAR");
    std::strcpy(ctx.version, "02.00");
    // Differs from the 17 passed to `show_message`, so the "17/115" expected at the end shows that
    // the window prints the argument and not this value.
    ctx.program_number = 3;

    std::string error;
    test::write_file(files.path("m.src"),
               "message 115 window \"There is no room left in a file for this posting, so "
               "nothing was changed.\"\n");
    // At 73 characters the text breaks both the limit of 60 for any line and that of 58 for a
    // first line; the limit of 60 is the one reported.
    EXPECT_FALSE(compile_messages(files.path("m.src"), files.path("UTMESSAG.DAT"), &error));
    EXPECT_EQ(error, files.path("m.src") +
                         ":1: a line holds at most 60 characters (this one has 73): continue on "
                         "a \"more\" line");

    // The first line now has 49 characters, within the 58 allowed, and "%s" stands on a "more"
    // line because a first line may not hold it.
    test::write_file(files.path("m.src"),
               "message 115 window \"There is no room left in a file for this posting.\"\n"
               "    more \"File: %s\"\n"
               "    more \"Nothing was changed.\"\n");
    ASSERT_TRUE(compile_messages(files.path("m.src"), files.path("UTMESSAG.DAT"), &error)) << error;

    // The answer is queued first, as the window waits for a key before `show_message` returns the
    // message number.
    console.answer("x");
    EXPECT_EQ(show_message(17, 115, "KVAR0121.DAT"), 115);
    // An ASSERT, because `back()` on an empty list is undefined.
    ASSERT_FALSE(console.waits().empty());
    const std::vector<std::string>& screen = console.waits().back();
    // Looks for the text anywhere within a row, so its position in the window does not matter, but
    // a line broken over two rows would not be found.
    auto shows = [&](const std::string& text) {
        return std::any_of(screen.begin(), screen.end(), [&](const std::string& row) {
            return row.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(shows("There is no room left in a file for this posting."));
    EXPECT_TRUE(shows("File: KVAR0121.DAT"));
    EXPECT_TRUE(shows("Nothing was changed."));
    EXPECT_TRUE(shows("Message Number: 17/115"));
}

}  // namespace
}  // namespace kv
