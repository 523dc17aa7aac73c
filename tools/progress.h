// How far a long run over the records of a file has come, for an administrator watching it.
// The tools report every step; whoever runs them may install a reporter that shows it (kvutil
// does on a terminal). Without one, reporting does nothing.
#pragma once

#include <cstdint>

namespace kv {

// The file's name, the records done so far and the records to do in all.
using ProgressReporter = void (*)(const char* file, int32_t done, int32_t total);

// Installs `reporter` (nullptr: none); returns the one before.
ProgressReporter set_progress_reporter(ProgressReporter reporter);
void report_progress(const char* file, int32_t done, int32_t total);

}  // namespace kv
