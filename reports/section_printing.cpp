#include "reports/report_format.h"

namespace kv {

int16_t section_info(int, SectionInfo*) { return -1; }  // PLACEHOLDER
int16_t print_section(int, int, char) { return -1; }  // PLACEHOLDER
void place_item(int, int, char) {}  // PLACEHOLDER
char (&section_line())[LINE_BUFFER_BYTES] { static char line[LINE_BUFFER_BYTES]; return line; }  // PLACEHOLDER
ReportFormatRecord& current_item() { static ReportFormatRecord record; return record; }  // PLACEHOLDER

}  // namespace kv
