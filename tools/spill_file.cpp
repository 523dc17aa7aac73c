/*
 * Keeps bytes in a nameless temporary file that is appended to at its end and read at given
 * offsets through one stream. `appending` records whether the last operation was a write, so that
 * a run of appends seeks once and an append after a read seeks back to the end.
 */
#include "tools/spill_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/result_codes.h"

namespace kv {

namespace {

int16_t creation_failure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return RC_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return RC_DENIED;
        case ENOSPC:
        case EDQUOT: return RC_DISK_FULL;
        default: return RC_UNKNOWN;
    }
}

}  // namespace

int16_t create_spill_file(SpillFile* file) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    if (error) return RC_NOT_FOUND;
    std::string path = (directory / "kvspill.XXXXXX").string();
    // mkstemp puts a unique name in place of the X's, in the string itself, and creates the file.
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) return creation_failure(errno);
    file->stream.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    // The stream must be open before the name goes: it opens by path, and its open file keeps the
    // data alive afterwards.
    unlink(path.c_str());
    close(descriptor);
    file->size = 0;
    file->appending = false;
    return file->stream.is_open() ? int16_t{RC_OK} : int16_t{RC_UNKNOWN};
}

int16_t append_spill(SpillFile* file, const void* bytes, size_t length) {
    // A stream that was read from must seek before it writes again.
    if (!file->appending) file->stream.seekp(file->size);
    file->appending = true;
    file->stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    if (!file->stream) return RC_DISK_FULL;
    // Counted after a good write alone, so `size` is where the next append belongs.
    file->size += static_cast<int64_t>(length);
    return RC_OK;
}

int16_t read_spill(SpillFile* file, int64_t offset, void* bytes, size_t length) {
    // An earlier short read leaves the stream in a failed state, in which the read below would
    // fetch nothing.
    file->stream.clear();
    file->appending = false;
    file->stream.seekg(offset);
    file->stream.read(static_cast<char*>(bytes), static_cast<std::streamsize>(length));
    return file->stream.gcount() == static_cast<std::streamsize>(length) ? int16_t{RC_OK}
                                                                         : int16_t{RC_SHORT};
}

}  // namespace kv
