// Choosing a report format: the titles of the running program's formats listed page by page in
// the list group, and the number asked for in the entry group.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "records/record_file.h"
#include "records/work_files.h"
#include "reports/report_format.h"
#include "screen/field_display.h"
#include "screen/form_entry.h"
#include "screen/screen_format.h"
#include "system/messages.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr int TITLE_KEY_BYTES = 3;  // program, format, section 0
constexpr int HEADER_TITLE = 15;
// Format numbers go into a single byte of the search key and of the selected format, so 255 is the
// highest that fits.
constexpr int LAST_FORMAT = 255;
constexpr uint16_t NUMBER_VARIABLE = 1;
constexpr uint16_t TITLE_VARIABLE = 2;
constexpr uint16_t TYPED_NUMBER_VARIABLE = 1;

// The range of format numbers listed so far in this dialogue.
int listed_lowest = 1;
// Highest below lowest is an empty range: until a title has been listed, every typed number is
// refused. Both bounds outlive a call, so a dialogue resumed without relisting still accepts what
// was listed before.
int listed_highest = 0;

// Buffers bound to the list and entry groups: room for any field width a screen format gives.
alignas(8) char listed_number[WORK_TEXT_SIZE];
char listed_title[WORK_TEXT_SIZE];
char entry_text[WORK_TEXT_SIZE];

// Resetting the handle to -1 matters as much as the close: format_title reads through any handle
// that is not negative.
void close_format_file() {
    int16_t& handle = report_control().format_handle;
    if (handle >= 0) svc_close(handle);
    handle = -1;
}

// The walk can meet records of other kinds, so the kind is tested again on each one. The result is
// null when the group has no field bound to that variable.
const uint8_t* group_variable_field(int group, uint16_t variable) {
    for (uint8_t* record = find_form_record(group, FORM_FIELD); record != nullptr;
         record = next_group_record(record)) {
        if (record[FORM_KIND] == FORM_FIELD && record[FIELD_SOURCE] == 'V' &&
            load_be16(record + FIELD_NUMBER) == variable) {
            return record;
        }
    }
    return nullptr;
}

// The format number in the form the list's number field reads its buffer in.
void set_listed_number(int number) {
    char text[8];
    format_to_buffer(text, "%d", number);
    // Clearing the whole buffer ends the text form with a zero byte and leaves no digit of a
    // longer number shown before, as when 12 is followed by 1.
    std::memset(listed_number, 0, sizeof listed_number);
    const uint8_t* field = group_variable_field(FORMAT_LIST_GROUP, NUMBER_VARIABLE);
    const char type = field != nullptr ? static_cast<char>(field[FIELD_TYPE]) : 'I';
    if (type == 'T') {
        std::memcpy(listed_number, text, std::strlen(text));
    } else if (type == 'Y') {
        // One byte is enough here because listed numbers stop at 255.
        listed_number[0] = static_cast<char>(number);
    } else {
        parse_number(text, listed_number, type);
    }
}

// The typed text asks for the next page of titles: "R" alone, blanks aside.
bool asks_next_page(const char* text) {
    // A second character other than a blank rules the text out: " r " asks for the next page,
    // while "RR", "R1" and a blank entry do not.
    char letter = '\0';
    for (; *text != '\0'; ++text) {
        if (*text == ' ') continue;
        if (letter != '\0') return false;
        letter = *text;
    }
    return letter == 'R' || letter == 'r';
}

// Reads the title of format `format` from an open format file: 0, 55 or the read's status.
int16_t read_title(int16_t handle, int format, char (&title)[REPORT_TITLE_BYTES]) {
    FileHeader header;
    const int16_t status = read_file_header(&header, handle);
    if (status != 0) return status;
    const uint8_t key[TITLE_KEY_BYTES] = {ctx.program_number, static_cast<uint8_t>(format), 0};
    uint8_t record[REPORT_RECORD_BYTES];
    const int32_t found = search_first(1, header.highest_used, key, TITLE_KEY_BYTES, record,
                                       REPORT_RECORD_BYTES, 0, handle, PLACE_FORMAT_TITLE, 0);
    // The search answers with a negated status on failure and with 0 when no record has the key.
    if (found < 0) return static_cast<int16_t>(-found);
    if (found == 0) return MSG_NO_FORMAT;
    const auto* stored = reinterpret_cast<const char*>(record + HEADER_TITLE);
    // The stored title may fill its space without a closing zero byte, so the length is bounded
    // and the terminator is added here.
    const size_t length = strnlen(stored, REPORT_TITLE_BYTES - 1);
    std::memcpy(title, stored, length);
    title[length] = '\0';
    return 0;
}

}  // namespace

