#include "reports/report_output.h"

namespace kv {

ReportControl& report_control() { static ReportControl c{}; return c; }  // PLACEHOLDER
PrintSettings& print_settings() { static PrintSettings s{}; return s; }  // PLACEHOLDER
char (&report_line())[LINE_BUFFER_BYTES] { static char l[LINE_BUFFER_BYTES]; return l; }  // PLACEHOLDER
int16_t& repeat_column() { static int16_t r = 0; return r; }  // PLACEHOLDER
void clear_report_control() {}  // PLACEHOLDER
bool report_control_cleared() { return false; }  // PLACEHOLDER
void reset_report_control() {}  // PLACEHOLDER
int effective_line_width() { return -1; }  // PLACEHOLDER
int16_t select_output_device() { return -1; }  // PLACEHOLDER
int16_t printer_control(int16_t, int16_t) { return -1; }  // PLACEHOLDER
int16_t begin_output() { return -1; }  // PLACEHOLDER
void print_line(char (&)[LINE_BUFFER_BYTES]) {}  // PLACEHOLDER
int16_t end_page() { return -1; }  // PLACEHOLDER
int16_t end_output() { return -1; }  // PLACEHOLDER
int16_t close_output() { return -1; }  // PLACEHOLDER
void check_print_interrupt() {}  // PLACEHOLDER

}  // namespace kv
