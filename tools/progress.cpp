/*
 * Keeps one reporter for the whole process in a static pointer and hands each reported step
 * straight to it.
 */
#include "tools/progress.h"

namespace kv {

namespace {

ProgressReporter installed = nullptr;

}  // namespace

ProgressReporter set_progress_reporter(ProgressReporter reporter) {
    const ProgressReporter before = installed;
    installed = reporter;
    return before;
}

void report_progress(const char* file, int32_t done, int32_t total) {
    if (installed != nullptr) installed(file, done, total);
}

}  // namespace kv
