// The console: one 80-column text screen (24 managed rows) driven by escape sequences from the
// terminal record, or through the emulated PC text memory or video BIOS; a shadow copy of every
// character written for the base screen and each pop-up window, so that closing a window
// restores what lay beneath; and the keyboard, with the terminal's key sequences translated into
// the system's negative key codes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace kv {

constexpr int SCREEN_ROWS = 24;
constexpr int SCREEN_COLS = 80;
constexpr int WINDOW_LEVELS = 10;  // level 0 is the base screen
// Place number of the out-of-memory report for window buffers.
constexpr int16_t CONSOLE_MEMORY_PLACE = 31;

// Attribute flags of positioned output.
enum : uint8_t {
    ATTR_NORMAL = 0,
    ATTR_PROMPT = 1,     // prompts and messages, highlighted form fields
    ATTR_ERROR = 2,      // error texts, the message line
    ATTR_HEADER = 4,     // header and ruler lines, status labels
    ATTR_ENTRY = 8,      // the field being entered
    ATTR_WINDOW = 16,    // look-up and help windows
    ATTR_CALCULATOR = 32,
};

// Key codes of the key table; other keys arrive as the byte the keyboard gave.
enum : int16_t {
    KEY_F1 = -1,
    KEY_F2 = -2,
    KEY_F3 = -3,
    KEY_F4 = -4,
    KEY_F5 = -5,
    KEY_F6 = -6,
    KEY_F7 = -7,
    KEY_F8 = -8,
    KEY_F9 = -9,
    KEY_UP = -11,
    KEY_DOWN = -12,
    KEY_LEFT = -13,
    KEY_RIGHT = -14,
    KEY_BACKSPACE = -15,
    KEY_DELETE = -16,
    KEY_ESCAPE = -17,
    // The far forms of the cursor keys, kept in the cursor keys' fields (key_field_sequences).
    KEY_PAGE_UP = -18,
    KEY_PAGE_DOWN = -19,
    KEY_HOME = -20,
    KEY_END = -21,
    KEY_CTRL_C = 3,
    KEY_TAB = 9,
    KEY_LINE_FEED = 10,
    KEY_ENTER = 13,
    KEY_CTRL_Z = 26,
};

// Output methods in force.
enum : uint8_t {
    OUTPUT_SEQUENCES = 0,
    OUTPUT_MONO_MEMORY = 1,
    OUTPUT_COLOUR_MEMORY = 2,
    OUTPUT_BIOS = 3,
};

// A shadow cell: character in the low byte, attribute flags in the high byte; 0 = never written.
using Cell = uint16_t;

struct ScreenWindow {
    int16_t row = 0;       // cursor, relative to the window
    int16_t col = 0;
    int16_t top = 0;       // screen position of the window's first cell
    int16_t left = 0;
    int16_t last_row = 0;  // height - 1
    int16_t last_col = 0;  // width - 1
    uint16_t size = 0;     // bytes of the cell buffer; 0 = no buffer
    Cell* cells = nullptr;
};

struct ConsoleState {
    uint8_t method = OUTPUT_SEQUENCES;
    int16_t physical_row = 0;  // PC methods
    int16_t physical_col = 0;
    uint8_t current_attribute = 0;
    std::array<uint8_t, 7> attribute_bytes{};  // normal, then flag bits 0..5
    uint8_t flags = 0;                          // current attribute flags
    char out[80] = {};
    int out_count = 0;
    int16_t lookahead = -1;  // -1 none, else the held key (0 for a zero byte)
    int recording = 0;       // shadow cells are written while above 0
    std::array<ScreenWindow, WINDOW_LEVELS> windows{};
    int level = 0;
    uint8_t pushback[80] = {};
    int pushback_count = 0;
    int pushback_next = 0;
};