// Keeps the format file open for the whole dialogue, so that each title listed is read through the
// same handle; both ways out close it. A position of -1 lists the first page before asking, any
// other value keeps the list as it stands. Backing out leaves the selected format at 0.
int16_t select_report_format(int16_t* position) {
    ReportControl& control = report_control();
    PrintSettings& settings = print_settings();
    char name[REPORT_FILE_NAME_BYTES];
    // With the handle at -1, format_title tries to open the file itself and shows the message if
    // that fails.
    if (open_format_file(ctx.app_code, ctx.company_code, &control.format_handle, name) != 0)
        control.format_handle = -1;
    if (*position == -1) list_report_formats(position);

    settings.selected_format = 0;
    while (settings.selected_format == 0) {
        format_to_buffer(entry_text, "%d", listed_lowest);
        bind_variable(VARIABLE_SCREEN, FORMAT_ENTRY_GROUP, TYPED_NUMBER_VARIABLE, entry_text);
        show_group(FORMAT_ENTRY_GROUP, 0);
        int16_t resume = FORM_START;
        if (enter_form(FORMAT_ENTRY_GROUP, 0, &resume) == RC_BACKED_OUT) {
            close_format_file();
            return RC_BACKED_OUT;
        }
        if (asks_next_page(entry_text)) {
            list_report_formats(position);
            continue;
        }
        // Text without leading digits gives 0, which is below the lowest number and so refused.
        // The range covers all pages listed so far: after 1 to 10 and then 11 to 12, a typed 3 is
        // still accepted.
        const long chosen = std::strtol(entry_text, nullptr, 10);
        if (chosen < listed_lowest || chosen > listed_highest) {
            show_message(PLACE_FORMAT_CHOICE, MSG_INVALID_ENTRY, "");
            continue;
        }
        settings.selected_format = static_cast<uint8_t>(chosen);
    }
    close_format_file();
    return 0;
}

// Shows one page of consecutive numbers, starting after the position, which is left at the last
// number shown. With ten lines and twelve titles, the first call stops at 10; the second shows 11
// and 12, fails on 13 and sets the position to 0, so the next call begins again at 1.
int16_t list_report_formats(int16_t* position) {
    int16_t lines = 0;
    list_capacity(FORMAT_LIST_GROUP, &lines);
    if (*position == -1) {
        listed_lowest = 1;
        listed_highest = 0;
        *position = 0;
    } else {
        // A group without repeats still shows one line.
        for (int i = 1; i <= std::max<int>(lines, 1); ++i) blank_group(FORMAT_LIST_GROUP, i);
    }
    ++*position;
    bind_variable(VARIABLE_SCREEN, FORMAT_LIST_GROUP, NUMBER_VARIABLE, listed_number);
    bind_variable(VARIABLE_SCREEN, FORMAT_LIST_GROUP, TITLE_VARIABLE, listed_title);
    for (int shown = 0;;) {
        char title[REPORT_TITLE_BYTES] = {};
        // Any failure ends the list, so a gap in the numbers hides the formats after it.
        if (format_title(ctx.app_code, ctx.company_code, *position, title) != 0) {
            *position = 0;
            return 0;
        }
        std::memset(listed_title, 0, sizeof listed_title);
        std::memcpy(listed_title, title, sizeof title);
        set_listed_number(*position);
        show_group(FORMAT_LIST_GROUP, ++shown);
        listed_lowest = std::min(listed_lowest, int{*position});
        listed_highest = std::max(listed_highest, int{*position});
        // Tested after showing, so a group with a capacity of 0 still gets one title.
        if (shown >= lines) return 0;
        ++*position;
    }
}

int16_t format_title(const char* app, const char* company, int format,
                     char (&title)[REPORT_TITLE_BYTES]) {
    title[0] = '\0';
    if (format < 1 || format > LAST_FORMAT) return MSG_NO_FORMAT;
    // A handle opened by the dialogue is borrowed and left open; one opened here is closed again
    // before returning.
    const int16_t open_handle = report_control().format_handle;
    if (open_handle >= 0) return read_title(open_handle, format, title);
    int16_t handle = -1;
    char name[REPORT_FILE_NAME_BYTES];
    const int16_t status = open_format_file(app, company, &handle, name);
    if (status != 0) return show_message(PLACE_FORMAT_TITLE, status, name);
    const int16_t result = read_title(handle, format, title);
    svc_close(handle);
    return result;
}

// Only the first field of the group is examined. The count stays 0 when that field does not repeat
// or has no repeat record at its row and column.
int16_t list_capacity(int group, int16_t* count) {
    *count = 0;
    const uint8_t* first = find_form_record(group, FORM_FIELD);
    if (first == nullptr) return show_message(PLACE_LIST_CAPACITY, MSG_NO_GROUP_FIELD, "");
    if (load_be32(first + FIELD_REPEATS) == 0) return 0;
    const uint8_t* repeats =
        find_group_record_at(group, FORM_REPEAT, first[FORM_ROW], first[FORM_COL]);
    // The record counts the repeats beyond the first line, so 9 pairs make 10 lines.
    if (repeats != nullptr) *count = static_cast<int16_t>(repeats[REPEAT_PAIRS] + 1);
    return 0;
}

}  // namespace kv
