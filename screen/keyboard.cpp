// The keyboard: key reads with look-ahead and echo, and the translation of the terminal's key
// sequences into the system's key codes, with pushback of bytes that turned out not to be one.
#include <algorithm>
#include <cstring>

#include "frame/run_context.h"
#include "frame/startup.h"
#include "platform/os.h"
#include "platform/video.h"
#include "screen/console.h"

namespace kv {

namespace {

struct KeySequence {
    int offset;  // in the terminal record
    int16_t code;
};

// The order in which sequences are tried; the code comes from the position.
constexpr KeySequence KEY_TABLE[] = {
    {300, KEY_UP}, {325, KEY_DOWN}, {350, KEY_LEFT}, {375, KEY_RIGHT},
    {400, KEY_F1}, {425, KEY_F2},   {450, KEY_F3},   {475, KEY_F4},
    {500, KEY_F5}, {525, KEY_F6},   {550, KEY_F7},   {575, KEY_F8},
    {600, KEY_F9}, {650, KEY_BACKSPACE}, {625, KEY_DELETE}, {675, KEY_ESCAPE},
};

// How long a started sequence waits for its next byte.
constexpr int SEQUENCE_TIMEOUT_MS = 50;

// A console whose input has ended ends the process, so that nothing spins on it.
int16_t wait_for_byte() {
    for (;;) {
        const int byte = os().console_read(-1);
        if (byte >= 0) return static_cast<int16_t>(byte);
        if (byte == CONSOLE_EOF) terminate(0);
    }
}

int16_t peek_key(ConsoleState& s) {
    if (s.lookahead >= 0) return s.lookahead;
    if (!os().console_input_waiting()) return 0;
    s.lookahead = wait_for_byte();
    return s.lookahead;
}

void echo(int16_t key) {
    const char byte = static_cast<char>(key);
    if (pc_output()) {
        put_char(byte);
    } else {
        os().console_write(&byte, 1);
    }
}

// The next byte of a started sequence, or -1 when none came in time or the input ended.
int next_sequence_byte() {
    ConsoleState& s = console_state();
    if (s.lookahead >= 0) {
        const int key = s.lookahead;
        s.lookahead = -1;
        return key;
    }
    const int byte = os().console_read(SEQUENCE_TIMEOUT_MS);
    return byte >= 0 ? byte : -1;
}

// The first byte of a sequence is compared in its low 7 bits, so that 128 stands for the zero
// byte of a PC extended key; the others exactly.
bool sequence_begins_with(std::string_view sequence, const uint8_t* bytes, int count) {
    if (count > static_cast<int>(sequence.size())) return false;
    for (int i = 0; i < count; ++i) {
        const auto expected = static_cast<uint8_t>(sequence[i]);
        const bool same = i == 0 ? (expected & 0x7F) == (bytes[0] & 0x7F) : expected == bytes[i];
        if (!same) return false;
    }
    return true;
}

bool some_sequence_continues(const uint8_t* bytes, int count) {
    return std::any_of(std::begin(KEY_TABLE), std::end(KEY_TABLE), [&](const KeySequence& key) {
        return sequence_begins_with(terminal_text(key.offset), bytes, count);
    });
}

// The code of the sequence equal to the bytes, or 0.
int16_t whole_sequence_code(const uint8_t* bytes, int count) {
    for (const KeySequence& key : KEY_TABLE) {
        const std::string_view sequence = terminal_text(key.offset);
        if (static_cast<int>(sequence.size()) == count &&
            sequence_begins_with(sequence, bytes, count)) {
            return key.code;
        }
    }
    return 0;
}

// The sequence that a first byte starts, or nullptr.
const KeySequence* sequence_started_by(int16_t key) {
    const auto byte = static_cast<uint8_t>(key);
    for (const KeySequence& entry : KEY_TABLE) {
        const std::string_view sequence = terminal_text(entry.offset);
        if (!sequence.empty() && sequence_begins_with(sequence, &byte, 1)) return &entry;
    }
    return nullptr;
}

// Collects the bytes after a sequence's first one until they make a whole sequence, cannot
// become one, or no further byte comes in time. A byte that breaks the match but starts a
// sequence of its own ends the collection as the time-out does: it is held as the look-ahead key,
// so that keys typed ahead (an escape followed by a cursor key) are each translated.
int16_t collect_sequence(int16_t first) {
    uint8_t bytes[TR_FIELD_WIDTH + 1] = {static_cast<uint8_t>(first)};
    int count = 1;
    for (;;) {
        const int next = next_sequence_byte();
        if (next < 0) {
            if (const int16_t code = whole_sequence_code(bytes, count)) return code;
            break;
        }
        bytes[count++] = static_cast<uint8_t>(next);
        if (!some_sequence_continues(bytes, count)) {
            if (sequence_started_by(static_cast<int16_t>(next)) != nullptr) {
                console_state().lookahead = static_cast<int16_t>(next);
                if (const int16_t code = whole_sequence_code(bytes, --count)) return code;
            }
            break;
        }
        if (const int16_t code = whole_sequence_code(bytes, count)) return code;
        if (count == static_cast<int>(sizeof bytes)) break;
    }
    push_back_keys(bytes + 1, count - 1);
    return first;
}

}  // namespace

int16_t read_key(int mode) {
    if (!ctx.terminal_known) terminal_number();
    ConsoleState& s = console_state();
    if (pc_output()) bios_set_cursor(s.physical_row, s.physical_col);
    flush_console();
    if (mode < 0) return peek_key(s);
    int16_t key = s.lookahead;
    if (key >= 0) {
        s.lookahead = -1;
    } else {
        key = wait_for_byte();
    }
    if (mode > 0) echo(key);
    return key;
}

int16_t read_command_key() {
    ConsoleState& s = console_state();
    constexpr int capacity = sizeof s.pushback;
    if (s.pushback_next >= 0 && s.pushback_next < std::min(s.pushback_count, capacity)) {
        return s.pushback[s.pushback_next++];
    }
    const int16_t key = read_key(0);
    const KeySequence* started = sequence_started_by(key);
    if (started == nullptr) return key;
    if (terminal_text(started->offset).size() == 1) return started->code;
    return collect_sequence(key);
}

void push_back_keys(const uint8_t* bytes, int count) {
    ConsoleState& s = console_state();
    constexpr int capacity = sizeof s.pushback;
    const int next = std::clamp(s.pushback_next, 0, capacity);
    const int pending = std::clamp(s.pushback_count, next, capacity) - next;
    std::memmove(s.pushback, s.pushback + next, pending);
    const int taken = std::clamp(count, 0, capacity - pending);
    std::memcpy(s.pushback + pending, bytes, taken);
    s.pushback_next = 0;
    s.pushback_count = pending + taken;
}

}  // namespace kv
