// Look-up lists: a framed window of seven lines listing the records of another file in key order
// (or record-number order), each with one descriptive field, from which the user picks the record
// a field names. The list is defined by a kind-6 record of the screen format at the field's row
// and column:
//
//   bytes  content
//   8-9    key field number (big-endian); 0 = list by record number, a negative value counts as
//          its absolute value
//   10-11  field shown beside each key (data record field)
//   12-16  application code of the data and index file, NUL-terminated; blank = the field's
//   17     file number of the data file
//   18     file number of the index file; 0 = no index (list by record number)
//   19     "R" = keys are right-aligned in the field width
#pragma once

#include <cstdint>

namespace kv {

enum : int {
    LOOK_UP_KEY_FIELD = 8,
    LOOK_UP_SHOWN_FIELD = 10,
    LOOK_UP_APP_CODE = 12,
    LOOK_UP_DATA_FILE = 17,
    LOOK_UP_INDEX_FILE = 18,
    LOOK_UP_ALIGN = 19,
};

enum : int16_t {
    PICK_TEST = 0,  // only tell whether the field has a usable list
    PICK_RUN = 1,   // show the list and let the user pick
};

constexpr int16_t PLACE_LOOK_UP = 152;
constexpr int LOOK_UP_LINES = 7;
constexpr int LOOK_UP_SEARCH_CHARS = 40;

// Test mode: 0 when the field record has a usable list, 45 otherwise (nothing shown). Run mode:
// 0 when an entry was picked (its key replaces `text`, which has room for the field width and a
// NUL, and its record number becomes the look-up result); 45 when the user left the list or it
// could not be shown (after its message at place 152).
int16_t pick_list(uint8_t* field_record, char* text, int16_t mode);

// The record number of the entry last picked from a look-up list; 0 while a list is open and
// after leaving one without a pick. Read by the programs after a pick.
int32_t& look_up_result();

}  // namespace kv
