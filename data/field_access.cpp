/*
 * Answers -1 to each field or record-buffer request and leaves the caller's buffers untouched.
 */
#include "data/field_access.h"

namespace kv {

int16_t get_field(int16_t, uint16_t, void*, int16_t) { return -1; }  // PLACEHOLDER
int16_t put_field(int16_t, uint16_t, const void*, int16_t) { return -1; }  // PLACEHOLDER
int16_t clear_record_buffer(int16_t, int16_t) { return -1; }  // PLACEHOLDER

}  // namespace kv
