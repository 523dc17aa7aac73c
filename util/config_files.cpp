/*
 * Builds the fixed-layout records of the configuration files in memory and then writes them out.
 * Text goes into a record through put_record_text, and a terminal record composed by
 * ansi_terminal_record can be handed to the writers that take one. The application table, the
 * whole configuration file and the company descriptor are passed as lists of numbered records to
 * write_records, which creates the file exclusively. The profile library goes through a
 * RecordWriter instead, and write_terminal_record replaces a single record in a file opened
 * shared. Range checks come before a file is created, so a rejected call leaves the disk
 * unchanged.
 */
#include "util/config_files.h"

#include <algorithm>
#include <cstring>

#include "data/result_codes.h"
#include "data/stored_numbers.h"
#include "data/sys_service.h"
#include "frame/program_init.h"
#include "screen/format.h"
#include "util/record_writer.h"

namespace kv {
namespace {

// Escape sequences of an ANSI terminal.
struct SequenceField {
    // Byte position within the terminal record where the text starts.
    int offset;
    const char* text;
};

// Each entry carries its own target offset, so the order of the table is free; the slot multiplier
// ties a sequence to its meaning. Left is slot 2 and right is slot 3, which is why ESC [ D stands
// before ESC [ C. A sequence of TR_FIELD_WIDTH bytes or more would lose its end in
// put_record_text.
constexpr SequenceField ANSI_SEQUENCES[] = {
    {TR_CLEAR_SCREEN, "\x1b[H\x1b[2J"},
    {TR_ATTRIBUTES + 0 * TR_FIELD_WIDTH, "\x1b[0m"},  // normal
    {TR_ATTRIBUTES + 1 * TR_FIELD_WIDTH, "\x1b[1m"},  // prompts and messages: bold
    {TR_ATTRIBUTES + 2 * TR_FIELD_WIDTH, "\x1b[7m"},  // errors: reverse
    {TR_ATTRIBUTES + 3 * TR_FIELD_WIDTH, "\x1b[7m"},  // header and rulers: reverse
    {TR_ATTRIBUTES + 4 * TR_FIELD_WIDTH, "\x1b[4m"},  // field being entered: underline
    {TR_ATTRIBUTES + 5 * TR_FIELD_WIDTH, "\x1b[1m"},  // look-up and help windows: bold
    {TR_ATTRIBUTES + 6 * TR_FIELD_WIDTH, "\x1b[7m"},  // calculator: reverse
    // Key sequences in record order: up, down, left, right, F1..F9, delete, backspace, escape.
    {TR_KEY_SEQUENCES + 0 * TR_FIELD_WIDTH, "\x1b[A"},
    {TR_KEY_SEQUENCES + 1 * TR_FIELD_WIDTH, "\x1b[B"},
    {TR_KEY_SEQUENCES + 2 * TR_FIELD_WIDTH, "\x1b[D"},
    {TR_KEY_SEQUENCES + 3 * TR_FIELD_WIDTH, "\x1b[C"},
    {TR_KEY_SEQUENCES + 4 * TR_FIELD_WIDTH, "\x1bOP"},
    {TR_KEY_SEQUENCES + 5 * TR_FIELD_WIDTH, "\x1bOQ"},
    {TR_KEY_SEQUENCES + 6 * TR_FIELD_WIDTH, "\x1bOR"},
    {TR_KEY_SEQUENCES + 7 * TR_FIELD_WIDTH, "\x1bOS"},
    {TR_KEY_SEQUENCES + 8 * TR_FIELD_WIDTH, "\x1b[15~"},
    {TR_KEY_SEQUENCES + 9 * TR_FIELD_WIDTH, "\x1b[17~"},
    {TR_KEY_SEQUENCES + 10 * TR_FIELD_WIDTH, "\x1b[18~"},
    {TR_KEY_SEQUENCES + 11 * TR_FIELD_WIDTH, "\x1b[19~"},
    {TR_KEY_SEQUENCES + 12 * TR_FIELD_WIDTH, "\x1b[20~"},
    {TR_KEY_SEQUENCES + 13 * TR_FIELD_WIDTH, "\x1b[3~"},
    {TR_KEY_SEQUENCES + 14 * TR_FIELD_WIDTH, "\x7f"},
    {TR_KEY_SEQUENCES + 15 * TR_FIELD_WIDTH, "\x1b"},
    // Cursor addressing "ESC [ row ; col H", rows and columns counted from 1.
    {TR_CURSOR_PREFIX, "\x1b["},
    {TR_CURSOR_SEPARATOR, ";"},
    {TR_CURSOR_SUFFIX, "H"},
};

// Plain line drawing: fill, vertical, horizontal, then the corners top-left, top-right,
// bottom-right, bottom-left.
constexpr char ANSI_DRAWING[] = "_|-++++";

// Eight date characters and the terminating NUL.
constexpr int DATE_WIDTH = 9;
// Both widths follow from the offsets: the name runs up to the header text, and the header text to
// the end of the record. Each field holds one character less than its width, because of the NUL.
constexpr int NAME_WIDTH = DESCRIPTOR_HEADER_TEXT_OFFSET - DESCRIPTOR_NAME_OFFSET;
constexpr int HEADER_TEXT_WIDTH = DESCRIPTOR_RECORD_BYTES - DESCRIPTOR_HEADER_TEXT_OFFSET;

// Creates `path` anew, writes each record with its number, and closes it.
struct NumberedRecord {
    int32_t number;
    // Borrowed, not copied: the buffer must stay in place until write_records returns.
    const uint8_t* bytes;
    int16_t length;
};

// The path is taken by value because svc_create is handed a writable buffer. The first non-zero
// status ends the loop and is the result, so after a failed create no write is tried.
int16_t write_records(std::string path, const NumberedRecord* records, size_t count) {
    int16_t handle = -1;
    int16_t status = svc_create(path.data(), OPEN_EXCLUSIVE, &handle);
    for (size_t i = 0; status == 0 && i < count; ++i)
        status = svc_write(records[i].bytes, records[i].number, records[i].length, handle);
    svc_close(handle);
    return status;
}

}  // namespace

void put_record_text(uint8_t* record, int offset, int width, const char* text) {
    // Clearing the whole field first removes the tail of a longer text that may have stood there.
    std::memset(record + offset, 0, width);
    format_to_buffer(reinterpret_cast<char*>(record + offset), width, "%s", text);
}

TerminalRecord ansi_terminal_record(const char* station_name, const char* working_date,
                                    uint8_t adapter) {
    // Starts all zero, so whatever is not set below stays zero in the file.
    TerminalRecord record{};
    put_record_text(record.data(), TR_STATION_NAME, TR_FIELD_WIDTH, station_name);
    for (const SequenceField& field : ANSI_SEQUENCES)
        put_record_text(record.data(), field.offset, TR_FIELD_WIDTH, field.text);
    // One copy fills seven consecutive bytes, from the fill character to the bottom-left corner,
    // and leaves out the NUL. It relies on these fields being adjacent in the record in the order
    // of ANSI_DRAWING.
    std::memcpy(record.data() + TR_FILL_CHAR, ANSI_DRAWING, sizeof ANSI_DRAWING - 1);
    // ANSI counts from 1, hence a bias of 1 for both coordinates; the 'Y' below matches the row
    // standing before the column in the cursor sequence.
    record[TR_ROW_BIAS] = 1;
    record[TR_COL_BIAS] = 1;
    record[TR_ROW_FIRST] = 'Y';
    record[TR_COORD_FORM] = 2;
    put_record_text(record.data(), TR_WORKING_DATE, DATE_WIDTH, working_date);
    put_record_text(record.data(), TR_REFRESH_DATE, DATE_WIDTH, working_date);
    put_record_text(record.data(), TR_LAST_COMPANY, COMPANY_CODE_BYTES, "00");
    record[TR_ADAPTER] = adapter;
    return record;
}

int16_t write_terminal_record(const std::string& directory, int terminal,
                              const TerminalRecord& record) {
    std::string path = directory + CONFIG_FILE_NAME;
    int16_t handle = -1;
    int16_t status = svc_open(path.data(), OPEN_SHARED, &handle);
    // Only a missing file leads to a create; any other failure is returned, so a file that exists
    // but cannot be opened is not replaced.
    if (status == RC_NOT_FOUND)
        status = svc_create(path.data(), OPEN_SHARED, &handle);
    if (status != 0)
        return status;
    // Writes this one record and leaves those of the other terminals as they are. The caller
    // supplies a terminal number within range.
    status = svc_write(record.data(), terminal_config_record(terminal), TERMINAL_RECORD_SIZE,
                       handle);
    svc_close(handle);
    return status;
}

int16_t write_application_table(const std::string& directory,
                                const std::vector<ApplicationCompanies>& applications) {
    const auto count = static_cast<int32_t>(applications.size());
    // Record 0 is the header and application i becomes record i + 1: two applications need three
    // records, the second starting at byte 2 * APPLICATION_RECORD_BYTES.
    std::vector<uint8_t> bytes((count + 1) * APPLICATION_RECORD_BYTES, 0);
    store_application_header(bytes.data(), count);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = bytes.data() + (i + 1) * APPLICATION_RECORD_BYTES;
        new_application_record(record, applications[i].app_code.c_str(), "00");
        for (int terminal = 0; terminal < APPLICATION_TERMINALS; ++terminal) {
            const std::string& company = applications[i].companies[terminal];
            // An empty entry keeps the "00" given to new_application_record above.
            if (!company.empty())
                put_application_company(record, terminal, company.c_str());
        }
    }
    std::vector<NumberedRecord> records;
    for (int32_t number = 0; number <= count; ++number)
        records.push_back({number, bytes.data() + number * APPLICATION_RECORD_BYTES,
                           APPLICATION_RECORD_BYTES});
    return write_records(directory + APPLICATION_TABLE_NAME, records.data(), records.size());
}

