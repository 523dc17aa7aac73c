// Writer of the message file layout (68-byte records, 16-byte header, continuation records).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct MessageEntry {
    int number = 0;
    char type = ' ';
    char display = ' ';
    std::vector<std::string> lines;
};

int16_t write_message_file(const std::string& path, const std::vector<MessageEntry>& entries);

}  // namespace kv
