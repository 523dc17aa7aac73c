/*
 * Writes a record file front to back through a writer that remembers its first failure. Once a
 * step has failed, later writes do nothing and end_record_file returns that first result, so
 * callers need not check each write. They must still call the end function, which closes the
 * handle.
 */
#include "files/record_writer.h"

#include <vector>

#include "base/result_codes.h"
#include "platform/os.h"
#include "system/sys_service.h"

namespace kv {

namespace {

int16_t failure(int16_t op) {
    return translate_error(op, os().last_error.error_class, os().last_error.dos_code);
}

}  // namespace

int16_t begin_record_file(RecordWriter& writer, const char* path, uint16_t record_length,
                          const FileHeader& header) {
    writer = RecordWriter{};
    writer.record_length = record_length;
    // Refused before the create, so an existing file survives a bad length; the lower limit keeps
    // the header encoding inside the record buffer.
    if (record_length < FILE_HEADER_BYTES || record_length > 0x7FFF) return writer.result = RC_UNKNOWN;
    if (os().create_file(path) != 0) return writer.result = failure(SVC_CREATE);
    if (os().open_file(path, ShareMode::exclusive, &writer.handle) != 0) {
        writer.handle = -1;
        return writer.result = failure(SVC_OPEN);
    }
    std::vector<uint8_t> record(record_length, 0);
    encode_file_header(header, record.data());
    write_record(writer, record.data());
    return writer.result;
}

void write_record(RecordWriter& writer, const uint8_t* record) {
    if (writer.result != RC_OK) return;
    const int written = os().write(writer.handle, record, writer.record_length);
    if (written < 0) writer.result = failure(SVC_WRITE);
    else if (written != writer.record_length) writer.result = RC_SHORT;
}

int16_t end_record_file(RecordWriter& writer) {
    if (writer.handle >= 0) os().close_file(writer.handle);
    writer.handle = -1;
    return writer.result;
}

}  // namespace kv
