// Tax master maintenance KVAR06: adds, changes, deletes and shows the sales tax codes of file 12,
// numbered by their place in the file. Each code holds one value, entered either as a limit
// ("L", group 4) or as a base ("B", group 5), and the department it belongs to.
#pragma once

#include <cstdint>

namespace kv {

// Fields of the tax record (file 12, record type 2) that the program itself touches.
enum : uint16_t {
    TAX_VALUE = 131,
    TAX_VALUE_FORM = 132,  // "L" or "B"; "B" whenever the value is 0
    TAX_DEPARTMENT = 133,  // an active record of the department file
};

// The entry routine of program KVAR06; ends only by chaining to another program.
int16_t KVAR06();

}  // namespace kv
