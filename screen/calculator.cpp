// The desk calculator.
#include "screen/calculator.h"

namespace kv {

int16_t calculator(char* destination, int length) {
    (void)destination;
    (void)length;
    return 0;  // PLACEHOLDER
}

bool calculator_open() { return false; }  // PLACEHOLDER

}  // namespace kv
