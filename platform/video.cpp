/*
 * Keeps a PC text screen in memory and brings a terminal into line with it on demand. The store,
 * load and BIOS functions work on one shared state and, apart from the bell, send nothing out.
 * video_flush then compares that memory with a record of what the terminal last received and
 * writes the differing cells, a pending clear first and the cursor last, in a single console
 * write. Callers must therefore flush before a change becomes visible, and invalidate once
 * something else has written to the terminal.
 */
#include "platform/video.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace kv {

namespace {

// 25 rows of 80 two-byte cells, 4000 bytes.
constexpr int MEMORY_BYTES = VIDEO_ROWS * VIDEO_COLS * 2;
// The terminal shows the 24 managed rows; the 25th row of the emulation stays off screen, since
// on a 24-line terminal it would overwrite the last managed row.
constexpr int SHOWN_ROWS = 24;
constexpr uint16_t BLANK = 0x20;

struct VideoState {
    uint8_t memory[MEMORY_BYTES] = {};  // character, attribute, character, attribute, ...
    int cursor_row = 0;
    int cursor_col = 0;
    // One flag for the whole screen: a flush renders each attribute it sends in the style of the
    // latest writer, not of the cell's own writer.
    bool mono = false;  // the monochrome memory was written last: attributes mean mono styles
    // Set by bios_clear and consumed by the next flush, so several clears between two flushes cost
    // one erase, in the last attribute.
    bool clear_pending = false;
    uint8_t clear_attribute = 0;
    // What the terminal shows.
    uint16_t shown[SHOWN_ROWS * VIDEO_COLS] = {};
    // While false, the contents of shown mean nothing and a flush writes every shown cell.
    bool shown_valid = false;
    // -1 equals no clamped cursor position, so the first flush always places the cursor.
    int shown_cursor_row = -1;
    int shown_cursor_col = -1;
};

VideoState& video() {
    static VideoState state;
    return state;
}

bool is_text_segment(uint16_t segment) {
    return segment == VIDEO_MONO_SEGMENT || segment == VIDEO_COLOUR_SEGMENT;
}

// Both bytes of the word must fit, so the last offset accepted is 3998. Odd offsets pass too and
// address a word that straddles two cells.
bool word_in_memory(int offset) { return offset >= 0 && offset + 1 < MEMORY_BYTES; }

uint16_t cell_word(int row, int col) {
    const uint8_t* cell = &video().memory[(row * VIDEO_COLS + col) * 2];
    return static_cast<uint16_t>(cell[0] | cell[1] << 8);
}

// Does not check row or col; callers pass clamped values or loop bounds.
void set_cell(int row, int col, uint16_t word) {
    uint8_t* cell = &video().memory[(row * VIDEO_COLS + col) * 2];
    cell[0] = static_cast<uint8_t>(word);
    cell[1] = static_cast<uint8_t>(word >> 8);
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// --- rendering ------------------------------------------------------------------------------

// Code page 437, bytes 127 to 255, as Unicode code points.
constexpr char16_t CP437_HIGH[129] = {
    0x2302,                                                          // 127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A char16_t needs at most three bytes here: 0x00E9 becomes C3 A9, and 0x2500 becomes E2 94 80.
// The table holds no surrogates, so pairs need no handling.
void append_utf8(std::string& out, char16_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Without a UTF-8 locale the line drawing becomes ASCII, so that every cell stays one column
// wide and no byte is taken for a terminal control.
char ascii_stand_in(uint8_t character) {
    if (character == 179 || character == 186) return '|';
    if (character == 196 || character == 205) return '-';
    if (character >= 180 && character <= 218) return '+';
    if ((character >= 176 && character <= 178) || (character >= 219 && character <= 223)) return '#';
    return '?';
}

void append_glyph(std::string& out, uint8_t character, bool utf8) {
    // Control codes become a space: sent raw, a byte such as 27 or 10 would steer the terminal and
    // upset the column count in render_cells.
    if (character < 32) {
        out += ' ';
    } else if (character < 127) {
        out += static_cast<char>(character);
    } else if (utf8) {
        append_utf8(out, CP437_HIGH[character - 127]);
    } else {
        out += ascii_stand_in(character);
    }
}

bool locale_is_utf8() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        value = os().get_env(name);
        // An empty variable counts as unset, so the next name is tried; the first one with a value
        // decides, even if it names no UTF-8 locale.
        if (value != nullptr && *value != '\0') break;
    }
    if (value == nullptr) return false;
    std::string lower;
    for (const char* p = value; *p != '\0'; ++p) lower += static_cast<char>(std::tolower(*p));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// PC colour numbers are blue, green, red from the low bit; ANSI ones red, green, blue.
constexpr char ANSI_COLOUR[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The leading 0 drops bold and blink left by the previous attribute. Attribute 0x1E, bright yellow
// on blue, gives "0;1;33;44": bit 3 adds 1, colour 6 maps to 3 and background 1 maps to 4.
void append_colour_sgr(std::string& out, uint8_t attribute) {
    out += "\x1b[0";
    if (attribute & 0x08) out += ";1";
    if (attribute & 0x80) out += ";5";
    out += ";3";
    out += ANSI_COLOUR[attribute & 0x07];
    out += ";4";
    out += ANSI_COLOUR[attribute >> 4 & 0x07];
    out += 'm';
}

// The monochrome adapter knows underline, reverse and hidden rather than colours.
void append_mono_sgr(std::string& out, uint8_t attribute) {
    out += "\x1b[0";
    // The mask 0x77 leaves out the intensity and blink bits, so 0x70, 0x78 and 0xF0 are all
    // reverse; those two bits are added separately below.
    if ((attribute & 0x77) == 0x70) {
        out += ";7";
    } else if ((attribute & 0x77) == 0) {
        out += ";8";
    } else if ((attribute & 0x07) == 0x01) {
        out += ";4";
    }
    if (attribute & 0x08) out += ";1";
    if (attribute & 0x80) out += ";5";
    out += 'm';
}

void append_position(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

// A pending full clear goes out as one erase, in the clearing attribute. Returns true when it did.
bool render_clear(std::string& out) {
    VideoState& v = video();
    if (!v.clear_pending) return false;
    (v.mono ? append_mono_sgr : append_colour_sgr)(out, v.clear_attribute);
    // The attribute must precede the erase, because many terminals fill the erased area with the
    // current background.
    out += "\x1b[2J";
    const uint16_t blank = static_cast<uint16_t>(v.clear_attribute << 8 | BLANK);
    // Recording the blanks as shown lets render_cells skip them and send only what was written
    // after the clear.
    for (uint16_t& cell : v.shown) cell = blank;
    v.shown_valid = true;
    v.clear_pending = false;
    return true;
}

// The cells that differ from what the terminal shows; true when any was written.
bool render_cells(std::string& out, bool utf8) {
    VideoState& v = video();
    int at_row = -1;
    int at_col = -1;
    // No attribute byte equals -1, so the first cell written always sends its own attribute.
    int attribute = -1;
    bool wrote = false;
    for (int row = 0; row < SHOWN_ROWS; ++row) {
        for (int col = 0; col < VIDEO_COLS; ++col) {
            const uint16_t word = cell_word(row, col);
            uint16_t& shown = v.shown[row * VIDEO_COLS + col];
            if (v.shown_valid && shown == word) continue;
            // A run of changed cells needs one position only, as the terminal advances by itself.
            // At a row's end at_col is 80, which matches no column, so nothing relies on line
            // wrap.
            if (row != at_row || col != at_col) append_position(out, row, col);
            if ((word >> 8) != attribute) {
                attribute = word >> 8;
                (v.mono ? append_mono_sgr : append_colour_sgr)(out, static_cast<uint8_t>(attribute));
            }
            append_glyph(out, static_cast<uint8_t>(word), utf8);
            shown = word;
            at_row = row;
            at_col = col + 1;
            wrote = true;
        }
    }
    v.shown_valid = true;
    return wrote;
}

}  // namespace

// --- text memory ------------------------------------------------------------------------------

uint16_t video_load(uint16_t segment, int offset) {
    // Other segments and offsets outside the buffer read as 0, and video_store ignores them in the
    // same way.
    if (!is_text_segment(segment) || !word_in_memory(offset)) return 0;
    const uint8_t* bytes = &video().memory[offset];
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void video_store(uint16_t segment, int offset, uint16_t word) {
    if (!is_text_segment(segment) || !word_in_memory(offset)) return;
    video().memory[offset] = static_cast<uint8_t>(word);
    video().memory[offset + 1] = static_cast<uint8_t>(word >> 8);
    // Bytes from both segments land in the same buffer; the segment only decides how attributes
    // are drawn.
    video().mono = segment == VIDEO_MONO_SEGMENT;
}

// --- BIOS -------------------------------------------------------------------------------------

void bios_set_cursor(int row, int col) {
    video().cursor_row = clamp(row, 0, VIDEO_ROWS - 1);
    video().cursor_col = clamp(col, 0, VIDEO_COLS - 1);
}

void bios_get_cursor(int* row, int* col) {
    *row = video().cursor_row;
    *col = video().cursor_col;
}

// Leaves the cursor where it is, so a caller writing a string must move it between characters.
void bios_write_char(uint8_t character, uint8_t attribute) {
    set_cell(video().cursor_row, video().cursor_col,
             static_cast<uint16_t>(attribute << 8 | character));
    video().mono = false;
}

// Goes out at once, ahead of any cells still waiting for a flush.
void bios_bell() { os().console_write("\a", 1); }

void bios_scroll_up(int top, int bottom, uint8_t attribute) {
    top = clamp(top, 0, VIDEO_ROWS - 1);
    bottom = clamp(bottom, 0, VIDEO_ROWS - 1);
    // Tested after clamping: rows 30 to 10 become 24 to 10 and nothing moves.
    if (top > bottom) return;
    uint8_t* memory = video().memory;
    // Source and target overlap, hence memmove. Rows 0 to 23 move 23 * 160 = 3680 bytes; with top
    // equal to bottom nothing is copied and the row is just blanked.
    std::memmove(&memory[top * VIDEO_COLS * 2], &memory[(top + 1) * VIDEO_COLS * 2],
                 static_cast<size_t>(bottom - top) * VIDEO_COLS * 2);
    for (int col = 0; col < VIDEO_COLS; ++col) {
        set_cell(bottom, col, static_cast<uint16_t>(attribute << 8 | BLANK));
    }
}

void bios_clear(uint8_t attribute) {
    for (int row = 0; row < VIDEO_ROWS; ++row) {
        for (int col = 0; col < VIDEO_COLS; ++col) {
            set_cell(row, col, static_cast<uint16_t>(attribute << 8 | BLANK));
        }
    }
    // The memory is already blank; the flag only lets the next flush erase the terminal in one
    // sequence instead of 1920 cells.
    video().clear_pending = true;
    video().clear_attribute = attribute;
}

// --- the terminal -----------------------------------------------------------------------------

void video_flush() {
    VideoState& v = video();
    std::string out;
    // The clear must come before the cells, since it would wipe them and also resets the record
    // they are compared with.
    const bool cleared = render_clear(out);
    const bool wrote = render_cells(out, locale_is_utf8());
    // Ends in the default style, so that later output from elsewhere does not inherit the last
    // cell's attribute.
    if (cleared || wrote) out += "\x1b[0m";
    // Row 24 of the emulation is not shown, so a cursor there appears on row 23, while
    // bios_get_cursor still reports 24.
    const int row = v.cursor_row < SHOWN_ROWS ? v.cursor_row : SHOWN_ROWS - 1;
    // Writing cells moves the terminal's own cursor, so it is put back after any output even when
    // the emulated one has not moved.
    if (cleared || wrote || row != v.shown_cursor_row || v.cursor_col != v.shown_cursor_col) {
        append_position(out, row, v.cursor_col);
        v.shown_cursor_row = row;
        v.shown_cursor_col = v.cursor_col;
    }
    if (!out.empty()) os().console_write(out.data(), static_cast<int>(out.size()));
}

// Leaves the text memory and a pending clear untouched, and writes nothing until the next flush.
void video_invalidate() {
    video().shown_valid = false;
    video().shown_cursor_row = -1;
    video().shown_cursor_col = -1;
}

}  // namespace kv
