// The keyboard: key reads with look-ahead and echo, and the translation of the terminal's key
// sequences into the system's key codes, with pushback of bytes that turned out not to be one.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/run_context.h"
#include "platform/os.h"
#include "platform/video.h"
#include "system/console.h"
#include "system/process.h"

namespace kv {

namespace {

struct KeyField {
    int offset;  // in the terminal record
    int16_t code;
    bool far_form = false;  // the sequences after the key's own ones in its field
};

// The order in which the keys' sequences are tried; the code comes from the position. The far
// forms of the cursor keys come last, so that a sequence a profile gives both ways is the key's.
constexpr KeyField KEY_TABLE[] = {
    {300, KEY_UP}, {325, KEY_DOWN}, {350, KEY_LEFT}, {375, KEY_RIGHT},
    {400, KEY_F1}, {425, KEY_F2},   {450, KEY_F3},   {475, KEY_F4},
    {500, KEY_F5}, {525, KEY_F6},   {550, KEY_F7},   {575, KEY_F8},
    {600, KEY_F9}, {650, KEY_BACKSPACE}, {625, KEY_DELETE}, {675, KEY_ESCAPE},
    {300, KEY_PAGE_UP, true}, {325, KEY_PAGE_DOWN, true},
    {350, KEY_HOME, true},    {375, KEY_END, true},
};

// How long a started sequence waits for its next byte.
constexpr int SEQUENCE_TIMEOUT_MS = 50;

// Calls visit(sequence, code) for every key sequence of the terminal record, in table order and
// within a key in the order of its field, until visit returns true.
template <class Visit>
void visit_key_sequences(Visit visit) {
    for (const KeyField& key : KEY_TABLE) {
        for (std::string_view sequence :
             key_field_sequences(&ctx.terminal_record[key.offset], key.far_form)) {
            if (visit(sequence, key.code)) return;
        }
    }
}

}  // namespace

std::vector<std::string_view> key_field_sequences(const uint8_t* field_bytes, bool far_form) {
    const std::string_view field(reinterpret_cast<const char*>(field_bytes), TR_FIELD_WIDTH);
    std::vector<std::string_view> sequences;
    size_t at = 0;
    const auto take_group = [&] {
        while (at < field.size() && field[at] != '\0') {
            const size_t end = std::min(field.find('\0', at), field.size());
            sequences.push_back(field.substr(at, end - at));
            at = end + 1;
        }
    };
    take_group();
    if (!far_form) return sequences;
    sequences.clear();
    ++at;
    take_group();
    return sequences;
}

namespace {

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

// What collected bytes are to the key sequences.
struct Match {
    int16_t whole = 0;    // the code of the first sequence equal to them, or 0
    bool longer = false;  // a longer sequence begins with them
};

Match match_of(const uint8_t* bytes, int count) {
    Match match;
    visit_key_sequences([&](std::string_view sequence, int16_t code) {
        if (!sequence_begins_with(sequence, bytes, count)) return false;
        if (static_cast<int>(sequence.size()) > count) {
            match.longer = true;
        } else if (match.whole == 0) {
            match.whole = code;
        }
        return match.longer && match.whole != 0;
    });
    return match;
}

bool starts_a_sequence(int byte) {
    const auto first = static_cast<uint8_t>(byte);
    const Match match = match_of(&first, 1);
    return match.whole != 0 || match.longer;
}

constexpr uint8_t ESC = 0x1B;

bool has_key_sequences() {
    bool found = false;
    visit_key_sequences([&](std::string_view, int16_t) { return found = true; });
    return found;
}
// Room for the longest escape sequence a terminal sends unasked (a mouse report), and more than
// any key field holds.
constexpr int ESCAPE_BYTES_MAX = 32;
// What collect_sequence gives for bytes it dropped: no key.
constexpr int16_t KEY_DROPPED = INT16_MIN;

bool append_sequence_byte(uint8_t* bytes, int& count) {
    if (count == ESCAPE_BYTES_MAX) return false;
    const int next = next_sequence_byte();
    if (next < 0) return false;
    bytes[count++] = static_cast<uint8_t>(next);
    return true;
}

// A terminal's escape sequence that no key sequence of the profile is (ESC "[" up to a final
// byte 0x40..0x7E, or ESC "O" and one byte, as the keys the profile does not name send) is read
// to its end and dropped with a bell, so that none of its bytes becomes text. A control byte
// (another ESC, a Return) ends it early and is the next key. False, with every byte kept, when
// the bytes begin no such sequence.
bool drop_unknown_escape(uint8_t* bytes, int& count) {
    if (count < 2 && !append_sequence_byte(bytes, count)) return false;
    if (bytes[1] != '[' && bytes[1] != 'O') return false;
    int end = 2;
    for (;; ++end) {
        if (end == count && !append_sequence_byte(bytes, count)) break;  // cut short: drop it
        if (bytes[end] < 0x20 || bytes[end] > 0x7E) {
            // Not part of it: the key that follows, translated like any other.
            console_state().lookahead = bytes[end];
            count = end;
            break;
        }
        if (bytes[1] == 'O' || bytes[end] >= 0x40) {
            ++end;
            break;
        }
    }
    put_char('\a');
    flush_console();
    return true;
}

// Collects the bytes after a sequence's first one while a longer sequence can still follow, so
// that of two sequences where one begins the other the longer is found. Collection ends when
// the bytes can continue no sequence, or when no further byte comes in time; then bytes equal
// to a whole sequence give its code, and otherwise the first byte comes now and the others are
// pushed back. A byte that breaks the match but starts a sequence of its own ends the
// collection as the time-out does: it is held as the look-ahead key, so that keys typed ahead
// (an escape followed by a cursor key) are each translated.
int16_t collect_sequence(int16_t first) {
    // Bytes are added only while a longer sequence begins with them, and no sequence is longer
    // than its field.
    uint8_t bytes[ESCAPE_BYTES_MAX] = {static_cast<uint8_t>(first)};
    int count = 1;
    Match match = match_of(bytes, count);
    while (match.longer) {
        const int next = next_sequence_byte();
        if (next < 0) break;
        bytes[count++] = static_cast<uint8_t>(next);
        match = match_of(bytes, count);
        if (match.whole == 0 && !match.longer && starts_a_sequence(next)) {
            console_state().lookahead = static_cast<int16_t>(next);
            match = match_of(bytes, --count);
            break;
        }
    }
    if (match.whole != 0) return match.whole;
    if (first == ESC && drop_unknown_escape(bytes, count)) return KEY_DROPPED;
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

namespace {

int16_t translate_next_key() {
    ConsoleState& s = console_state();
    constexpr int capacity = sizeof s.pushback;
    if (s.pushback_next >= 0 && s.pushback_next < std::min(s.pushback_count, capacity)) {
        return s.pushback[s.pushback_next++];
    }
    const int16_t key = read_key(0);
    // The first sequence that the byte begins decides: one of a single byte gives its code.
    const auto first = static_cast<uint8_t>(key);
    size_t length = 0;
    int16_t code = 0;
    visit_key_sequences([&](std::string_view sequence, int16_t sequence_code) {
        if (!sequence_begins_with(sequence, &first, 1)) return false;
        length = sequence.size();
        code = sequence_code;
        return true;
    });
    if (length == 1) return code;
    if (length == 0 && (key != ESC || !has_key_sequences())) return key;
    return collect_sequence(key);
}

}  // namespace

int16_t read_command_key() {
    for (;;) {
        const int16_t key = translate_next_key();
        if (key != KEY_DROPPED) return key;
    }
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
