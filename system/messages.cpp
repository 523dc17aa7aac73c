#include "system/messages.h"

#include <cstdint>
#include <cstring>

#include "base/file_header.h"
#include "base/format.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "base/upcalls.h"
#include "system/console.h"
#include "system/memory.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// Messages read once per process into the cache; only the first entry is set.
constexpr int32_t PRELOADED_MESSAGES[MESSAGE_CACHE_ENTRIES] = {62};

constexpr const char* UNKNOWN_MESSAGE_TEXT = "Please refer to manual for error description.";
constexpr int MESSAGE_LINE_ROW = 23;
// Beyond this record number the byte offset of a record no longer fits 32 bits.
constexpr uint32_t LAST_ADDRESSABLE_RECORD = INT32_MAX / MESSAGE_RECORD_SIZE;

using MessageRecord = uint8_t[MESSAGE_RECORD_SIZE];

// Opens UTMESSAG.DAT of the VFILES directory for reading; 0 or the status of the open.
int16_t open_message_file(int16_t* handle) {
    char path[DIR_PATH_BYTES];
    if (!build_path(path, env_dir("VFILES"), "UTMESSAG.DAT")) return RC_BAD_PATH;
    return svc_open(path, OPEN_SHARED, handle);
}

// A record's text line, which the file may leave unterminated.
struct LineText {
    char text[MESSAGE_LINE_BYTES + 1] = {};
    explicit LineText(const uint8_t* record) {
        std::memcpy(text, record + MSG_TEXT, MESSAGE_LINE_BYTES);
    }
};

// The type character as text: a record that was not read has type 0, which prints nothing.
struct TypeText {
    char text[2] = {};
    explicit TypeText(const uint8_t* record) { text[0] = static_cast<char>(record[MSG_TYPE]); }
};

int line_count(const uint8_t* record) {
    int count = static_cast<int8_t>(record[MSG_LINES]);
    return count < 1 ? 1 : count;
}

// Reads the next record of a continuation chain; false at the end of the chain or on a failure.
bool read_continuation(MessageRecord record, int16_t file) {
    uint32_t next = load_be32(record + MSG_NEXT);
    if (next == 0 || next > LAST_ADDRESSABLE_RECORD || file < 0) return false;
    return svc_read(record, static_cast<int32_t>(next), MESSAGE_RECORD_SIZE, file) == 0;
}

// Fills the window lines of a message: its text lines, the divider and the number line.
void fill_window_lines(char* lines, int count, int16_t place, int16_t number,
                       const uint8_t* first_record, int16_t file, const char* text) {
    MessageRecord record;
    std::memcpy(record, first_record, MESSAGE_RECORD_SIZE);
    int filled = 0;
    do {
        format_to_buffer(lines + filled * MESSAGE_LINE_BYTES, MESSAGE_LINE_BYTES,
                         LineText(record).text, text);
        ++filled;
    } while (filled < count && read_continuation(record, file));

    char scratch[MESSAGE_LINE_BYTES * 2];
    format_to_buffer(scratch, "%60r", static_cast<char>(ctx.terminal_record[TR_HORIZONTAL]));
    format_to_buffer(lines + count * MESSAGE_LINE_BYTES, MESSAGE_LINE_BYTES, "%-60.60s", scratch);
    format_to_buffer(scratch, "Message Number:%3d/%3d%s:   Program:%s%02d:    Version:%s:", place,
                     number, TypeText(first_record).text, ctx.app_code, ctx.program_number,
                     ctx.version);
    format_to_buffer(lines + (count + 1) * MESSAGE_LINE_BYTES, MESSAGE_LINE_BYTES, "%-60.60s",
                     scratch);
}

void discard_typed_keys() {
    while (read_key(-1) != 0) read_key(0);
}

// The window form; false when no buffer or no window could be had.
bool show_in_window(int16_t place, int16_t number, const uint8_t* record, int16_t file,
                    const char* text) {
    int count = line_count(record);
    auto size = static_cast<uint16_t>(count * MESSAGE_LINE_BYTES + 2 * MESSAGE_LINE_BYTES);
    auto lines = static_cast<char*>(mem_alloc(size));
    if (lines == nullptr) return false;
    std::memset(lines, 0, static_cast<size_t>((count + 1) * MESSAGE_LINE_BYTES));
    fill_window_lines(lines, count, place, number, record, file, text);

    put_char('\a');
    flush_console();
    discard_typed_keys();
    const bool shown = up_message_window(static_cast<int16_t>(count + 2), ATTR_ERROR, lines) == 0;
    mem_free(lines);
    return shown;
}

