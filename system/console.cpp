// Console state and character output: the output methods (terminal sequences, the two PC text
// memories, the video BIOS), cursor addressing, attributes and shadow recording.
#include "system/console.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "platform/os.h"
#include "platform/video.h"
#include "system/memory.h"
#include "system/process.h"

namespace kv {

namespace {

constexpr uint16_t FULL_SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLS * sizeof(Cell);
constexpr int LAST_ROW = SCREEN_ROWS - 1;
constexpr int LAST_COL = SCREEN_COLS - 1;
constexpr int ATTRIBUTE_FLAG_BITS = 6;
constexpr uint8_t ATTRIBUTE_FLAG_MASK = 0x3F;

int clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

void send_buffer() {
    ConsoleState& s = console_state();
    if (s.out_count > 0) {
        os().console_write(s.out, std::min(s.out_count, static_cast<int>(sizeof s.out)));
    }
    s.out_count = 0;
}

void put_text(std::string_view text) {
    for (const char c : text) put_char(c);
}

// --- the PC methods -----------------------------------------------------------------------

void pc_new_line(ConsoleState& s) {
    s.physical_col = 0;
    if (++s.physical_row > LAST_ROW) {
        bios_scroll_up(0, LAST_ROW, s.current_attribute);
        s.physical_row = LAST_ROW;
        bios_set_cursor(s.physical_row, 0);
    }
}

void pc_store(ConsoleState& s, uint8_t character) {
    if (s.method == OUTPUT_BIOS) {
        bios_set_cursor(s.physical_row, s.physical_col);
        bios_write_char(character, s.current_attribute);
        return;
    }
    const uint16_t segment = s.method == OUTPUT_MONO_MEMORY ? VIDEO_MONO_SEGMENT
                                                            : VIDEO_COLOUR_SEGMENT;
    video_store(segment, s.physical_row * SCREEN_COLS * 2 + s.physical_col * 2,
                static_cast<uint16_t>(s.current_attribute << 8 | character));
}

// Writing the last column moves the cursor to the next line at once, so that filling the last
// row scrolls the screen as a terminal with automatic margins would.
void pc_put(uint8_t character) {
    ConsoleState& s = console_state();
    switch (character) {
        case 7: bios_bell(); return;
        case 8: s.physical_col = static_cast<int16_t>(std::max(0, s.physical_col - 1)); return;
        case 10: pc_new_line(s); return;
        case 13: s.physical_col = 0; return;
        default: break;
    }
    if (character < 32) return;
    pc_store(s, character);
    if (++s.physical_col > LAST_COL) pc_new_line(s);
}

// --- shadow recording ---------------------------------------------------------------------

void give_full_screen_buffer(ScreenWindow& window, int level) {
    Cell* cells = base_shadow();
    if (level > 0) {
        cells = static_cast<Cell*>(mem_alloc(FULL_SCREEN_BYTES));
        if (cells == nullptr) out_of_memory(CONSOLE_MEMORY_PLACE, FULL_SCREEN_BYTES);
    }
    std::memset(cells, 0, FULL_SCREEN_BYTES);
    window.cells = cells;
    window.size = FULL_SCREEN_BYTES;
    window.last_row = LAST_ROW;
    window.last_col = LAST_COL;
}

void shadow_new_line(ScreenWindow& w) {
    w.col = 0;
    if (w.row < w.last_row) ++w.row;
}

void record(uint8_t character) {
    ConsoleState& s = console_state();
    ScreenWindow& w = current_window();
    if (w.size == 0) give_full_screen_buffer(w, s.level);
    switch (character) {
        case 8: w.col = static_cast<int16_t>(std::max(0, w.col - 1)); return;
        case 10: shadow_new_line(w); return;
        case 13: w.col = 0; return;
        default: break;
    }
    if (character < 32) return;
    if (w.col > w.last_col) shadow_new_line(w);
    if (Cell* cell = shadow_cell(w, w.row, w.col)) {
        *cell = static_cast<Cell>(s.flags << 8 | character);
    }
    ++w.col;
}

// --- cursor and attribute sequences -------------------------------------------------------

void put_coordinate(int value, uint8_t form) {
    if (form == 1) {
        put_char(static_cast<char>(value));
        return;
    }
    std::string digits = std::to_string(value);
    const size_t width = form == 2 ? 2 : 3;
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    put_text(digits);
}

void send_cursor_sequence(int row, int col) {
    const uint8_t* record = ctx.terminal_record;
    const int row_value = row + record[TR_ROW_BIAS];
    const int col_value = col + record[TR_COL_BIAS];
    const bool row_first = record[TR_ROW_FIRST] == 'Y';
    const uint8_t form = record[TR_COORD_FORM];
    put_text(terminal_text(TR_CURSOR_PREFIX));
    put_coordinate(row_first ? row_value : col_value, form);
    put_text(terminal_text(TR_CURSOR_SEPARATOR));
    put_coordinate(row_first ? col_value : row_value, form);
    put_text(terminal_text(TR_CURSOR_SUFFIX));
}

std::string_view attribute_entry(int index) {
    return terminal_text(TR_ATTRIBUTES + index * TR_FIELD_WIDTH);
}

// Index into the attribute bytes: the highest set flag bit, or the normal entry.
int attribute_index(uint8_t flags) {
    for (int bit = ATTRIBUTE_FLAG_BITS - 1; bit >= 0; --bit) {
        if (flags & 1 << bit) return bit + 1;
    }
    return 0;
}

// The text arguments of console output as they may be shown. They come from files and from what
// users typed, so a control byte in them (an escape sequence in a customer's name) becomes a
// blank instead of reaching the terminal. A bell and a line feed, which start no sequence, stay:
// the programs' own messages carry them. The format's own controls are the program's and stay.
class ShownArguments {
public:
    explicit ShownArguments(FmtArgs args) : args_(args.begin(), args.end()) {
        texts_.reserve(args_.size());  // no reallocation moves a text an argument points at
        for (FmtArg& arg : args_) {
            if (arg.kind != FmtArg::Kind::text || arg.s == nullptr) continue;
            std::string& text = texts_.emplace_back(
                arg.s, strnlen(arg.s, static_cast<size_t>(FORMAT_TEXT_CAP)));
            for (char& c : text)
                if ((static_cast<uint8_t>(c) < 32 && c != '\a' && c != '\n') || c == 127)
                    c = ' ';
            arg.s = text.c_str();
        }
    }
    FmtArgs args() const { return args_; }

private:
    std::vector<FmtArg> args_;
    std::vector<std::string> texts_;
};

void sink_to_console(void*, char c) { put_char(c); }

// The plain console stream: a line feed returns the carriage too, so one that does not follow
// a carriage return gets one before it.
void sink_to_stream(void* context, char c) {
    char& previous = *static_cast<char*>(context);
    if (c == '\n' && previous != '\r') put_char('\r');
    put_char(c);
    previous = c;
}

}  // namespace

// --- state ------------------------------------------------------------------------------------

ConsoleState& console_state() {
    static ConsoleState state;
    return state;
}

Cell* base_shadow() {
    static Cell cells[SCREEN_ROWS * SCREEN_COLS];
    return cells;
}

ScreenWindow full_screen_window() {
    ScreenWindow window;
    window.last_row = LAST_ROW;
    window.last_col = LAST_COL;
    window.size = FULL_SCREEN_BYTES;
    window.cells = base_shadow();
    return window;
}

ScreenWindow& current_window() {
    ConsoleState& s = console_state();
    return s.windows[clamp(s.level, 0, WINDOW_LEVELS - 1)];
}

Cell* shadow_cell(const ScreenWindow& window, int row, int col) {
    if (window.cells == nullptr || row < 0 || col < 0 || row > window.last_row ||
        col > window.last_col) {
        return nullptr;
    }
    const int index = row * (window.last_col + 1) + col;
    if ((index + 1) * static_cast<int>(sizeof(Cell)) > window.size) return nullptr;
    return &window.cells[index];
}

bool pc_output() { return ctx.console_ready && console_state().method != OUTPUT_SEQUENCES; }

std::string_view terminal_text(int offset) {
    if (offset < 0 || offset + TR_FIELD_WIDTH > TERMINAL_RECORD_SIZE) return {};
    const char* text = reinterpret_cast<const char*>(&ctx.terminal_record[offset]);
    return {text, strnlen(text, TR_FIELD_WIDTH)};
}

void reset_console_windows() {
    ConsoleState& s = console_state();
    s.windows = {};
    s.windows[0] = full_screen_window();
    s.level = 0;
    s.out_count = 0;
}

namespace {

// A text memory responds when a changed character at its first cell reads back as written.
bool text_memory_responds(uint16_t segment) {
    const uint16_t saved = video_load(segment, 0);
    const uint16_t probe = static_cast<uint16_t>(saved ^ 0x00FF);
    video_store(segment, 0, probe);
    const bool responds = video_load(segment, 0) == probe;
    video_store(segment, 0, saved);
    return responds;
}

uint8_t choose_method(uint8_t wanted) {
    if (wanted == OUTPUT_SEQUENCES) return OUTPUT_SEQUENCES;
    if (wanted != OUTPUT_MONO_MEMORY && wanted != OUTPUT_COLOUR_MEMORY) return OUTPUT_BIOS;
    const bool mono_first = wanted == OUTPUT_MONO_MEMORY;
    const uint16_t first = mono_first ? VIDEO_MONO_SEGMENT : VIDEO_COLOUR_SEGMENT;
    const uint16_t second = mono_first ? VIDEO_COLOUR_SEGMENT : VIDEO_MONO_SEGMENT;
    if (text_memory_responds(first)) return mono_first ? OUTPUT_MONO_MEMORY : OUTPUT_COLOUR_MEMORY;
    if (text_memory_responds(second)) return mono_first ? OUTPUT_COLOUR_MEMORY : OUTPUT_MONO_MEMORY;
    return OUTPUT_BIOS;
}

}  // namespace

void configure_console() {
    ConsoleState& s = console_state();
    s.method = choose_method(ctx.terminal_record[TR_ADAPTER]);
    ctx.terminal_record[TR_ADAPTER] = s.method;
    for (size_t i = 0; i < s.attribute_bytes.size(); ++i) {
        s.attribute_bytes[i] = ctx.terminal_record[TR_ATTRIBUTES + i * TR_FIELD_WIDTH];
    }
    s.physical_row = 0;
    s.physical_col = 0;
    s.current_attribute = s.attribute_bytes[0];
    if (s.method != OUTPUT_SEQUENCES) video_invalidate();  // the terminal's contents are unknown
    ctx.console_ready = true;
}

// The window buffers are dropped rather than freed: the arena is emptied when the program ends,
// and freeing here could re-enter the process end when the arena is what failed.
void shut_console() {
    ConsoleState& s = console_state();
    for (int level = 1; level < WINDOW_LEVELS; ++level) s.windows[level] = {};
    s.level = 0;
    ctx.terminal_known = false;
    if (s.method != OUTPUT_SEQUENCES) ctx.console_ready = false;
}

// --- output -----------------------------------------------------------------------------------

void put_char(char c) {
    if (!ctx.terminal_known) terminal_number();
    ConsoleState& s = console_state();
    if (s.out_count >= static_cast<int>(sizeof s.out)) send_buffer();
    const auto character = static_cast<uint8_t>(c);
    if (pc_output()) {
        pc_put(character);
    } else {
        s.out[s.out_count++] = c;
        // Plain output bypasses the emulated screen, so its picture of the terminal is stale.
        if (s.method != OUTPUT_SEQUENCES) video_invalidate();
    }
    if (s.recording > 0) record(character);
}

int16_t flush_console() {
    send_buffer();
    if (pc_output()) video_flush();
    return 0;
}

int16_t move_cursor(int row, int col) {
    ConsoleState& s = console_state();
    ScreenWindow& w = current_window();
    const int max_row = s.level > 0 ? w.last_row : LAST_ROW;
    const int max_col = s.level > 0 ? w.last_col : LAST_COL;
    w.row = static_cast<int16_t>(clamp(row, 0, std::max(0, max_row)));
    w.col = static_cast<int16_t>(clamp(col, 0, std::max(0, max_col)));
    const int screen_row = clamp(w.top + w.row, 0, LAST_ROW);
    const int screen_col = clamp(w.left + w.col, 0, LAST_COL);
    RecordingPaused paused;
    if (pc_output()) {
        s.physical_row = static_cast<int16_t>(screen_row);
        s.physical_col = static_cast<int16_t>(screen_col);
        bios_set_cursor(screen_row, screen_col);
    } else {
        send_cursor_sequence(screen_row, screen_col);
    }
    return 0;
}

void set_attributes(uint8_t flags) {
    if ((flags & ATTRIBUTE_FLAG_MASK) != console_state().flags) force_attributes(flags);
}

// With a PC method configured the attribute entries hold attribute bytes, not sequences, so
// nothing is sent for them even while the console is not ready.
void force_attributes(uint8_t flags) {
    ConsoleState& s = console_state();
    s.flags = flags & ATTRIBUTE_FLAG_MASK;
    if (s.method != OUTPUT_SEQUENCES) {
        s.current_attribute = s.attribute_bytes[attribute_index(s.flags)];
        return;
    }
    RecordingPaused paused;
    put_text(attribute_entry(s.flags & 1 ? 1 : 0));
    for (int bit = 1; bit < ATTRIBUTE_FLAG_BITS; ++bit) {
        if (s.flags & 1 << bit) put_text(attribute_entry(bit + 1));
    }
    flush_console();
}

int16_t print_at_args(int row, int col, uint8_t flags, const char* format, FmtArgs args) {
    move_cursor(row, col);
    set_attributes(flags);
    format_text(sink_to_console, nullptr, format, ShownArguments(args).args());
    flush_console();
    return 0;
}

int16_t put_terminal_sequence(int row, int col, uint8_t flags, int offset) {
    move_cursor(row, col);
    set_attributes(flags);
    put_text(terminal_text(offset));
    return flush_console();
}

int format_to_console_args(const char* format, FmtArgs args) {
    char previous = '\0';
    format_text(sink_to_stream, &previous, format, ShownArguments(args).args());
    flush_console();
    return 0;
}

// Row 23 of the base screen is cleared short of its last cell, so that a terminal never scrolls.
int16_t clear_line(int row) {
    const int count = console_state().level > 0 ? current_window().last_col
                      : row == LAST_ROW         ? SCREEN_COLS - 1
                                                : SCREEN_COLS;
    print_at(row, 0, ATTR_NORMAL, "%*r", count, ' ');
    return static_cast<int16_t>(row);
}

const char* repeat_char(char c, int count) {
    static char area[WORK_TEXT_SIZE];
    const int n = clamp(count, 0, WORK_TEXT_SIZE - 1);
    std::memset(area, c, n);
    area[n] = '\0';
    return area;
}

}  // namespace kv
