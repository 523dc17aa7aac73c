// Form entry: walking the fields of one form group with the line editor, converting, checking
// and storing what was typed, moving back, jumping and ending early, help, look-up lists and the
// calculator.
#pragma once

#include <cstdint>

namespace kv {

// Resume positions of enter_form.
constexpr int16_t FORM_START = 0;      // in: first enterable field; out: group completed
constexpr int16_t FORM_ENDED = -1;     // out: the user ended the group early
constexpr int16_t FORM_FROM_LAST = -2; // in: last enterable field; out: the user backed out

constexpr int16_t PLACE_FORM_ENTRY = 76;
constexpr int16_t STORE_REJECTED = -1;
constexpr int16_t CHECK_FAILED = -1;

// Enters a group (negative = key mode) at repeat `repeat`, resuming at `*position`. 0 when the
// group is done, 45 when the user backed out of its first field, otherwise the number of a
// message shown because storing failed. A group without fields (message 42), or a field whose
// value cannot be read, ends the program for the module menu after its message.
int16_t enter_form(int group, int repeat, int16_t* position);
// The installed screen layout does not fit the program, which cannot go on: shows the message
// (over any still on show) and gives way to the module menu once the user has read it.
[[noreturn]] void leave_for_layout_fault(int16_t place, int16_t number);
// Whether the user enters a field record: its entry class is I, M or V and it has a width.
bool field_enterable(const uint8_t* field);
// Converts and stores the text (room for 256 bytes) into the current field's record field or
// variable: 0, -1 rejected by the type, range or check rules, else the error of storing.
int16_t store_value(int group, char* text);
// 0 when the current field's text passes its check record, -1 when it fails. A key check may
// complete the text (room for 256 bytes) with the key found.
int16_t check_entry(int group, char* text);
// "D"/"F" 64-bit floating, "I" 16-bit, "L" 32-bit into `destination`; 0, or 21 when the text is
// not a number.
int16_t parse_number(const char* text, void* destination, char type);
// 0 when low <= value <= high as numbers, 1 otherwise or when a text is not a number.
int16_t in_range(const char* low, const char* value, const char* high);

}  // namespace kv
