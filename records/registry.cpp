// Looking things up in what open_files built: dictionary entries, open files by number, the
// names of registries and data files.
#include "records/registry.h"

#include <cstring>

#include "base/format.h"
#include "base/result_codes.h"
#include "records/record_file.h"
#include "system/process.h"

namespace kv {

// Tries the remembered position first and otherwise scans the dictionary up to its 0xFF end entry.
// The result points into the handle's own dictionary, so it is valid only as long as that
// dictionary is.
FieldDescriptor* find_field(int16_t record_type, uint16_t field_number, int16_t handle) {
    FileControl& control = file_control(handle);
    FieldDescriptor* const dictionary = control.dictionary;
    if (dictionary == nullptr) return nullptr;
    // Only a look-up without wildcards is remembered: its first match is the one it names.
    const bool exact = record_type != 0 && field_number != 0;
    // Holds the entry's index plus one, so that 0 can mean nothing remembered; entry 4 is kept as
    // 5. Field numbers with the same remainder by FIELD_HINTS share one place, and the latest scan
    // overwrites it.
    uint16_t& hint = control.field_hints[field_number % FIELD_HINTS];
    if (exact && hint != 0) {
        FieldDescriptor* const hinted = dictionary + (hint - 1);
        // Both numbers are compared because another field or record type may have taken the shared
        // place; a mismatch falls through to the scan, which replaces the hint.
        if (hinted->record_type == record_type && hinted->field_number == field_number)
            return hinted;
    }
    for (FieldDescriptor* entry = dictionary; entry->record_type != 0xFF; ++entry) {
        const bool type_matches = record_type == 0 || entry->record_type == record_type;
        const bool number_matches = field_number == 0 || entry->field_number == field_number;
        if (!type_matches || !number_matches) continue;
        if (exact) hint = static_cast<uint16_t>(entry - dictionary + 1);
        return entry;
    }
    return nullptr;
}

int16_t find_open_file(const char* app_code, const char* company_code, int16_t file_number) {
    // The wildcard works one way: "00" asked for matches any file's company, but a file held under
    // "00" is not found for another company.
    const bool any_company = std::strncmp(company_code, "00", 2) == 0;
    for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle) {
        const FileControl& control = file_control(handle);
        if (control.file_number != file_number) continue;
        if (std::strncmp(control.app_code, app_code, 4) != 0) continue;
        if (any_company || std::strncmp(control.company_code, company_code, 2) == 0) return handle;
    }
    return -1;
}

int16_t record_in_use(int32_t record, int16_t handle) {
    return slot_in_use(record, static_cast<int16_t>(file_control(handle).record_length), handle);
}

bool record_on_file(int32_t record, int16_t handle) {
    const int16_t state = record_in_use(record, handle);
    // Any other state counts as not on file, including a read that failed for a reason other than
    // a lock.
    return state == SLOT_IN_USE || state == RC_LOCKED;
}

const char* file_name_text(int16_t handle) {
    static char name[32];
    const FileControl& control = file_control(handle);
    // Application "ABCD", company "01" and file 7 give "ABCD0107.DAT".
    format_to_buffer(name, "%s%s%02d.DAT", control.app_code, control.company_code,
                     static_cast<int>(control.file_number));
    return name;
}

void registry_name(char* destination, size_t size, const char* app_code, const char* company_code) {
    // The widths are minimums: a shorter code is padded with blanks on the left, a longer one is
    // not cut.
    format_to_buffer(destination, size, "%s%4s%2sFR.DAT", env_dir("VUSER"), app_code, company_code);
}

void data_file_name(char* destination, size_t size, const char* directory, const char* app_code,
                    const char* company_code, int file_number) {
    format_to_buffer(destination, size, "%s%4s%2s%02d.DAT", directory, app_code, company_code,
                     file_number);
}

}  // namespace kv
