// Field display: a group's background (labels and lines), its values shown, blanked or its area
// cleared, and the conversion of one field value to its text, on the screen or for a report.
#pragma once

#include <cstdint>

namespace kv {

// Rows (and columns) of show_field that do not name a screen position.
enum : int {
    SHOW_CONVERT = -1,        // the text is only left in work_text
    SHOW_SAMPLE = -2,         // work_text gets "X" over the width
    SHOW_TRAILING_SIGN = -3,  // report conversions from here down
    SHOW_CREDIT = -4,         // no sign, "CR" after a negative amount
    SHOW_PARENTHESES = -5,    // negative amounts in "(...)"
    SHOW_NO_SIGN = -6,
    // below -6: the amount negated and the code raised by 4 once
};

constexpr int16_t PLACE_SHOW_VALUE = 38;

// Draws the labels and lines of a group; 0, or 44 after its message (place 39).
int16_t draw_group(int group);
// Shows every field of the group at repeat `repeat`; 0 (errors are shown at place 37).
int16_t show_group(int group, int repeat);
// Blanks every field of the group at repeat `repeat`; 0.
int16_t blank_group(int group, int repeat);
// Blanks the group's area (rows and columns of its header); 0, or 44 after its message.
int16_t clear_group_area(int group);
// Shows or converts one field (see the SHOW_* codes); 0 or an error number. The text converted
// is left in work_text.
int16_t show_field(uint8_t* record, int row, int col);

}  // namespace kv
