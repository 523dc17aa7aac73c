#include "reports/report_format.h"

namespace kv {

int16_t load_report_format() { return -1; }  // PLACEHOLDER
int16_t load_variable_entries(int32_t) { return -1; }  // PLACEHOLDER
int16_t free_report_format() { return -1; }  // PLACEHOLDER
int16_t read_section_record(int, int, ReportFormatRecord*) { return -1; }  // PLACEHOLDER
uint8_t* find_report_variable(int, uint16_t) { return nullptr; }  // PLACEHOLDER

}  // namespace kv
