#include "reports/report_program.h"

#include "frame/chaining.h"

namespace kv {

ReportRun& report_run() {
    static ReportRun run;
    return run;
}

void run_report_program(const ReportProgram&) { run_program("P00"); }  // PLACEHOLDER
void run_report(const ReportProgram&) {}  // PLACEHOLDER
void finish_report(int) {}  // PLACEHOLDER
int16_t read_decimal_settings(int16_t, uint8_t (&)[2]) { return -1; }  // PLACEHOLDER
void bind_page_heading() {}  // PLACEHOLDER
int16_t start_pages(int) { return -1; }  // PLACEHOLDER
void print_with_heading(int, int) {}  // PLACEHOLDER
void add_total(double*, double, int) {}  // PLACEHOLDER
int16_t build_range_keys(IndexRange*, int16_t, int16_t, std::span<const RangeField>) {
    return -1;  // PLACEHOLDER
}
int32_t next_in_range(IndexRange*) { return 0; }  // PLACEHOLDER
bool in_selection(std::span<const RangeField>, int16_t) { return false; }  // PLACEHOLDER
void add_label(int32_t, const LabelRoutines&) {}  // PLACEHOLDER
void print_labels(const LabelRoutines&) {}  // PLACEHOLDER
int16_t alignment_check(int, int, int) { return -1; }  // PLACEHOLDER
void name_order(char*, int) {}  // PLACEHOLDER

}  // namespace kv
