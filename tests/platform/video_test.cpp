/*
 * Fills the text memory through direct stores and the bios calls, then compares the exact escape
 * sequences that a flush sends to the console. The usual path is a store, video_flush and
 * take_output on the fake, which empties its record so that each check sees only the bytes of its
 * own flush. The screen contents and the picture last sent live outside the fixture and carry over
 * between tests, so each one starts by bringing both to a known blank state. Rows and columns
 * count from 0 in memory and from 1 in the sequences.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_os.h"

namespace kv {
namespace {

// A cell takes two bytes, so with 80 columns row 2, column 3 lies at 2 * 160 + 6 = 326.
int offset(int row, int col) { return row * VIDEO_COLS * 2 + col * 2; }

// The attribute goes in the high byte: 0x1E with 'A' gives 0x1E41. The inner cast keeps characters
// such as 0xC4 from being sign-extended over the attribute where char is signed.
uint16_t word(uint8_t attribute, char character) {
    return static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(character));
}

// Starts every test from a terminal that shows a blank screen with the cursor at the top left.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The segment of a store also selects the rendering, and a monochrome test may have run
        // before. The zero word itself is wiped by the clear.
        video_store(VIDEO_COLOUR_SEGMENT, 0, 0);  // colour rendering
        bios_clear(0x07);
        bios_set_cursor(0, 0);
        video_flush();
        // Drops the sequences of this first flush so that they do not show up in the test's own
        // output.
        fake.take_output();
    }

    FakeOs fake;
};

TEST_F(VideoTest, FlushRendersOnlyTheCellsThatChanged) {
    video_store(VIDEO_COLOUR_SEGMENT, offset(2, 3), word(0x1E, 'A'));
    video_store(VIDEO_COLOUR_SEGMENT, offset(5, 0), word(0x07, 'x'));
    video_store(VIDEO_COLOUR_SEGMENT, offset(5, 1), word(0x07, 'y'));
    video_flush();
    // Attribute 0x1E is background 1 (44) and bright foreground 6 (1;33). The neighbours x and y
    // share one position and one colour setting, and the output ends with a reset and the cursor
    // back in its place.
    EXPECT_EQ(fake.take_output(),
              "\x1b[3;4H\x1b[0;1;33;44mA"
              "\x1b[6;1H\x1b[0;37;40mxy"
              "\x1b[0m\x1b[1;1H");

    video_flush();
    EXPECT_EQ(fake.take_output(), "") << "nothing changed, nothing is sent";

    bios_set_cursor(10, 20);
    video_flush();
    EXPECT_EQ(fake.take_output(), "\x1b[11;21H") << "a cursor move alone";
}

TEST_F(VideoTest, InvalidateRedrawsTheWholeShownScreen) {
    video_store(VIDEO_COLOUR_SEGMENT, offset(7, 7), word(0x07, 'Q'));
    video_store(VIDEO_COLOUR_SEGMENT, offset(24, 0), word(0x07, 'Z'));
    video_flush();
    const std::string first = fake.take_output();
    EXPECT_NE(first.find('Q'), std::string::npos);
    // Neither letter occurs in the escape sequences used, so finding one means that its cell was
    // sent.
    EXPECT_EQ(first.find('Z'), std::string::npos) << "the 25th row stays off the terminal";

    video_invalidate();
    video_flush();
    const std::string redraw = fake.take_output();
    EXPECT_NE(redraw.find('Q'), std::string::npos);
    EXPECT_EQ(redraw.rfind("\x1b[1;1H", 0), 0u) << "the redraw starts at the first cell";
    // All 1920 visible cells go out again, with escape sequences on top.
    EXPECT_GT(redraw.size(), 24u * 80u);
}

TEST_F(VideoTest, ClearGoesOutAsOneEraseInItsAttribute) {
    video_store(VIDEO_COLOUR_SEGMENT, offset(1, 1), word(0x07, 'k'));
    // The clear comes before any flush, so the 'k' is never sent. The colours precede the erase
    // because the terminal fills with the current background.
    bios_clear(0x17);
    video_flush();
    EXPECT_EQ(fake.take_output(), "\x1b[0;37;44m\x1b[2J\x1b[0m\x1b[1;1H");
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(1, 1)), word(0x17, ' '));
}

// In colour, bit 7 becomes blink and bit 3 bold; 0x8C therefore gives 1;5 with red (31) on black
// (40). In monochrome the attribute selects a style such as reverse, underline or hidden.
struct AttributeCase {
    uint16_t segment;
    uint8_t attribute;
    const char* sgr;
};

TEST_F(VideoTest, AttributesBecomeColoursOrMonochromeStyles) {
    const AttributeCase cases[] = {
        {VIDEO_COLOUR_SEGMENT, 0x07, "\x1b[0;37;40m"},
        {VIDEO_COLOUR_SEGMENT, 0x70, "\x1b[0;30;47m"},
        {VIDEO_COLOUR_SEGMENT, 0x1E, "\x1b[0;1;33;44m"},
        {VIDEO_COLOUR_SEGMENT, 0x8C, "\x1b[0;1;5;31;40m"},
        {VIDEO_MONO_SEGMENT, 0x07, "\x1b[0m"},
        {VIDEO_MONO_SEGMENT, 0x70, "\x1b[0;7m"},
        {VIDEO_MONO_SEGMENT, 0x01, "\x1b[0;4m"},
        {VIDEO_MONO_SEGMENT, 0x0F, "\x1b[0;1m"},
        {VIDEO_MONO_SEGMENT, 0x00, "\x1b[0;8m"},
    };
    for (const AttributeCase& c : cases) {
        // Each case has another attribute than the one before, so the cell counts as changed and
        // is sent again.
        video_store(c.segment, offset(0, 0), word(c.attribute, '#'));
        video_flush();
        EXPECT_EQ(fake.take_output(), std::string("\x1b[1;1H") + c.sgr + "#\x1b[0m\x1b[1;1H")
            << "segment " << std::hex << c.segment << " attribute " << int(c.attribute);
    }
}

struct GlyphCase {
    const char* variable;
    const char* value;
    uint8_t character;
    const char* shown;
};

TEST_F(VideoTest, LineDrawingFollowsTheLocale) {
    const GlyphCase cases[] = {
        {"LANG", "en_US.UTF-8", 0xC4, "\u2500"},
        {"LANG", "en_US.UTF-8", 0xDA, "\u250C"},
        {"LC_CTYPE", "de_DE.utf8", 0xBA, "\u2551"},
        {"LANG", "fr_FR.UTF-8", 0x82, "\u00E9"},
        {"LANG", "C", 0xC4, "-"},
        {"LANG", "C", 0xB3, "|"},
        {"LANG", "C", 0xDA, "+"},
        {"LANG", "C", 0xDB, "#"},
        {"LANG", "C", 0x82, "?"},
        {"LANG", "en_US.UTF-8", 0x01, " "},
    };
    for (const GlyphCase& c : cases) {
        // Removes what the previous case set, so that only the variable under test decides.
        fake.unset_env("LANG");
        fake.unset_env("LC_CTYPE");
        fake.set_env(c.variable, c.value);
        video_store(VIDEO_COLOUR_SEGMENT, offset(0, 0), static_cast<uint16_t>(0x0700 | c.character));
        video_flush();
        EXPECT_EQ(fake.take_output(), std::string("\x1b[1;1H\x1b[0;37;40m") + c.shown + "\x1b[0m\x1b[1;1H")
            << c.variable << "=" << c.value << " byte " << int(c.character);
        // Blanking the cell makes the next case's store a change whatever its byte, since an
        // unchanged cell sends nothing.
        video_store(VIDEO_COLOUR_SEGMENT, offset(0, 0), word(0x07, ' '));
        video_flush();
        fake.take_output();
    }
}

TEST_F(VideoTest, LcAllOverridesTheOtherLocaleVariables) {
    fake.set_env("LANG", "en_US.UTF-8");
    fake.set_env("LC_ALL", "POSIX");
    video_store(VIDEO_COLOUR_SEGMENT, offset(0, 0), word(0x07, '\xC4'));
    video_flush();
    // The hyphen shows that LC_ALL won; LANG alone would have given the line character.
    EXPECT_EQ(fake.take_output(), "\x1b[1;1H\x1b[0;37;40m-\x1b[0m\x1b[1;1H");
}

TEST_F(VideoTest, BothTextMemoriesAreOneBufferAndStrayOffsetsAreIgnored) {
    video_store(VIDEO_MONO_SEGMENT, offset(3, 3), 0x1234);
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(3, 3)), 0x1234);

    video_store(VIDEO_COLOUR_SEGMENT, offset(24, 79), 0x4142);
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(24, 79)), 0x4142) << "last word";
    // The last word starts at byte 3998 of 4000, so a word at 3999 would run past the end. It is
    // dropped whole, as are a negative offset and a foreign segment.
    video_store(VIDEO_COLOUR_SEGMENT, offset(24, 79) + 1, 0xFFFF);
    video_store(VIDEO_COLOUR_SEGMENT, -2, 0xFFFF);
    video_store(0xA000, 0, 0xFFFF);
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(24, 79)), 0x4142);
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, 0), word(0x07, ' '));
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, -2), 0);
    EXPECT_EQ(video_load(0xA000, 0), 0) << "not a text memory";
}

TEST_F(VideoTest, BiosWritesAtTheCursorAndScrollsWithABlankBottomLine) {
    bios_set_cursor(4, 9);
    bios_write_char('w', 0x1F);
    int row = 0, col = 0;
    bios_get_cursor(&row, &col);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 9) << "writing leaves the cursor on the cell";
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(4, 9)), word(0x1F, 'w'));

    video_store(VIDEO_COLOUR_SEGMENT, offset(23, 0), word(0x07, 'b'));
    video_store(VIDEO_COLOUR_SEGMENT, offset(24, 0), word(0x07, 'n'));
    // Rows 0 to 23 move up by one: the cell at row 4 goes to row 3, row 23 goes to row 22, and row
    // 23 is refilled with blanks in the given attribute.
    bios_scroll_up(0, 23, 0x70);
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(3, 9)), word(0x1F, 'w'));
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(22, 0)), word(0x07, 'b'));
    for (int c = 0; c < VIDEO_COLS; ++c) {
        ASSERT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(23, c)), word(0x70, ' ')) << c;
    }
    EXPECT_EQ(video_load(VIDEO_COLOUR_SEGMENT, offset(24, 0)), word(0x07, 'n'))
        << "rows below the scrolled area stay";

    // Positions off the screen are clamped, not refused: -3 becomes row 0 and 500 the last column.
    bios_set_cursor(-3, 500);
    bios_get_cursor(&row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, VIDEO_COLS - 1);
}

}  // namespace
}  // namespace kv
