// Result codes in words ("not found (1)") and the error texts of the utility's checks.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

std::string result_text(int16_t code);

// Sets `error` to `why` and gives false: how a check that fails says why.
bool refuse(std::string* error, std::string why);

}  // namespace kv
