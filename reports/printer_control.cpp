// The printer record of UTCONFIG.DAT and the print modes' start and end sequences.
#include <cstring>

#include "base/result_codes.h"
#include "reports/report_output.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/sys_service.h"

namespace kv {
namespace {

// Keeps one printer's record in the shared print settings and sends the start or end sequence of a
// print mode from it. Loading a printer replaces that record, and later sends read whatever was
// loaded last, so a load has to come before the sends that depend on it.
constexpr const char* CONFIG_FILE = "UTCONFIG.DAT";

int16_t send_mode_sequence(int offset, int16_t mode) {
    if (mode < 0 || mode >= PRINT_MODE_COUNT) return RC_BAD_PATH;
    const uint8_t* sequence = print_settings().printer_record + offset + MODE_SEQUENCE_BYTES * mode;
    // A sequence ends at its first NUL or fills all its bytes unterminated, so it cannot contain a
    // zero byte itself.
    const size_t length = strnlen(reinterpret_cast<const char*>(sequence), MODE_SEQUENCE_BYTES);
    return svc_print(sequence, static_cast<int16_t>(length));
}

int16_t read_printer_record(int16_t printer, char* name, uint8_t* record) {
    int16_t handle = -1;
    int16_t status = svc_open(name, OPEN_SHARED, &handle);
    if (status != 0) return status;
    // The default printer shares the first record with printer 0; printer 3 reads
    // FIRST_PRINTER_RECORD + 3.
    const int32_t number = FIRST_PRINTER_RECORD + (printer == DEFAULT_PRINTER ? 0 : printer);
    status = svc_read(record, number, PRINTER_RECORD_BYTES, handle);
    // Closed before the read status is looked at, so a failed read leaves no open handle.
    svc_close(handle);
    return status;
}

int16_t load_printer_record(int16_t printer) {
    if (printer < 0 || printer > DEFAULT_PRINTER) return RC_BAD_PATH;
    char name[DIR_PATH_BYTES];
    build_path(name, env_dir("VUSER"), CONFIG_FILE);
    // Read aside, so that a failed read leaves the record as it was.
    uint8_t record[PRINTER_RECORD_BYTES];
    const int16_t status = read_printer_record(printer, name, record);
    if (status != 0) return show_message(PLACE_PRINTER_CONTROL, status, name);
    std::memcpy(print_settings().printer_record, record, sizeof record);
    return 0;
}

}  // namespace

int16_t printer_control(int16_t printer, int16_t mode) {
    switch (printer) {
    case PRINTER_SEND_START: return send_mode_sequence(MODE_START_OFFSET, mode);
    case PRINTER_SEND_END: return send_mode_sequence(MODE_END_OFFSET, mode);
    // Any other value counts as a printer number and is range-checked there.
    default: return load_printer_record(printer);
    }
}

}  // namespace kv
