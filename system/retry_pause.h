// The pauses of the loops that wait for another console: between the attempts at a record or a
// printer it holds, and, longer, while it holds a whole file open for a user at work on it (the
// waits that also show a message and watch for "Q").
#pragma once

namespace kv {

void pause_before_retry();
void pause_while_file_held();
// Short: an index update holds the index header for a few system calls only.
void pause_for_index_header();

}  // namespace kv