int16_t write_config_file(const std::string& directory,
                          const std::map<int, TerminalRecord>& terminals,
                          const std::map<int, PrinterRecord>& printers) {
    // The file reaches at least the last terminal's record, even when both maps are empty;
    // printers can only extend it.
    int32_t last = terminal_config_record(APPLICATION_TERMINALS - 1);
    for (const auto& [printer, record] : printers) {
        // Must precede the sizing below, since the printer number decides how many records are
        // allocated.
        if (printer < 0 || printer > HIGHEST_PRINTER) return RC_UNKNOWN;
        last = std::max(last, printer_config_record(printer));
    }
    // The elements are value-initialised, so terminals and printers absent from the maps are
    // written as all-zero records and no record number is skipped.
    std::vector<TerminalRecord> file(last + 1);
    for (const auto& [terminal, record] : terminals) {
        if (terminal < 0 || terminal >= APPLICATION_TERMINALS) return RC_UNKNOWN;
        file[terminal_config_record(terminal)] = record;
    }
    for (const auto& [printer, record] : printers) file[printer_config_record(printer)] = record;
    // These entries point into the vector above, which must not be resized from here on.
    std::vector<NumberedRecord> records;
    for (int32_t number = 0; number <= last; ++number)
        records.push_back({number, file[number].data(), TERMINAL_RECORD_SIZE});
    return write_records(directory + CONFIG_FILE_NAME, records.data(), records.size());
}

