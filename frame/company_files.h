// The application table, which names the company each terminal works with in each application,
// and the company descriptor files.
//
// UTAPPLTB.DAT (VUSER directory), fixed records of 128 bytes:
//   record 0   the 16-byte file header (next record, count, capacity, highest record); a new
//              table has 1, 0, 0, 0
//   record i   offset 0: application code, NUL-terminated (4 characters);
//              offset 5 + 3t: company code (2 characters and NUL) of terminal t, t = 0..31
//
// "%4s%2sDS.DAT" of application and company (VUSER directory), fixed records of 216 bytes:
//   record 0   company descriptor: offset 0 company code (2 + NUL), offset 3 company name
//              (NUL-terminated), offset 189 the text at the left of the screen header
//   record 1   program list: byte n (signed) for program n = 0..99: 0 not available, else the
//              path-table record of the directory holding the program files
//   record 2   authorization codes: 108 big-endian 16-bit numbers; number n = 0..104 guards
//              program n (0..99) or operation n (100 Clear, 101 Purge, 102 Delete, 103 Reprint,
//              104 System Manager); 0 = no code
// Company "00" has no descriptor file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

constexpr const char* APPLICATION_TABLE_NAME = "UTAPPLTB.DAT";
constexpr int APPLICATION_RECORD_BYTES = 128;
constexpr int APPLICATION_TERMINALS = 32;
constexpr int APPLICATION_CODE_BYTES = 5;
constexpr int COMPANY_CODE_BYTES = 3;

// Where terminal t's company lies in an application table record.
constexpr int application_company_offset(int terminal) { return 5 + 3 * terminal; }

constexpr int DESCRIPTOR_RECORD_BYTES = 216;
constexpr int32_t DESCRIPTOR_RECORD = 0;
constexpr int32_t PROGRAM_LIST_RECORD = 1;
constexpr int32_t AUTHORIZATION_RECORD = 2;
constexpr int PROGRAM_LIST_ENTRIES = 100;
constexpr int AUTHORIZATION_ENTRIES = 108;
constexpr int HIGHEST_AUTHORIZATION = 104;

// Operations guarded by authorization codes besides the programs.
enum : int {
    AUTH_CLEAR = 100,
    AUTH_PURGE = 101,
    AUTH_DELETE = 102,
    AUTH_REPRINT = 103,
    AUTH_SYSTEM_MANAGER = 104,
};


// The name of a company descriptor file, "%s%4s%2sDS.DAT" of directory, application and company.
void descriptor_file_name(char* destination, size_t size, const char* directory,
                          const char* app_code, const char* company);

// Puts a company code (2 characters and NUL) at terminal t's position of an application record.
void put_application_company(uint8_t* record, int terminal, const char* company);
// An application record for a new application: its code, and `company` for every terminal.
void new_application_record(uint8_t* record, const char* app_code, const char* company);
// The 16-byte header of an application table with `records` application records:
// records + 1, records, records, records.
void store_application_header(uint8_t* header, int32_t records);

// The company of this terminal for the application into `company` (3 bytes); 0 = found, 25 when
// the application is not in the table, else a status (reported at place 91).
int16_t find_application_company(const char* app_code, char* company);
// Shows a failure of the application table (unless a message is pending) and closes `handle`
// when it is not negative. Status -1 means the application is not in the table, -2 a missing
// file. Returns the status to pass on (25 for -1).
int16_t report_application_error(int16_t status, int16_t handle, int16_t place);
// Records the company chosen on this terminal for the application, or for every application when
// `app_code` is blank; creates the table when it does not exist. 0 or a status.
int16_t set_application_company(const char* app_code, const char* company);
// Creates an empty application table (header 1, 0, 0, 0) and leaves it open on `*handle`.
int16_t create_application_table(int16_t* handle);
// Record 0 of the company's descriptor file into ctx.company_descriptor (the utility application
// gets company "00" with the suite's name; company "00" an empty one). 0 or a system status.
int16_t load_company_descriptor(const char* app_code, const char* company);
// Asks for the company's authorization code of program or operation `number` when it has one.
// 0 = allowed, 22 = refused, 66 = no descriptor file, else the status of a failed read.
int16_t authorize_company(const char* app_code, const char* company, int number);

}  // namespace kv
