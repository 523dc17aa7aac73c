/*
 * Loads a fixed-length record file into memory in one pass, then answers for single records out of
 * that buffer. The two read functions differ only in how they open and close the file and share
 * one read loop between them. Pointers into the buffer hold only as long as its bytes are left
 * unchanged.
 */
#include "files/record_reader.h"

#include <cstring>

#include "platform/os.h"
#include "system/sys_service.h"

namespace kv {

namespace {

int16_t failure(int16_t op) {
    return translate_error(op, os().last_error.error_class, os().last_error.dos_code);
}

// Reads a file just opened to its end; the handle stays open.
int16_t read_open_file(int16_t handle, uint16_t record_length, RecordFile* file) {
    *file = RecordFile{record_length, {}};
    uint8_t chunk[4096];
    int got = 0;
    while ((got = os().read(handle, chunk, sizeof chunk)) > 0) {
        // A read may deliver less than a full chunk before the end, so only the bytes it reports
        // are appended and only 0 ends the loop.
        file->bytes.insert(file->bytes.end(), chunk, chunk + got);
    }
    if (got < 0) {
        file->bytes.clear();
        // The error is translated here, before the caller closes the handle, because that further
        // platform call could replace the last error.
        return failure(SVC_READ);
    }
    return 0;
}

}  // namespace

int32_t RecordFile::count() const {
    // With record length 36, 100 bytes count as 2 records; length 0 counts as none instead of
    // dividing by zero.
    return record_length == 0 ? 0 : static_cast<int32_t>(bytes.size() / record_length);
}

const uint8_t* RecordFile::record(int32_t number) const {
    if (number < 0 || number >= count()) return nullptr;
    return bytes.data() + static_cast<size_t>(number) * record_length;
}

bool RecordFile::has_header() const { return bytes.size() >= FILE_HEADER_BYTES; }

FileHeader RecordFile::header() const { return decode_file_header(bytes.data()); }

std::string stored_text(const uint8_t* record, int offset, int width) {
    const auto* text = reinterpret_cast<const char*>(record + offset);
    return std::string(text, strnlen(text, static_cast<size_t>(width)));
}

int16_t read_record_file(const std::string& path, uint16_t record_length, RecordFile* file) {
    *file = RecordFile{record_length, {}};
    int16_t handle = -1;
    if (os().open_file(path.c_str(), ShareMode::shared, &handle) != 0) return failure(SVC_OPEN);
    const int16_t status = read_open_file(handle, record_length, file);
    os().close_file(handle);
    return status;
}

int16_t read_service_record_file(const std::string& path, uint16_t record_length,
                                 RecordFile* file) {
    *file = RecordFile{record_length, {}};
    // svc_open gets a writable buffer, so it works on a copy and the caller's path stays as it
    // was.
    std::string name = path;
    int16_t handle = -1;
    if (int16_t status = svc_open(name.data(), OPEN_SHARED, &handle); status != 0) return status;
    const int16_t status = read_open_file(handle, record_length, file);
    svc_close(handle);
    return status;
}

}  // namespace kv
