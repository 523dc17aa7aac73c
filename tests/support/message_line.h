// How the tests ask which messages a console showed. A message line names the message after the
// program and its version as place/number: "KVAR01:02.02:121/100 -text" (the module menu's
// message line has no blank: "KVAR00:02.00:9/62-").
#pragma once

#include <string>
#include <vector>

namespace kv::test {

// The messages that console output shows, as "place/number", in the order shown.
std::vector<std::string> messages_in(const std::string& written);

// True when console output shows message `number` of `place`.
bool shows_message(const std::string& written, int place, int number);

}  // namespace kv::test
