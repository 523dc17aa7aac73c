// Key bytes of the ANSI profile, as the tests type them on a console or a pseudo-terminal.
#pragma once

#include <string>

namespace kv::test::keys {

inline const std::string up = "\x1b[A", down = "\x1b[B", left = "\x1b[D", right = "\x1b[C";
inline const std::string f1 = "\x1bOP", f2 = "\x1bOQ", f3 = "\x1bOR", f6 = "\x1b[17~",
                         f7 = "\x1b[18~", f8 = "\x1b[19~", f9 = "\x1b[20~";
inline const std::string del = "\x1b[3~", backspace = "\x7f", escape = "\x1b";

}  // namespace kv::test::keys