int16_t write_profile_library(const std::string& directory,
                              const std::vector<TerminalProfile>& profiles) {
    const auto count = static_cast<int32_t>(profiles.size());
    // Tested before the writer starts, so too many profiles leave an existing library untouched.
    if (count > MAX_PROFILES) return RC_UNKNOWN;
    RecordWriter writer;
    const std::string path = directory + PROFILE_LIBRARY_NAME;
    // Three profiles give the header values 4, 3, 3 and 3.
    begin_record_file(writer, path.c_str(), PROFILE_RECORD_BYTES, {count + 1, count, count, count});
    for (const TerminalProfile& profile : profiles) {
        uint8_t record[PROFILE_RECORD_BYTES] = {};
        put_record_text(record, PROFILE_NAME_OFFSET, PROFILE_NAME_WIDTH, profile.name.c_str());
        put_record_text(record, PROFILE_TITLE_OFFSET, PROFILE_TITLE_WIDTH, profile.title.c_str());
        std::memcpy(record + PROFILE_RECORD_OFFSET, profile.record.data(), TERMINAL_RECORD_SIZE);
        // No status is examined here; the outcome of the whole sequence is taken from
        // end_record_file, which has to follow the last record.
        write_record(writer, record);
    }
    return end_record_file(writer);
}

int16_t write_company_descriptor(const std::string& directory, const CompanyDescriptor& company) {
    uint8_t descriptor[DESCRIPTOR_RECORD_BYTES] = {};
    put_record_text(descriptor, 0, COMPANY_CODE_BYTES, company.company_code.c_str());
    put_record_text(descriptor, DESCRIPTOR_NAME_OFFSET, NAME_WIDTH, company.name.c_str());
    put_record_text(descriptor, DESCRIPTOR_HEADER_TEXT_OFFSET, HEADER_TEXT_WIDTH,
                    company.header_text.c_str());
    uint8_t programs[DESCRIPTOR_RECORD_BYTES] = {};
    // Entries are one byte each, so the entry count is also the byte count; the rest of the record
    // stays zero.
    std::memcpy(programs, company.program_paths.data(), PROGRAM_LIST_ENTRIES);
    uint8_t codes[DESCRIPTOR_RECORD_BYTES] = {};
    // Code n takes bytes 2n and 2n + 1, high byte first: 0x1234 as code 3 puts 0x12 in byte 6 and
    // 0x34 in byte 7.
    for (int number = 0; number < AUTHORIZATION_ENTRIES; ++number)
        store_be16(codes + 2 * number, company.authorization_codes[number]);

    char name[WORK_TEXT_SIZE];
    descriptor_file_name(name, sizeof name, directory.c_str(), company.app_code.c_str(),
                         company.company_code.c_str());
    const NumberedRecord records[] = {{DESCRIPTOR_RECORD, descriptor, DESCRIPTOR_RECORD_BYTES},
                                      {PROGRAM_LIST_RECORD, programs, DESCRIPTOR_RECORD_BYTES},
                                      {AUTHORIZATION_RECORD, codes, DESCRIPTOR_RECORD_BYTES}};
    return write_records(name, records, std::size(records));
}

}  // namespace kv
