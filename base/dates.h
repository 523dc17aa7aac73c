// The terminal's working date and the dates typed against it.
#pragma once

#include <cstdint>

namespace kv {

constexpr int DATE_BYTES = 9;  // "MM/DD/YY" and its NUL
constexpr const char* INVALID_DATE = "00/00/00";

// The working date of the terminal record, at most eight characters.
void working_date(char (&date)[DATE_BYTES]);

// Validates the date in `work_text` (MMDD, MM?DD, MMDDYY, MM?DD?YY, or "." for the working date)
// and leaves it there in full form, or "00/00/00" when it is not a date. Returns 0.
int16_t normalize_date();

}  // namespace kv
