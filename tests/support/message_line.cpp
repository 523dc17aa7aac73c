/*
 * Finds message references in raw console output by pattern, so a message counts even after the
 * screen has moved on, and once for each time it was written.
 */
#include "tests/support/message_line.h"

#include <algorithm>
#include <regex>

namespace kv::test {

std::vector<std::string> messages_in(const std::string& written) {
    // In "KVAR01:02.02:121/100" the version does not match, since a point follows its digits where
    // a slash is needed; the result is "121/100".
    static const std::regex named(":(\\d+)/(\\d+)");
    std::vector<std::string> shown;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), named); it != std::sregex_iterator(); ++it)
        shown.push_back((*it)[1].str() + "/" + (*it)[2].str());
    return shown;
}

bool shows_message(const std::string& written, int place, int number) {
    const std::vector<std::string> shown = messages_in(written);
    return std::find(shown.begin(), shown.end(), std::to_string(place) + "/" + std::to_string(number)) !=
           shown.end();
}

}  // namespace kv::test
