// What the tests of the message file and of the message source share: entries spelled out as
// one readable line each, so that lists of them compare with a useful failure text.
#pragma once

#include <string>
#include <vector>

#include "files/message_file.h"

namespace kv::test {

// One readable line per message: number, type and display, then each line after a "|".
inline std::vector<std::string> described(const std::vector<MessageEntry>& entries) {
    std::vector<std::string> out;
    for (const MessageEntry& entry : entries) {
        std::string text = std::to_string(entry.number) + " " + entry.type + entry.display;
        for (const std::string& line : entry.lines) text += "|" + line;
        out.push_back(text);
    }
    return out;
}

}  // namespace kv::test