// A message that cannot be read from the file: its place and number with the standard text.
void show_unknown_message(int16_t place, int16_t number) {
    MessageRecord record = {};
    std::memcpy(record + MSG_TEXT, UNKNOWN_MESSAGE_TEXT, std::strlen(UNKNOWN_MESSAGE_TEXT));
    display_message(place, number, record, -1, "");
    up_wait_for_return();
}

const MessageCacheEntry* cached_message(int16_t number) {
    if (!ctx.message_cache_loaded) return nullptr;
    for (const MessageCacheEntry& entry : ctx.message_cache) {
        if (entry.number != 0 && entry.number == number) return &entry;
    }
    return nullptr;
}

}  // namespace

int16_t show_message(int16_t place, int16_t number, const char* text) {
    if (number == 0 || ctx.message_pending) return number;
    if (text == nullptr) text = "";
    MessageRecord record = {};

    if (const MessageCacheEntry* entry = cached_message(number)) {
        record[MSG_TYPE] = entry->record[MSG_TYPE];
        std::memcpy(record + MSG_TEXT, entry->record + MSG_TEXT, MESSAGE_LINE_BYTES);
        display_message(place, number, record, -1, text);
        if (record[MSG_TYPE] == 'F') terminate(0);
        return number;
    }

    int16_t file = -1;
    if (open_message_file(&file) != 0) {
        show_unknown_message(place, number);
        return number;
    }
    // The header is read directly: a failure here must not raise another message.
    uint8_t header_bytes[FILE_HEADER_BYTES];
    bool readable = svc_read(header_bytes, 0, FILE_HEADER_BYTES, file) == 0 && number >= 1 &&
                    number <= decode_file_header(header_bytes).highest_used &&
                    svc_read(record, number, MESSAGE_RECORD_SIZE, file) == 0;
    if (!readable) {
        svc_close(file);
        show_unknown_message(place, number);
        return number;
    }
    display_message(place, number, record, file, text);
    svc_close(file);
    if (record[MSG_TYPE] == 'F') terminate(0);
    return number;
}

void display_message(int16_t place, int16_t number, const uint8_t* record, int16_t file,
                     const char* text) {
    char line[160];
    format_to_buffer(line, "%s%02d:%5s:%d/%d%s-%-58.58s", ctx.app_code, ctx.program_number,
                     ctx.version, place, number, TypeText(record).text, LineText(record).text);

    if (!ctx.console_ready) {
        format_to_console("\n\a%s\nPress Press RTN To Continue:", line);
        read_key(0);
        ctx.message_pending = true;
        return;
    }
    bool windowed = record[MSG_DISPLAY] == 'W' || console_state().level > 0;
    if (!windowed || !show_in_window(place, number, record, file, text)) {
        const OnBaseScreen base;  // also when windows it could not join are open
        set_attributes(ATTR_ERROR);
        clear_line(MESSAGE_LINE_ROW);
        // Kept within the row: the last cell of the screen would scroll it.
        print_at(MESSAGE_LINE_ROW, 0, ATTR_ERROR, "\a%.79s", line);
    }
    ctx.message_pending = true;
}

void load_message_cache() {
    if (ctx.message_cache_loaded) return;
    int16_t file = -1;
    bool open = open_message_file(&file) == 0;
    for (int i = 0; i < MESSAGE_CACHE_ENTRIES; ++i) {
        MessageCacheEntry& entry = ctx.message_cache[i];
        int32_t number = PRELOADED_MESSAGES[i];
        bool read = open && number != 0 &&
                    svc_read(entry.record, number, MESSAGE_RECORD_SIZE, file) == 0;
        entry.number = read ? number : 0;
    }
    if (open) svc_close(file);
    ctx.message_cache_loaded = true;
}

}  // namespace kv
