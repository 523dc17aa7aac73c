/*
 * Exercises the source text reader from raw text up to checked words. parse_source turns text into
 * SourceLine entries, each with its line number and its words, and the later tests pass such a
 * line and a word index to the number, word, length and application code checks. Faults come back
 * as a false result plus a message that starts with the source name and line number, and the tests
 * compare those messages in full.
 */
#include "sources/source_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace kv {
namespace {

// Two comment or blank lines come first, so the first entry must carry number 3 although it has
// index 0: numbers count lines of the text, not entries kept.
TEST(SourceText, SplitsWordsAndSkipsCommentsAndBlankLines) {
    std::vector<SourceLine> lines;
    std::string error;
    ASSERT_TRUE(parse_source("# heading\n\nfile 3 \"Customer master\" # trailing\n  field 1 T 10\n",
                             "dict.src", &lines, &error));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].number, 3);
    EXPECT_EQ(lines[0].words, (std::vector<std::string>{"file", "3", "Customer master"}));
    EXPECT_EQ(lines[1].words, (std::vector<std::string>{"field", "1", "T", "10"}));
}

// Joins the quoted words with spaces and parses them back. The long word holds the bytes 1 to 255,
// among them a newline, a quote, a backslash and #, so getting a single line back shows that none
// of these ended the line or the word early. The empty string must survive as a word of its own.
TEST(SourceText, QuotedWordsRoundTripEveryByte) {
    std::string every;
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
    const std::vector<std::string> words = {"plain", "two words", "", "a#b", "\x1b[2J", every};
    std::string text;
    for (const auto& w : words) text += source_quote(w) + " ";
    std::vector<SourceLine> lines;
    std::string error;
    ASSERT_TRUE(parse_source(text, "t", &lines, &error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].words, words);
    EXPECT_EQ(source_quote("plain"), "plain");
}

TEST(SourceText, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"ok\nbad \"open", "s.src:2: unterminated quoted text"},
        {"x \"\\q\"", "s.src:1: unknown escape \\q"},
        {"x \"\\x4\"", "s.src:1: \\x needs two hexadecimal digits"},
    };
    for (const auto& c : cases) {
        std::vector<SourceLine> lines;
        std::string error;
        EXPECT_FALSE(parse_source(c.text, "s.src", &lines, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// Word 0 is "n", so the numbers start at index 1. 0x1f is read as hexadecimal and gives 31; 300 is
// well formed but above the limit of 255; index 5 equals the word count and is reported as
// missing, not as a bad number.
TEST(SourceText, NumbersAreRangeChecked) {
    std::vector<SourceLine> lines;
    std::string error;
    ASSERT_TRUE(parse_source("n 12 0x1f 300 x12", "s", &lines, &error));
    long v = 0;
    EXPECT_TRUE(source_number(lines[0], 1, 0, 99, &v, &error));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(source_number(lines[0], 2, 0, 255, &v, &error));
    EXPECT_EQ(v, 31);
    EXPECT_FALSE(source_number(lines[0], 3, 0, 255, &v, &error));
    EXPECT_EQ(error, "s:1: \"300\" is not a number from 0 to 255");
    EXPECT_FALSE(source_number(lines[0], 4, 0, 255, &v, &error));
    EXPECT_FALSE(source_number(lines[0], 5, 0, 255, &v, &error));
    EXPECT_EQ(error, "s:1: a number is missing");
}

// The word checks the compilers share: each passes the right words and names the fault.
TEST(SourceText, WordChecksPassOrNameTheFault) {
    std::vector<SourceLine> lines;
    std::string error;
    // The raw string hands \x00 to the parser as an escape, which makes word 3 the characters a,
    // NUL, b. The words have indexes 0 to 7, so index 8 is the end of the line.
    ASSERT_TRUE(
        parse_source(R"(list area "" "a\x00b" toolong KVAR kvar KVARX)", "s", &lines, &error));
    const SourceLine& line = lines[0];
    std::string text;
    struct Case {
        const char* name;
        std::function<bool(std::string*)> check;
        std::string error;  // "" when the check passes
    };
    // The NUL case has three characters, inside the limits 1 to 5, and must still be refused with
    // the length message. Its expected text is built with std::string(1, '\0') because a plain
    // literal would be cut at the NUL when converted.
    const Case cases[] = {
        {"word as expected", [&](auto e) { return expect_word(line, 1, "area", e); }, ""},
        {"other word", [&](auto e) { return expect_word(line, 1, "to", e); },
         "s:1: \"to\" expected"},
        {"word past the end", [&](auto e) { return expect_word(line, 9, "to", e); },
         "s:1: \"to\" expected"},
        {"end at the end", [&](auto e) { return expect_end(line, 8, e); }, ""},
        {"end before a word", [&](auto e) { return expect_end(line, 7, e); },
         "s:1: unexpected \"KVARX\""},
        {"empty text allowed",
         [&](auto e) { return bounded_text(line, 2, "a text", 0, 5, &text, e); }, ""},
        {"text too short", [&](auto e) { return bounded_text(line, 2, "a text", 1, 5, &text, e); },
         "s:1: a text \"\" must have 1 to 5 characters"},
        {"text too long", [&](auto e) { return bounded_text(line, 4, "a text", 1, 6, &text, e); },
         "s:1: a text \"toolong\" must have 1 to 6 characters"},
        {"text with NUL", [&](auto e) { return bounded_text(line, 3, "a text", 1, 5, &text, e); },
         "s:1: a text \"a" + std::string(1, '\0') + "b\" must have 1 to 5 characters"},
        {"text missing", [&](auto e) { return bounded_text(line, 8, "a text", 0, 5, &text, e); },
         "s:1: a text is missing"},
        {"application code", [&](auto e) { return app_code_word(line, 5, &text, e); }, ""},
        {"small letters", [&](auto e) { return app_code_word(line, 6, &text, e); },
         "s:1: application code \"kvar\" must be capital letters or digits"},
        {"five characters", [&](auto e) { return app_code_word(line, 7, &text, e); },
         "s:1: an application code \"KVARX\" must have 1 to 4 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new string for each case, so that a passing check is also held to leaving the message
        // empty.
        std::string fault;
        EXPECT_EQ(c.check(&fault), c.error.empty());
        EXPECT_EQ(fault, c.error);
    }
}

}  // namespace
}  // namespace kv
