/*
 * Keeps the entries in one static table and hands them out by reference, so changes last until
 * cleared.
 */
#include "system/file_control.h"

namespace kv {

namespace {
FileControl table[FILE_CONTROL_SLOTS];
FileControl out_of_range;
}  // namespace

FileControl& file_control(int16_t handle) {
    if (handle < 0 || handle >= FILE_CONTROL_SLOTS) {
        out_of_range = FileControl{};
        return out_of_range;
    }
    return table[handle];
}

void clear_file_control(int16_t handle) {
    // Overwrites the entry's pointers without freeing what they point to.
    if (handle >= 0 && handle < FILE_CONTROL_SLOTS) table[handle] = FileControl{};
}

}  // namespace kv
