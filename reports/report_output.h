// Report output: where a report goes (screen, printer, printer with a print mode, the terminal's
// auxiliary port, a disk file), the dialogue that chooses it, the printer's mode sequences, and
// the line and page control every report prints through. The report control block and the
// print settings are process-wide and shared with report formats and section printing.
//
// Printer records come from UTCONFIG.DAT (VUSER directory), printer p in record p + 33 (810 bytes;
// printers 0 and 99 use record 33):
//   25 + 15m    15  sequence that starts print mode m (0..9), NUL-terminated
//   175 + 15m   15  sequence that ends print mode m
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Output devices, by the letter the user answers with; 0 when none is selected.
enum : uint8_t {
    DEVICE_NONE = 0,
    DEVICE_SCREEN = 'S',
    DEVICE_PRINTER = 'P',
    DEVICE_COMPRESSED = 'C',  // printer framed by a print mode's start and end sequences
    DEVICE_AUX_PORT = 'A',    // the terminal's own printer port, through the console
    DEVICE_FILE = 'F',
};

// The output file handle while a file is selected but not open.
constexpr int16_t OUTPUT_FILE_SELECTED = 255;
// The printer number used when the printer limit leaves no choice.
constexpr int16_t DEFAULT_PRINTER = 99;
constexpr int PRINT_MODE_COUNT = 10;
constexpr int PRINTER_RECORD_BYTES = 810;
constexpr int32_t FIRST_PRINTER_RECORD = 33;
constexpr int MODE_SEQUENCE_BYTES = 15;
constexpr int MODE_START_OFFSET = 25;
constexpr int MODE_END_OFFSET = 175;
constexpr int OUTPUT_FILE_NAME_LENGTH = 50;
// The line being built: the widest line and its "\r\n" and NUL.
constexpr int LINE_BUFFER_BYTES = 246;
constexpr int MAX_LINE_WIDTH = LINE_BUFFER_BYTES - 3;
// Bytes of output gathered for a file or a printer before they go out in one transfer.
constexpr size_t OUTPUT_BUFFER_BYTES = 8192;
// The least time between two looks at the keyboard for the interrupt key during a printout.
constexpr int64_t KEYBOARD_LOOK_MS = 5;
// Lines shown on the screen between two "Please Enter RTN To Continue:" pauses.
constexpr int SCREEN_PAUSE_LINES = 20;

// Place numbers of the messages shown here.
constexpr int16_t PLACE_OUTPUT_WRITE = 66;
constexpr int16_t PLACE_DEVICE_DIALOGUE = 69;
constexpr int16_t PLACE_PRINTER_CONTROL = 78;

struct ReportFormatRecord;

// The report control block. Its cleared state has every byte 0xFF (handles -1, pointers with all
// bits set, device 0xFF): the state of no report format loaded.
struct ReportControl {
    int16_t format_handle;                // open report format file, -1 when closed
    int16_t output_handle;                // open output file; OUTPUT_FILE_SELECTED; -1 none
    int32_t format_last_record;           // highest record number of the report format file
    ReportFormatRecord* format_table;     // the loaded format, in full
    uint8_t* variable_entries;            // the format's variables when read record by record
    uint8_t* variable_area;               // storage of the format's variables
    uint8_t device;                       // DEVICE_*, 0xFF cleared
};

struct PrintSettings {
    char output_file_name[OUTPUT_FILE_NAME_LENGTH + 1];  // typed for device "F"
    int16_t print_mode;                                  // 0..9, with device "C"
    uint8_t printer_record[PRINTER_RECORD_BYTES];        // loaded by printer_control
    uint8_t page_length;
    uint8_t line_width;
    uint8_t bottom_lines;      // lines at the foot of a page that sections may not use
    uint8_t line_count;        // lines printed on the current page
    uint8_t selected_format;
    int16_t keyboard_check;    // 1: print_line looks for the interrupt key
    int16_t exclamation_count; // "!" typed in a row; two stop the keyboard checks
    int16_t section_check;     // 1: the section being printed allows the keyboard check
};

ReportControl& report_control();
PrintSettings& print_settings();
// Which repeat of a repeated line section printing is filling (from 0); belongs to the
// printout, so abandoning a printout starts it again at 0.
int16_t& repeat_column();

// Every byte of the block 0xFF.
void clear_report_control();
// True in the cleared state: format file handle -1 and the variable entry table all bits set.
bool report_control_cleared();
// What program initialisation leaves: both handles -1, device 0xFF, no format table and no
// variable entry table.
void reset_report_control();

// The line width in force, never more than the line buffer holds.
int effective_line_width();
// Blanks over the line width in force, ended there.
void blank_report_line(char (&line)[LINE_BUFFER_BYTES]);

// 0 with the device chosen and announced on row 22; 45 when the user backed out (device 0).
int16_t select_output_device();

// The printer argument of printer_control besides a printer number.
constexpr int16_t PRINTER_SEND_START = -1;
constexpr int16_t PRINTER_SEND_END = -2;
// A printer number (99 counts as 0) loads that printer's record, which keeps its contents when
// the read fails; PRINTER_SEND_START / PRINTER_SEND_END print the sequence of print mode `mode`.
// 0, the status shown at place 78, or RC_BAD_PATH for a printer or mode out of range.
int16_t printer_control(int16_t printer, int16_t mode);

int16_t begin_output();
// Sends the line to the device and counts it; the buffer is left as a blank line of the line
// width.
void print_line(char (&line)[LINE_BUFFER_BYTES]);
int16_t end_page();
// Sends the lines gathered for a file or a printer: at each page end, before the keyboard is
// looked at, before the output is suspended or closed, and at the end.
void flush_report_output();
// Sends what is gathered and detaches the printer; a printout that did not all arrive is shown
// in a window naming the printer.
void detach_report_printer();
int16_t end_output();
int16_t close_output();
// With the keyboard check on, takes the keys waiting: "!!" stops the checks for the printout,
// "S" offers Continue, Abort Print (the report starts again) and Module Menu.
void check_print_interrupt();
// Continue, Abort Print and Module Menu; returns when the user chose Continue.
void offer_interrupt_choices();

}  // namespace kv
