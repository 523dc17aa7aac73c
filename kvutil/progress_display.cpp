// The progress of a long command shown on the terminal kvutil runs on: one line, rewritten in
// place, naming the file and how many of its records are done, erased when the file is done.
// Output that goes to a file or a pipe gets none of it.
#include <cstring>
#include <iostream>

#include "kvutil/command.h"
#include "platform/os.h"
#include "tools/progress.h"

namespace kv::kvutil {

namespace {

// Steps shown per file: often enough to see it move, rarely enough to cost nothing.
constexpr int32_t SHOWN_STEPS = 200;

void show_progress(const char* file, int32_t done, int32_t total) {
    const int32_t step = total > SHOWN_STEPS ? total / SHOWN_STEPS : 1;
    if (done != total && done % step != 0) return;
    const char* divider = std::strrchr(file, '/');
    const char* name = divider != nullptr ? divider + 1 : file;
    std::cerr << "\r\x1b[K";
    if (done < total) std::cerr << "kvutil: " << name << ": " << done << " of " << total << " records";
    std::cerr.flush();
}

}  // namespace

void show_progress_on_terminal() {
    if (error_stream_is_terminal()) set_progress_reporter(show_progress);
}

}  // namespace kv::kvutil
