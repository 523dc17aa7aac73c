/*
 * Reads record-file headers, limits walks over a file's slots and finds records by key in sorted
 * files. slots_to_walk passes the header's capacity to walk_limit, which holds it against
 * file_size and the record length in the file control entry. slot_in_use reads just the mark for
 * slot_marked_free to test, and search_sorted uses it to step over free slots.
 */
#include "records/record_file.h"

#include <algorithm>
#include <cstring>

#include "base/file_header.h"
#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "system/file_control.h"
#include "system/messages.h"
#include "system/sys_service.h"
#include "platform/os.h"

namespace kv {

namespace {

constexpr int16_t PLACE_FILE_HEADER = 72;

}  // namespace

int16_t read_file_header(FileHeader* header, int16_t handle, bool lock_held) {
    uint8_t bytes[FILE_HEADER_BYTES];
    int16_t status = lock_held ? svc_read_guarded(bytes, 0, FILE_HEADER_BYTES, handle)
                               : svc_read(bytes, 0, FILE_HEADER_BYTES, handle);
    // On failure `*header` is left untouched, so the result must be tested before the header is
    // used.
    if (status != 0) return show_message(PLACE_FILE_HEADER, status, "");
    *header = decode_file_header(bytes);
    return 0;
}

int64_t file_size(int16_t handle) {
    // This moves the handle's file position to the end.
    if (os().seek(handle, 0, true) < 0) return -1;
    return os().tell(handle);
}

int32_t walk_limit(int16_t handle, int32_t capacity) {
    const int64_t length = file_control(handle).record_length;
    const int64_t size = file_size(handle);
    // With 128-byte records, 1280 bytes hold 10 records, so 9 after the header. A file of 100
    // bytes gives -1, which the clamp below raises to 0.
    const int64_t held = length > 0 && size > 0 ? size / length - 1 : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(capacity, held), 0,
                                                    INT32_MAX));
}

int32_t slots_to_walk(int16_t handle) {
    FileHeader header;
    return read_file_header(&header, handle) == RC_OK ? walk_limit(handle, header.capacity) : 0;
}

bool slot_marked_free(const uint8_t* record) {
    return std::all_of(record, record + FREE_MARK_BYTES, [](uint8_t byte) { return byte == 0xFF; });
}

int16_t slot_in_use(int32_t record, int16_t record_length, int16_t handle, bool check_locks) {
    // Multiplied in 64 bits so that the limit test sees the true offset: record 20,000,000 of 128
    // bytes lies at 2,560,000,000 and is refused.
    int64_t offset = int64_t{record} * record_length;
    if (record < 0 || record_length <= 0 || offset > INT32_MAX) return RC_BAD_RECNO;
    uint8_t mark[FREE_MARK_BYTES];
    int16_t status =
        svc_read_part(mark, FREE_MARK_BYTES, record, record_length, handle, check_locks);
    if (status != 0) return status;
    return slot_marked_free(mark) ? 0 : SLOT_IN_USE;
}

int32_t search_sorted(int32_t first, int32_t last, const void* key, int key_length, void* buffer,
                      int16_t record_length, int key_offset, int16_t handle, int16_t place,
                      int16_t not_found_message) {
    // A key that does not fit the record skips the loop and is reported as not found.
    const bool key_fits = key_length > 0 && key_offset >= 0 && key_offset + key_length <= record_length;
    auto record = static_cast<const uint8_t*>(buffer);
    while (key_fits && first <= last) {
        // For 1 to 10 the probe is 5. If 5 and 6 are free, 7 is compared, and a smaller key leaves
        // 1 to 6.
        int32_t probe = static_cast<int32_t>((int64_t{first} + last) / 2);
        int32_t middle = probe;
        int16_t status = svc_read(buffer, middle, record_length, handle);
        // Free slots hold no key: step over them to the next record in use.
        while (status == 0 && middle <= last && slot_in_use(middle, record_length, handle) == 0) {
            if (++middle <= last) status = svc_read(buffer, middle, record_length, handle);
        }
        if (status != 0) {
            show_message(place, status, "");
            return -status;
        }
        if (middle > last) {
            // Everything from the probe to the end is free; the key can only lie below it.
            last = probe - 1;
            continue;
        }
        // The file must be sorted by these raw bytes, compared as unsigned. Among equal keys,
        // whichever is met first is returned.
        int order = std::memcmp(key, record + key_offset, static_cast<size_t>(key_length));
        if (order == 0) return middle;
        if (order < 0) {
            last = middle - 1;
        } else {
            first = middle + 1;
        }
    }
    show_message(place, not_found_message, "");
    return 0;
}

}  // namespace kv
