// The process-wide record of global state. Created zero-filled at start (with the constants and
// defaults below), it lives until the process ends; only the RunContext survives between the
// programs that one program file runs one after the other.
#pragma once

#include <cstdint>

#include "base/os_types.h"

namespace kv {

struct ProgramEntry;

constexpr int TERMINAL_RECORD_SIZE = 810;
constexpr int COMPANY_DESCRIPTOR_SIZE = 216;
// Where the company descriptor (record 0 of the company's descriptor file) holds the company's
// name and the text at the left of the screen header, both NUL-terminated.
constexpr int DESCRIPTOR_NAME_OFFSET = 3;
constexpr int DESCRIPTOR_HEADER_TEXT_OFFSET = 189;
constexpr int MESSAGE_RECORD_SIZE = 68;
constexpr int MESSAGE_CACHE_ENTRIES = 20;
constexpr int REQUEST_SIZE = 80;
constexpr int WORK_TEXT_SIZE = 256;

struct MessageCacheEntry {
    int32_t number = 0;  // 0 never matches
    uint8_t record[MESSAGE_RECORD_SIZE] = {};
};

// Offsets of the terminal record fields (810 bytes, the terminal's record of UTCONFIG.DAT).
enum TerminalRecordOffset : int {
    TR_STATION_NAME = 0,     // 25; "UNDEFINED" or blank = not set up
    TR_CLEAR_SCREEN = 25,    // 25
    TR_ATTRIBUTES = 50,      // 7 x 25: normal, then flag bits 0..5
    TR_AUX_ON = 225,         // 25
    TR_AUX_OFF = 250,        // 25
    TR_REPORT_START = 275,   // 25
    TR_KEY_SEQUENCES = 300,  // 16 x 25
    TR_FILL_CHAR = 700,
    TR_VERTICAL = 701,
    TR_HORIZONTAL = 702,     // also the divider line of message windows
    TR_TOP_LEFT = 703,
    TR_TOP_RIGHT = 704,
    TR_BOTTOM_RIGHT = 705,
    TR_BOTTOM_LEFT = 706,
    TR_CURSOR_PREFIX = 707,  // 25
    TR_CURSOR_SEPARATOR = 732,
    TR_CURSOR_SUFFIX = 757,
    TR_ROW_BIAS = 782,
    TR_COL_BIAS = 783,
    TR_ROW_FIRST = 784,      // "Y" = row sent first
    TR_COORD_FORM = 785,     // 1 byte, 2 or 3 decimal digits
    TR_WORKING_DATE = 786,   // 9
    TR_REFRESH_DATE = 795,   // 9
    TR_LAST_COMPANY = 804,   // 3
    TR_ADAPTER = 807,        // 0 sequences, 1 mono, 2 colour, 3 BIOS
};
constexpr int TR_FIELD_WIDTH = 25;

struct RunContext {
    char app_code[5] = {};
    char company_code[3] = {};
    char version[6] = {};
    uint8_t program_number = 0;
    char program_title[24] = {};
    char request[REQUEST_SIZE + 1] = {};
    char work_text[WORK_TEXT_SIZE] = {};
    int16_t os_type = OS_SINGLE_USER;
    int16_t terminal_number = 0;
    bool terminal_known = false;
    bool checks_done = false;
    int16_t file_suffix = 2;
    char file_suffix_text[3] = "02";
    static constexpr int16_t file_slots = 20;
    int16_t printer_limit = 5;
    bool console_ready = false;
    bool message_pending = false;
    bool message_cache_loaded = false;
    uint8_t terminal_record[TERMINAL_RECORD_SIZE] = {};
    uint8_t company_descriptor[COMPANY_DESCRIPTOR_SIZE] = {};
    MessageCacheEntry message_cache[MESSAGE_CACHE_ENTRIES];

    // Constants of the running program file.
    const char* own_name = "KVAR0002.OVR";  // "KVAR0002.OVR" or "KVAR0102.OVR"
    const ProgramEntry* program_table = nullptr;
};

constexpr const char* PRODUCT_MENU_REQUEST = "KVORA.OVR";
constexpr const char* FRONT_END_NAME = "KVORAC.EXE";

extern RunContext ctx;

// Back to the state of a freshly started process (tests).
void reset_run_context();

}  // namespace kv
