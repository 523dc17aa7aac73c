/*
 * Each pause passes its own fixed number of milliseconds to the platform's sleep, from 1 for the
 * index header to 100 for a held file.
 */
#include "system/retry_pause.h"

#include "platform/os.h"

namespace kv {

namespace {

constexpr int RETRY_PAUSE_MS = 20;
constexpr int HELD_FILE_PAUSE_MS = 100;
constexpr int INDEX_HEADER_PAUSE_MS = 1;

}  // namespace

void pause_before_retry() { os().sleep_ms(RETRY_PAUSE_MS); }

void pause_while_file_held() { os().sleep_ms(HELD_FILE_PAUSE_MS); }

void pause_for_index_header() { os().sleep_ms(INDEX_HEADER_PAUSE_MS); }

}  // namespace kv
