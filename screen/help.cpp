#include "screen/help.h"

#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/os.h"
#include "records/record_file.h"
#include "screen/message_window.h"
#include "system/console.h"
#include "system/memory.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {

namespace {

// Help text record (70 bytes): the 7-byte key (program, section, letter, 0, number, line number),
// the text's line count in its first line, then 60 characters of text.
constexpr int HELP_RECORD_BYTES = 70;
constexpr int HELP_KEY_BYTES = 7;
constexpr int HELP_LINE_COUNT = 7;
constexpr int HELP_TEXT = 8;
constexpr int HELP_TEXT_BYTES = 60;
constexpr int16_t PLACE_HELP = 149;
constexpr size_t FILE_NAME_BYTES = 16;

// Every window level is in use: the help leaves the open windows alone and says so.
int16_t no_window_left() { return show_message(PLACE_HELP, MSG_NO_WINDOW, ""); }

// Help-authoring mode: the key itself in a window, until escape.
int16_t show_help_key(uint8_t program, uint8_t section, char letter, uint16_t number) {
    if (open_window(8, 10, 7, 60, ATTR_WINDOW) != 0) return no_window_left();
    print_at(1, 1, ATTR_WINDOW, "Help for application:%s:", ctx.app_code);
    print_at(2, 1, ATTR_WINDOW, "         Program:%d:", program);
    print_at(3, 1, ATTR_WINDOW, "         Section:%d:", section);
    print_at(4, 1, ATTR_WINDOW, "   Data or Value:%c:", letter);
    print_at(5, 1, ATTR_WINDOW, "     Data Number:%d:", number);
    print_at(6, 1, ATTR_WINDOW, "<ESC>=Quit");
    move_cursor(6, 59);
    while (read_command_key() != KEY_ESCAPE) {
    }
    close_window();
    return 0;
}

// The standard keys of the shared dialogs live in the system-wide file.
bool is_system_key(uint8_t program, uint8_t section, char letter, uint16_t number) {
    return program == 0 && section == 0 && letter != 'O' && number == 0;
}

void text_line(char* line, const uint8_t* record) {
    char text[HELP_TEXT_BYTES + 1] = {};
    std::memcpy(text, record + HELP_TEXT, HELP_TEXT_BYTES);
    format_to_buffer(line, MESSAGE_LINE_BYTES, "%-60.60s", text);
}

// Reads the text found at `record_number` (already in `record`) into lines and shows them.
int16_t show_text(int32_t record_number, uint8_t* record, int16_t file, const char* file_name,
                  bool standard_keys) {
    int count = record[HELP_LINE_COUNT] == 0 ? 1 : record[HELP_LINE_COUNT];
    auto lines = static_cast<char*>(mem_alloc(static_cast<uint16_t>(count * MESSAGE_LINE_BYTES)));
    if (lines == nullptr) return show_message(PLACE_HELP, RC_OUT_OF_MEMORY, file_name);

    text_line(lines, record);
    // A damaged line count must not run into the next text: each further line carries the key.
    uint8_t key[HELP_KEY_BYTES - 1];
    std::memcpy(key, record, sizeof key);
    int read = 1;
    while (read < count &&
           svc_read(record, record_number + read, HELP_RECORD_BYTES, file) == 0 &&
           std::memcmp(record, key, sizeof key) == 0 && record[HELP_KEY_BYTES - 1] == read + 1) {
        text_line(lines + read * MESSAGE_LINE_BYTES, record);
        ++read;
    }
    const int16_t shown =
        message_window(static_cast<int16_t>(standard_keys ? -read : read), ATTR_WINDOW, lines);
    mem_free(lines);
    return shown == 0 ? 0 : no_window_left();
}

}  // namespace

int16_t show_help(uint8_t program, uint8_t section, char letter, uint16_t number) {
    if (os().get_env("VHELP") != nullptr) return show_help_key(program, section, letter, number);

    char file_name[FILE_NAME_BYTES];
    if (is_system_key(program, section, letter, number)) {
        format_to_buffer(file_name, "UTILHELP.DAT");
    } else {
        format_to_buffer(file_name, "%sHELP.DAT", ctx.app_code);
    }
    char path[DIR_PATH_BYTES];
    int16_t file = -1;
    int16_t status = RC_BAD_PATH;
    if (build_path(path, env_dir("VFILES"), file_name)) status = svc_open(path, OPEN_SHARED, &file);
    if (status != 0) return show_message(PLACE_HELP, status, file_name);

    FileHeader header;
    status = read_file_header(&header, file);
    if (status == 0) {
        const uint8_t key[HELP_KEY_BYTES] = {program, section, static_cast<uint8_t>(letter), 0,
                                             static_cast<uint8_t>(number >> 8),
                                             static_cast<uint8_t>(number), 1};
        uint8_t record[HELP_RECORD_BYTES];
        // No not-found message: a missing text simply shows nothing.
        int32_t found = search_sorted(1, header.highest_used, key, HELP_KEY_BYTES, record,
                                      HELP_RECORD_BYTES, 0, file, PLACE_HELP, 0);
        if (found > 0) {
            status = show_text(found, record, file, file_name,
                               program == 0 && section == 0 && letter == 'X' && number == 0);
        } else {
            status = found == 0 ? -1 : static_cast<int16_t>(-found);
        }
    }
    svc_close(file);
    return status;
}

}  // namespace kv
