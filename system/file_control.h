// The file control table: one entry per file handle 0..19 describing the data or index file open
// on it (record length, file number, dictionary, codes, kind, index slots). Filled when a file is
// opened through the registry and read by every data service and by the lock names.
#pragma once

#include <cstdint>

namespace kv {

struct FieldDescriptor {
    uint16_t field_number = 0xFFFF;
    uint8_t record_type = 0xFF;   // 1 header record, 2 data record; FFh ends the dictionary
    uint8_t type_letter = 0xFF;   // "D", "F", "I", "J", "L", "T", other = raw bytes
    uint8_t* location = nullptr;  // the field's bytes in the record buffer (kind "M" only)
    uint8_t* saved_key = nullptr; // the field's copy in the key-save area, or none
    uint8_t length = 0xFF;
    uint8_t key_state = 'X';      // "X" no key, "P" primary, "N" secondary unchanged, "Y" changed
};

// Found fields are remembered by field number modulo this many.
constexpr int FIELD_HINTS = 64;

struct FileControl {
    uint16_t record_length = 255;
    uint8_t file_number = 0xFF;
    uint8_t flag = 0xFF;
    FieldDescriptor* dictionary = nullptr;
    char app_code[5] = {};
    char company_code[3] = {};
    uint8_t kind = 0xFF;
    uint8_t index_slots[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The record buffer followed by the key-save area (kind "M" only), so that closing the file
    // can release it even when the dictionary lists no field.
    uint8_t* record_buffer = nullptr;
    // Where in the dictionary a field of that number was last found (position + 1, 0 none), so
    // that a report's many look-ups by type and number need not scan the dictionary. Cleared
    // with the entry and whenever the dictionary is built, so it only ever names this one.
    uint16_t field_hints[FIELD_HINTS] = {};
};

constexpr int FILE_CONTROL_SLOTS = 20;

// The entry of a handle; handles outside 0..19 get a cleared scratch entry that is never used.
FileControl& file_control(int16_t handle);
void clear_file_control(int16_t handle);

}  // namespace kv
