/*
 * Remembers which company each terminal uses in each application, and reads the companies'
 * descriptor files. The shared application table has a file header and then one record per
 * application, with a company position for each terminal; lookups and updates scan it from record
 * 1 to the header's highest used record. Once the table is open, their failures go through one
 * routine that reports the error and closes the handle. Loading a descriptor and checking an
 * authorization code use separate records of the company's own file and do not touch the table.
 */
#include "frame/company_files.h"

#include <cstring>

#include "base/format.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "base/text.h"
#include "frame/chaining.h"
#include "records/record_file.h"
#include "screen/field_entry.h"
#include "screen/help.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"

namespace kv {
namespace {

constexpr int16_t PLACE_FIND_COMPANY = 91;
constexpr int16_t PLACE_SET_COMPANY = 92;
constexpr int16_t NOT_IN_TABLE = -1;
constexpr int16_t FILE_MISSING = -2;
constexpr int AUTHORIZATION_ROW = 22;
// The stored code is a 16-bit number, at most 65535, so five digits are enough.
constexpr int AUTHORIZATION_DIGITS = 5;
constexpr const char* UTILITY_COMPANY_NAME = "Vexon Systems, Inc.";

// Indexed by authorization number minus 100, so 102 gives "Delete"; the order must follow those
// numbers.
const char* const OPERATION_NAMES[] = {"Clear", "Purge", "Delete", "Reprint", "System Manager"};

void application_table_name(char* destination, size_t size) {
    format_to_buffer(destination, size, "%s%s", env_dir("VUSER"), APPLICATION_TABLE_NAME);
}

bool same_application(const uint8_t* record, const char* app_code) {
    return std::strncmp(reinterpret_cast<const char*>(record), app_code, APPLICATION_CODE_BYTES) == 0;
}

// The terminal's position in the application table, or -1 for a terminal number outside 0..31.
int terminal_slot() {
    const int terminal = terminal_number();
    return terminal >= 0 && terminal < APPLICATION_TERMINALS ? terminal : -1;
}

// Reads the user's authorization code at row 22 after the prompt, echoing "X" for each
// character: up to five characters, F1 as the first key asks for help, Return ends.
int read_authorization_code(int column) {
    char typed[AUTHORIZATION_DIGITS + 1] = {};
    int count = 0;
    for (;;) {
        // Each call brings back one key and the text buffer holds only a NUL, so the code is
        // collected in `typed` and the screen shows just the X marks.
        char no_text[1] = {};
        const int16_t key = enter_field(AUTHORIZATION_ROW, column + count, ATTR_PROMPT, 0, no_text);
        if (key == KEY_ENTER || key == KEY_LINE_FEED)
            break;
        if (key == KEY_F1 && count == 0) {
            show_help(0, 0, 'Z', 0);
            continue;
        }
        if (key == KEY_BACKSPACE) {
            if (count > 0)
                print_at(AUTHORIZATION_ROW, column + --count, ATTR_PROMPT, " ");
            continue;
        }
        // `typed` has room for five characters and the NUL; a sixth only sounds the bell.
        if (count == AUTHORIZATION_DIGITS) {
            format_to_console("\a");
            continue;
        }
        typed[count++] = static_cast<char>(key);
        print_at(AUTHORIZATION_ROW, column + count - 1, ATTR_PROMPT, "X");
    }
    print_at(AUTHORIZATION_ROW, column + count, ATTR_NORMAL, "%*r", SCREEN_COLS - column - count, ' ');
    return digits_value(typed, AUTHORIZATION_DIGITS);
}

// Opens the table for update: created when it does not exist, waited for while another station
// holds it.
int16_t open_table_for_update(int16_t* handle) {
    char name[WORK_TEXT_SIZE];
    application_table_name(name, sizeof name);
    // Only RC_DENIED repeats the loop, whether it came from the open or from the creation, for
    // instance when another station has just made the table. There is no limit on the waiting.
    for (;;) {
        int16_t status = svc_open(name, OPEN_SHARED, handle);
        if (status == RC_NOT_FOUND)
            status = create_application_table(handle);
        if (status != RC_DENIED)
            return status;
        pause_while_file_held();
    }
}

// Writes the record of a new application after the last one and counts it in the header.
int16_t append_application(int16_t handle, int32_t last, const char* app_code,
                           const char* company) {
    // A negative highest record is treated like an empty table, so the new record becomes number
    // 1; after 7 records it becomes number 8.
    const int32_t added = last < 0 ? 1 : last + 1;
    uint8_t record[APPLICATION_RECORD_BYTES];
    new_application_record(record, app_code, company);
    // The record goes first and the header second: if this write fails, the header still ends at
    // the old last record and no scan reaches the new one.
    int16_t status = svc_write(record, added, APPLICATION_RECORD_BYTES, handle);
    if (status != 0)
        return status;
    uint8_t header[FILE_HEADER_BYTES];
    store_application_header(header, added);
    return svc_write(header, 0, FILE_HEADER_BYTES, handle);
}

}  // namespace

void descriptor_file_name(char* destination, size_t size, const char* directory,
                          const char* app_code, const char* company) {
    // The directory must bring its own trailing separator: "C:\V\", "KVAR" and "01" give
    // C:\V\KVAR01DS.DAT.
    format_to_buffer(destination, size, "%s%4s%2sDS.DAT", directory, app_code, company);
}

void put_application_company(uint8_t* record, int terminal, const char* company) {
    uint8_t* position = record + application_company_offset(terminal);
    position[0] = static_cast<uint8_t>(company[0]);
    // For an empty company the second character is not read, since it would lie beyond the end of
    // the string; the position then becomes three NULs.
    position[1] = static_cast<uint8_t>(company[0] != '\0' ? company[1] : '\0');
    position[2] = '\0';
}

void new_application_record(uint8_t* record, const char* app_code, const char* company) {
    std::memset(record, 0, APPLICATION_RECORD_BYTES);
    format_to_buffer(reinterpret_cast<char*>(record), APPLICATION_CODE_BYTES, "%.4s", app_code);
    // All terminals start with this company, not just the one that caused the record to be added.
    for (int terminal = 0; terminal < APPLICATION_TERMINALS; ++terminal)
        put_application_company(record, terminal, company);
}

void store_application_header(uint8_t* header, int32_t records) {
    // Three records give the header 4, 3, 3, 3, so the highest used record is the number of
    // applications.
    encode_file_header(FileHeader{records + 1, records, records, records}, header);
}

int16_t find_application_company(const char* app_code, char* company) {
    char name[WORK_TEXT_SIZE];
    application_table_name(name, sizeof name);
    int16_t handle = -1;
    int16_t status = svc_open(name, OPEN_SHARED, &handle);
    // A table that does not exist yet is treated like one without the application.
    if (status == RC_NOT_FOUND)
        return report_application_error(NOT_IN_TABLE, -1, PLACE_FIND_COMPANY);
    if (status != 0)
        return report_application_error(status, -1, PLACE_FIND_COMPANY);

    FileHeader header;
    status = read_file_header(&header, handle);
    if (status != 0)
        return report_application_error(status, handle, PLACE_FIND_COMPANY);
    const int terminal = terminal_slot();
    uint8_t record[APPLICATION_RECORD_BYTES];
    // An unusable terminal number skips the scan and ends as "not in the table" too. `company` is
    // written only when a record matches.
    for (int32_t number = 1; terminal >= 0 && number <= header.highest_used; ++number) {
        status = svc_read(record, number, APPLICATION_RECORD_BYTES, handle);
        if (status != 0)
            return report_application_error(status, handle, PLACE_FIND_COMPANY);
        if (same_application(record, app_code)) {
            std::memcpy(company, record + application_company_offset(terminal), COMPANY_CODE_BYTES);
            // The stored bytes are not relied on to end the string.
            company[COMPANY_CODE_BYTES - 1] = '\0';
            svc_close(handle);
            return 0;
        }
    }
    return report_application_error(NOT_IN_TABLE, handle, PLACE_FIND_COMPANY);
}

int16_t report_application_error(int16_t status, int16_t handle, int16_t place) {
    int16_t result = status;
    // With a message already pending nothing more is shown, and the caller gets the status
    // unchanged, including -1 for an application not in the table.
    if (!ctx.message_pending) {
        if (status == FILE_MISSING) {
            result = show_message(place, RC_DESCRIPTOR_MISSING, "");
        } else if (status == NOT_IN_TABLE) {
            // Program 0 of an application other than VORA gets the result code without a message.
            if (std::strcmp(ctx.app_code, "VORA") == 0 || ctx.program_number != 0)
                show_message(place, RC_NO_COMPANY_FOR_TERMINAL, "");
            result = RC_NO_COMPANY_FOR_TERMINAL;
        } else {
            result = show_message(place, status, APPLICATION_TABLE_NAME);
        }
    }
    // A handle of -1 means that nothing was opened; otherwise the handle is finished here and the
    // caller must not close it again.
    if (handle >= 0)
        svc_close(handle);
    return result;
}

int16_t set_application_company(const char* app_code, const char* company) {
    // The terminal's own record changes before the table is opened, so it keeps the new company
    // even when the table update fails. Exactly two characters are copied.
    std::memcpy(ctx.terminal_record + TR_LAST_COMPANY, company, 2);
    ctx.terminal_record[TR_LAST_COMPANY + 2] = '\0';

    int16_t handle = -1;
    int16_t status = open_table_for_update(&handle);
    if (status != 0)
        return report_application_error(status, -1, PLACE_SET_COMPANY);
    FileHeader header;
    status = read_file_header(&header, handle);
    if (status != 0)
        return report_application_error(status, handle, PLACE_SET_COMPANY);
    const int terminal = terminal_slot();
    // The terminal number picks the position to overwrite, so one outside the table must stop
    // here, before any record is written.
    if (terminal < 0)
        return report_application_error(RC_BAD_RECNO, handle, PLACE_SET_COMPANY);

    // A blank application code sets the company for this terminal in every record of the table.
    const bool every_application = is_blank(app_code);
    bool found = false;
    uint8_t record[APPLICATION_RECORD_BYTES];
    for (int32_t number = 1; !found && number <= header.highest_used; ++number) {
        status = svc_read(record, number, APPLICATION_RECORD_BYTES, handle);
        if (status != 0)
            return report_application_error(status, handle, PLACE_SET_COMPANY);
        if (!every_application && !same_application(record, app_code))
            continue;
        // Only this terminal's position changes; the rest of the record is written back as read.
        put_application_company(record, terminal, company);
        status = svc_write(record, number, APPLICATION_RECORD_BYTES, handle);
        if (status != 0)
            return report_application_error(status, handle, PLACE_SET_COMPANY);
        // Ends the scan after the one matching record, but stays false for a blank code so that
        // all records are visited.
        found = !every_application;
    }
    // A blank code never adds a record, as there is no application to name in it.
    if (!every_application && !found) {
        status = append_application(handle, header.highest_used, app_code, company);
        if (status != 0)
            return report_application_error(status, handle, PLACE_SET_COMPANY);
    }
    svc_close(handle);
    return 0;
}

int16_t create_application_table(int16_t* handle) {
    char name[WORK_TEXT_SIZE];
    application_table_name(name, sizeof name);
    // On success the table stays open for exclusive use and the caller has to close the handle.
    int16_t status = svc_create(name, OPEN_EXCLUSIVE, handle);
    if (status != 0)
        return status;
    uint8_t header[FILE_HEADER_BYTES];
    // With zero records the highest used one is 0, so a scan finds nothing and the first
    // application is appended as record 1.
    store_application_header(header, 0);
    status = svc_write(header, 0, FILE_HEADER_BYTES, *handle);
    if (status != 0) {
        svc_close(*handle);
        *handle = -1;
    }
    return status;
}

int16_t load_company_descriptor(const char* app_code, const char* company) {
    uint8_t* descriptor = ctx.company_descriptor;
    // Cleared first, so every early return leaves zeros rather than the previous company's data.
    std::memset(descriptor, 0, COMPANY_DESCRIPTOR_SIZE);
    // Applications whose code has "IL" as its third and fourth letters use no descriptor file;
    // they get company "00" and a fixed name. The length is tested before those letters are read.
    if (std::strlen(app_code) >= 4 && app_code[2] == 'I' && app_code[3] == 'L') {
        std::memcpy(descriptor, "00", 3);
        format_to_buffer(reinterpret_cast<char*>(descriptor + DESCRIPTOR_NAME_OFFSET),
                         COMPANY_DESCRIPTOR_SIZE - DESCRIPTOR_NAME_OFFSET, "%s",
                         UTILITY_COMPANY_NAME);
        return 0;
    }
    // Company "00" has no file to read here: the descriptor stays all zeros and the call succeeds.
    if (std::strcmp(company, "00") == 0)
        return 0;

    char name[WORK_TEXT_SIZE];
    descriptor_file_name(name, sizeof name, env_dir("VUSER"), app_code, company);
    int16_t handle = -1;
    int16_t status = svc_open(name, OPEN_SHARED, &handle);
    if (status != 0)
        return status;
    status = svc_read(descriptor, DESCRIPTOR_RECORD, DESCRIPTOR_RECORD_BYTES, handle);
    svc_close(handle);
    if (status != 0)
        std::memset(descriptor, 0, COMPANY_DESCRIPTOR_SIZE);  // no half-read descriptor
    return status;
}

int16_t authorize_company(const char* app_code, const char* company, int number) {
    // The number is later used to index both the code table and OPERATION_NAMES, so it is limited
    // before either is touched.
    if (number < 0 || number > HIGHEST_AUTHORIZATION)
        return RC_AUTHORIZATION_REFUSED;
    char name[WORK_TEXT_SIZE];
    descriptor_file_name(name, sizeof name, env_dir("VUSER"), app_code, company);
    int16_t handle = -1;
    int16_t status = svc_open(name, OPEN_SHARED, &handle);
    if (status == RC_NOT_FOUND)
        return RC_DESCRIPTOR_MISSING;
    if (status != 0)
        return status;
    uint8_t codes[DESCRIPTOR_RECORD_BYTES];
    status = svc_read(codes, AUTHORIZATION_RECORD, DESCRIPTOR_RECORD_BYTES, handle);
    // Closed before the prompt, so the file is not held open while the user is typing.
    svc_close(handle);
    if (status != 0)
        return status;

    // Each number has two bytes, high byte first: number 12 is at bytes 24 and 25, and 01h F4h
    // there means 500.
    const uint16_t code = load_be16(codes + 2 * number);
    // A zero entry means no authorization is needed, so the user is not asked.
    if (code == 0)
        return 0;
    char subject[32];
    // Numbers below 100 are programs of the application, the others are operations: 7 with "KVAR"
    // gives "Program KVAR07", 100 gives "Clear".
    if (number < 100)
        format_to_buffer(subject, "Program %4s%02d", app_code, number);
    else
        format_to_buffer(subject, "%s", OPERATION_NAMES[number - 100]);
    clear_line(AUTHORIZATION_ROW);
    char prompt[80];
    // The returned length serves as the column where typing starts, directly after the prompt.
    const int column = format_to_buffer(prompt, "Enter Company %2s's Authorization For %s:",
                                        company, subject);
    print_at(AUTHORIZATION_ROW, 0, ATTR_PROMPT, "%s", prompt);
    const int typed = read_authorization_code(column);
    clear_line(AUTHORIZATION_ROW);
    if (typed != code)
        return RC_AUTHORIZATION_REFUSED;
    // Only numbers from AUTH_CLEAR to AUTH_REPRINT leave a confirmation on the row, and only after
    // a code was asked for; otherwise the row stays cleared.
    if (number >= AUTH_CLEAR && number <= AUTH_REPRINT)
        print_at(AUTHORIZATION_ROW, 0, ATTR_PROMPT, "%s Selected.", subject);
    return 0;
}

}  // namespace kv