ConsoleState& console_state();
// The base screen's shadow (24 x 80 cells; also the full-screen save area).
Cell* base_shadow();
// The base screen's window record: the whole screen over the base shadow.
ScreenWindow full_screen_window();
// The record of the current level.
ScreenWindow& current_window();
// Output that is not screen content (cursor and attribute sequences, window restores) is kept out
// of the shadow while one of these lives.
struct RecordingPaused {
    RecordingPaused() { --console_state().recording; }
    ~RecordingPaused() { ++console_state().recording; }
    RecordingPaused(const RecordingPaused&) = delete;
    RecordingPaused& operator=(const RecordingPaused&) = delete;
};
// Output goes to the base screen for the guard's life (the message and prompt lines belong to it
// even while windows are open); the window level in force comes back at its end.
struct OnBaseScreen {
    OnBaseScreen() : level(console_state().level) { console_state().level = 0; }
    ~OnBaseScreen() { console_state().level = level; }
    OnBaseScreen(const OnBaseScreen&) = delete;
    OnBaseScreen& operator=(const OnBaseScreen&) = delete;
    int level;
};
// A window's shadow cell at (row, col) relative to the window; nullptr when the window has no
// buffer or the position lies outside it.
Cell* shadow_cell(const ScreenWindow& window, int row, int col);
// True while output goes to the emulated PC screen: a PC method is configured and the console
// is ready.
bool pc_output();
// A text field of the terminal record: its bytes up to the first NUL, at most TR_FIELD_WIDTH.
std::string_view terminal_text(int offset);

// Resets the window stack (level 0 gets the base shadow) and the output buffer count; done when
// the terminal number is first computed.
void reset_console_windows();
// Chooses the output method from the terminal record's adapter byte and takes the attribute
// bytes; sets `console_ready`.
void configure_console();
// Closes every window and releases its buffer, clears `terminal known` and, with a display
// adapter configured, `console_ready`.
void shut_console();

void put_char(char c);
int16_t flush_console();
// Sends the terminal record's sequence at `offset` from (row, col) in the attributes `flags`, as
// it is: a control for the terminal, which the text of print_at never carries.
int16_t put_terminal_sequence(int row, int col, uint8_t flags, int offset);
int16_t read_key(int mode);  // < 0 peek, 0 wait without echo, > 0 wait with echo
int16_t read_command_key();
void push_back_keys(const uint8_t* bytes, int count);
// The sequences of one 25-byte key field of the terminal record: one or more, with a NUL after
// each while the field has room; the key's own sequences end at a NUL where a sequence would
// begin (so at two NULs in a row) or at the field's last byte. A field of one NUL-terminated text
// is one sequence. After the two NULs a cursor key's field may hold the sequences of its far
// form (`far_form`): Page Up and Page Down for up and down, Home and End for left and right.
std::vector<std::string_view> key_field_sequences(const uint8_t* field, bool far_form = false);
int16_t move_cursor(int row, int col);
void set_attributes(uint8_t flags);
void force_attributes(uint8_t flags);

int16_t print_at_args(int row, int col, uint8_t flags, const char* format, FmtArgs args);

template <class... A>
int16_t print_at(int row, int col, uint8_t flags, const char* format, const A&... args) {
    const std::array<FmtArg, sizeof...(A)> list{FmtArg(args)...};
    return print_at_args(row, col, flags, format, list);
}

// To the plain console stream: a line feed is preceded by a carriage return; flushed at the end.
int format_to_console_args(const char* format, FmtArgs args);

template <class... A>
int format_to_console(const char* format, const A&... args) {
    const std::array<FmtArg, sizeof...(A)> list{FmtArg(args)...};
    return format_to_console_args(format, list);
}

int16_t clear_line(int row);
const char* repeat_char(char c, int count);
int16_t open_window(int top, int left, int last_row, int last_col, uint8_t flags);
int16_t close_window();
int16_t redraw_area(int first_row, int first_col, int last_row, int last_col, uint8_t flags);
void clear_screen();

}  // namespace kv
