#include "util/message_file.h"

namespace kv {

int16_t write_message_file(const std::string&, const std::vector<MessageEntry>&) {
    return -1;  // PLACEHOLDER
}

}  // namespace kv
