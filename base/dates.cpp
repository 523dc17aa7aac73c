#include "base/dates.h"

#include <cstring>

#include "base/format.h"
#include "base/run_context.h"
#include "base/text.h"

namespace kv {

namespace {

// The forms a date may be typed in, by length: where the day and the year stand (-1: the year of
// the working date), and whether the divider is the typed one or the working date's.
struct DateLayout {
    size_t length;
    int day_at;
    int year_at;
    bool typed_divider;
};
constexpr DateLayout DATE_LAYOUTS[] = {
    {4, 2, -1, false},  // MMDD
    {5, 3, -1, true},   // MM?DD
    {6, 2, 4, false},   // MMDDYY
    {8, 3, 6, true},    // MM?DD?YY
};

const int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leap_year(int year, char divider) {
    return year % 4 == 0 && !(year == 0 && divider == '.');
}

bool valid_date(int month, int day, int year, char divider) {
    if (month < 1 || month > 12 || year < 0 || year > 99 || day < 1)
        return false;
    const int days = month == 2 && leap_year(year, divider) ? 29 : MONTH_DAYS[month - 1];
    return day <= days;
}

}  // namespace

void working_date(char (&date)[DATE_BYTES]) {
    const auto* stored = reinterpret_cast<const char*>(ctx.terminal_record + TR_WORKING_DATE);
    format_to_buffer(date, "%.8s", stored);
}

int16_t normalize_date() {
    char* text = ctx.work_text;
    char working[DATE_BYTES] = {};  // a short working date leaves no year and no divider
    working_date(working);
    if (text[0] == '.')
        format_to_buffer(text, WORK_TEXT_SIZE, "%s", working);

    const size_t length = strnlen(text, WORK_TEXT_SIZE);
    const DateLayout* layout = nullptr;
    for (const DateLayout& candidate : DATE_LAYOUTS)
        if (candidate.length == length)
            layout = &candidate;
    if (layout != nullptr) {
        const int month = digits_value(text, 2);
        const int day = digits_value(text + layout->day_at, 2);
        const int year = digits_value(layout->year_at < 0 ? working + 6 : text + layout->year_at, 2);
        const char divider = (layout->typed_divider ? text[2] : working[2]) == '.' ? '.' : '/';
        if (valid_date(month, day, year, divider)) {
            format_to_buffer(text, WORK_TEXT_SIZE, "%02d%c%02d%c%02d", month, divider, day,
                             divider, year);
            return 0;
        }
    }
    format_to_buffer(text, WORK_TEXT_SIZE, "%s", INVALID_DATE);
    return 0;
}

}  // namespace kv
