#include "reports/statement_message_list.h"

#include "base/format.h"

namespace kv {

void period_label(int record, const AgingLimits& limits, char (&label)[PERIOD_LABEL_BYTES]) {
    const int16_t* days = limits.days;
    label[0] = '\0';
    switch (record) {
    case 1:
        format_to_buffer(label, "Before  %-4d     ", days[0]);
        break;
    case 2:
    case 3:
    case 4:
        format_to_buffer(label, "%-4d to %-4d   ", days[record - 2] + 1, days[record - 1]);
        break;
    case 5:
        format_to_buffer(label, "Over    %-4d    ", days[AGING_LIMITS - 1]);
        break;
    case 6:
        format_to_buffer(label, "Over Credit Limit");
        break;
    default:
        break;
    }
}

}  // namespace kv
