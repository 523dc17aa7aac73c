/*
 * Gives fixed answers for the record operations: -1 from most, and no action for the saved keys.
 * Only report_record_error depends on its input, handing the caller's code back unchanged as its
 * own result.
 */
#include "data/record_ops.h"

namespace kv {

int16_t record_op(int16_t, int32_t*, int16_t, char) { return -1; }  // PLACEHOLDER
int16_t update_keys(int32_t, int16_t, int16_t, int16_t) { return -1; }  // PLACEHOLDER
int16_t build_key(uint8_t*, int32_t, int16_t, int16_t, int16_t*) { return -1; }  // PLACEHOLDER
int32_t find_free_slot(const FileHeader*, int16_t) { return -1; }  // PLACEHOLDER
int16_t lock_file_header(int16_t) { return -1; }  // PLACEHOLDER
int16_t write_file_header(const FileHeader*, int16_t) { return -1; }  // PLACEHOLDER
int16_t report_record_error(int16_t code, int16_t) { return code; }  // PLACEHOLDER
void refresh_saved_keys(int16_t, int16_t) {}  // PLACEHOLDER

}  // namespace kv
