// The text form of a field's value, shared by the demo data, the CSV export and import and the
// source form of data files, so that each type is written and read back one way:
//
//   type    text                                          example
//   "T"     the characters, trailing blanks left out       Harbourside Supply
//   "I"     a whole number -32768..32767                   -12
//   "L"     a whole number of 32 bits                      100250
//   "J"     a date MM/DD/YY (MM.DD.YY for 2000-2099);     07/04/86
//           empty for no date
//   "F"     a number with at most four decimals, within   1250.75
//           +-214748.3647
//   "D"     a number with at most four decimals            -0.5
//   "Y"     an unsigned whole number, stored most          7
//           significant byte first (0..255 in one byte)
//   "C"     the characters up to the first NUL byte;       A
//           stored padded with NUL bytes
//   other   "0x" and two hex digits per byte               0x00ff10
// A field too short for its type letter is taken as raw bytes of the last form.
//
// An empty text is the cleared value of every type (blanks, zero, no date).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "system/file_control.h"

namespace kv {

// The text of the field's value in the record buffer of the file open on `handle`.
std::string field_text(int16_t handle, const FieldDescriptor& field);

// Stores the value the text gives into the field (through put_field, so key changes are
// tracked); false, with `error` saying what does not fit, when the text is no value of the
// field's type and length (the record buffer is then unchanged).
bool put_field_text(int16_t handle, const FieldDescriptor& field, std::string_view text,
                    std::string* error);

}  // namespace kv
