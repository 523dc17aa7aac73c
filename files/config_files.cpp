/*
 * Builds configuration records in memory and writes them by one of three ways. The whole-file
 * writers for the configuration, application and descriptor files lay out zeroed buffers, list
 * them with their record numbers and pass the list to write_records. The profile library goes
 * through a RecordWriter instead, and a single terminal record is written into the existing file
 * in place. Range checks come before the file is created, so refused input leaves an earlier file
 * as it was.
 */
#include "files/config_files.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/record_writer.h"
#include "frame/program_init.h"
#include "system/sys_service.h"

namespace kv {
namespace {

// Creates `path` anew, writes each record with its number, and closes it.
struct NumberedRecord {
    int32_t number;
    // Borrowed, not copied: the buffer must stay alive and unmoved until write_records returns.
    const uint8_t* bytes;
    int16_t length;
};

// The path is taken by value because svc_create wants a writable char pointer.
int16_t write_records(std::string path, const NumberedRecord* records, size_t count) {
    int16_t handle = -1;
    int16_t status = svc_create(path.data(), OPEN_EXCLUSIVE, &handle);
    // The status in the condition skips the writes after a failed create and stops them at the
    // first failed write, whose status is then returned.
    for (size_t i = 0; status == 0 && i < count; ++i)
        status = svc_write(records[i].bytes, records[i].number, records[i].length, handle);
    svc_close(handle);
    return status;
}

}  // namespace

void put_record_text(uint8_t* record, int offset, int width, const char* text) {
    // Clearing the whole field first keeps the tail of a longer earlier text from staying behind
    // the new NUL.
    std::memset(record + offset, 0, width);
    format_to_buffer(reinterpret_cast<char*>(record + offset), width, "%s", text);
}

int16_t write_terminal_record(const std::string& directory, int terminal,
                              const TerminalRecord& record) {
    std::string path = directory + CONFIG_FILE_NAME;
    int16_t handle = -1;
    int16_t status = svc_open(path.data(), OPEN_SHARED, &handle);
    // Only a missing file is created. Any other failure is returned below, so a file that exists
    // but cannot be opened is not replaced and the other stations' records survive.
    if (status == RC_NOT_FOUND)
        status = svc_create(path.data(), OPEN_SHARED, &handle);
    if (status != 0)
        return status;
    status = svc_write(record.data(), terminal_config_record(terminal), TERMINAL_RECORD_SIZE,
                       handle);
    svc_close(handle);
    return status;
}

int16_t write_application_table(const std::string& directory,
                                const std::vector<ApplicationCompanies>& applications) {
    const auto count = static_cast<int32_t>(applications.size());
    // One block holds the header record and all application records. It is sized once, because the
    // list built below points into it and a later resize would leave those pointers dangling.
    std::vector<uint8_t> bytes((count + 1) * APPLICATION_RECORD_BYTES, 0);
    store_application_header(bytes.data(), count);
    for (int32_t i = 0; i < count; ++i) {
        // Record 0 is the header, so application i goes to record i + 1: with two applications the
        // block has three records, and the second application is record 2.
        uint8_t* record = bytes.data() + (i + 1) * APPLICATION_RECORD_BYTES;
        new_application_record(record, applications[i].app_code.c_str(), "00");
        for (int terminal = 0; terminal < APPLICATION_TERMINALS; ++terminal) {
            const std::string& company = applications[i].companies[terminal];
            // An empty company is skipped, which leaves the terminal with the "00" given to
            // new_application_record.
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
    // Starting from the last terminal's record makes the file cover every terminal even when both
    // maps are empty. Terminal 31 is record 32; if printer 5 is also given, its record is 33 + 5 =
    // 38 and the file gets records 0 to 38.
    int32_t last = terminal_config_record(APPLICATION_TERMINALS - 1);
    for (const auto& [printer, record] : printers) {
        // Number 99 is refused as well: it is only another name for printer 0, and accepting both
        // would let two entries compete for record 33.
        if (printer < 0 || printer > HIGHEST_PRINTER) return RC_UNKNOWN;
        last = std::max(last, printer_config_record(printer));
    }
    // The elements are value-initialised, so record 0 and the records of numbers not in the maps
    // are zero.
    std::vector<TerminalRecord> file(last + 1);
    for (const auto& [terminal, record] : terminals) {
        if (terminal < 0 || terminal >= APPLICATION_TERMINALS) return RC_UNKNOWN;
        file[terminal_config_record(terminal)] = record;
    }
    for (const auto& [printer, record] : printers) file[printer_config_record(printer)] = record;
    std::vector<NumberedRecord> records;
    for (int32_t number = 0; number <= last; ++number)
        records.push_back({number, file[number].data(), TERMINAL_RECORD_SIZE});
    return write_records(directory + CONFIG_FILE_NAME, records.data(), records.size());
}

int16_t write_profile_library(const std::string& directory,
                              const std::vector<TerminalProfile>& profiles) {
    const auto count = static_cast<int32_t>(profiles.size());
    if (count > MAX_PROFILES) return RC_UNKNOWN;
    RecordWriter writer;
    const std::string path = directory + PROFILE_LIBRARY_NAME;
    // The header counts all slots as taken, with the next free one just past the end: three
    // profiles give 4, 3, 3, 3.
    begin_record_file(writer, path.c_str(), PROFILE_RECORD_BYTES, {count + 1, count, count, count});
    for (const TerminalProfile& profile : profiles) {
        // A fresh zeroed record for each profile, so that nothing of the previous one carries
        // over.
        uint8_t record[PROFILE_RECORD_BYTES] = {};
        put_record_text(record, PROFILE_NAME_OFFSET, PROFILE_NAME_WIDTH, profile.name.c_str());
        put_record_text(record, PROFILE_TITLE_OFFSET, PROFILE_TITLE_WIDTH, profile.title.c_str());
        std::memcpy(record + PROFILE_RECORD_OFFSET, profile.record.data(), TERMINAL_RECORD_SIZE);
        write_record(writer, record);
    }
    return end_record_file(writer);
}

int16_t write_company_descriptor(const std::string& directory, const CompanyDescriptor& company) {
    uint8_t descriptor[DESCRIPTOR_RECORD_BYTES] = {};
    put_record_text(descriptor, 0, COMPANY_CODE_BYTES, company.company_code.c_str());
    put_record_text(descriptor, DESCRIPTOR_NAME_OFFSET, DESCRIPTOR_NAME_WIDTH,
                    company.name.c_str());
    put_record_text(descriptor, DESCRIPTOR_HEADER_TEXT_OFFSET, DESCRIPTOR_HEADER_TEXT_WIDTH,
                    company.header_text.c_str());
    uint8_t programs[DESCRIPTOR_RECORD_BYTES] = {};
    // Entries are one byte each, so the entry count is also the byte count, and entry n lands at
    // byte n.
    std::memcpy(programs, company.program_paths.data(), PROGRAM_LIST_ENTRIES);
    uint8_t codes[DESCRIPTOR_RECORD_BYTES] = {};
    // Codes take two bytes each, most significant first: code 3 fills bytes 6 and 7.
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
