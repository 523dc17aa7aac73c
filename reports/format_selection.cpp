#include "reports/report_format.h"

namespace kv {

int16_t select_report_format(int16_t*) { return -1; }  // PLACEHOLDER
int16_t list_report_formats(int16_t*) { return -1; }  // PLACEHOLDER
int16_t format_title(const char*, const char*, int, char (&)[REPORT_TITLE_BYTES]) { return -1; }  // PLACEHOLDER
int16_t list_capacity(int, int16_t*) { return -1; }  // PLACEHOLDER

}  // namespace kv
