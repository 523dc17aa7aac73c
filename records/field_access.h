// Field access by record type and field number: values move between a file's record buffer and
// program variables, converted between stored and working forms. Key fields with a saved copy
// track whether their value differs from it, so a rewrite touches only the indexes it must.
//
//   type  stored in the record                        working form
//   "D"   8-byte double, processor order              the same 8 bytes (kept at 4 decimals)
//   "F"   signed 32-bit big-endian, ten-thousandths   double
//   "I"   signed 16-bit big-endian                    int16_t
//   "J"   signed 32-bit big-endian (day number)       int32_t
//   "L"   signed 32-bit big-endian                    int32_t
//   "T"   L characters padded with blanks             L characters and a NUL (L + 1 bytes)
//   other L bytes                                     the same L bytes
#pragma once

#include <cstdint>

namespace kv {

// The bytes the stored form of a type letter takes ("D" 8, "F", "J", "L" 4, "I" 2), or 0 for
// the types stored in the field's own length. A field shorter than this cannot hold its type.
int stored_width(uint8_t type_letter);

constexpr int16_t PLACE_GET_FIELD = 51;
constexpr int16_t PLACE_PUT_FIELD = 70;

// 0, or 35 after its message when the dictionary has no such field (destination unchanged).
int16_t get_field(int16_t record_type, uint16_t field_number, void* destination, int16_t handle);
// 0, or 35 after its message when the dictionary has no such field (record unchanged).
int16_t put_field(int16_t record_type, uint16_t field_number, const void* source, int16_t handle);
// Text fields of the record type become blanks and all others zero; changed key states go back
// to unchanged. Returns 0.
int16_t clear_record_buffer(int16_t record_type, int16_t handle);

}  // namespace kv
