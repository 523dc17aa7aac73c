#include "tools/spill_file.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kv {

bool create_spill_file(SpillFile* file) {
    const char* directory = std::getenv("TMPDIR");
    std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                       "/kvspill.XXXXXX";
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) return false;
    file->stream.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    unlink(path.c_str());
    close(descriptor);
    file->size = 0;
    file->appending = false;
    return file->stream.is_open();
}

bool append_spill(SpillFile* file, const void* bytes, size_t length) {
    // A stream that was read from must seek before it writes again.
    if (!file->appending) file->stream.seekp(file->size);
    file->appending = true;
    file->stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    if (!file->stream) return false;
    file->size += static_cast<int64_t>(length);
    return true;
}

bool read_spill(SpillFile* file, int64_t offset, void* bytes, size_t length) {
    file->stream.clear();
    file->appending = false;
    file->stream.seekg(offset);
    file->stream.read(static_cast<char*>(bytes), static_cast<std::streamsize>(length));
    return file->stream.gcount() == static_cast<std::streamsize>(length);
}

}  // namespace kv
