#include "tests/support/console_screen.h"

#include <cstring>

#include "frame/memory.h"
#include "frame/run_context.h"
#include "frame/startup.h"
#include "screen/console.h"

namespace kv::test {

ConsoleScreen::ConsoleScreen() : model_(24, 80) {
    reset_run_context();
    mem_reset();
    console_state() = ConsoleState{};
    TerminalRecord record = ansi_terminal_record("CONSOLE 1", "01/15/86", OUTPUT_SEQUENCES);
    std::memcpy(ctx.terminal_record, record.data(), record.size());
    terminal_number();
    configure_console();
    clear_screen();
    follow();
}

ConsoleScreen::~ConsoleScreen() {
    console_state() = ConsoleState{};
    reset_run_context();
    mem_reset();
}

void ConsoleScreen::follow() {
    std::string bytes = take_output();
    written_ += bytes;
    model_.feed(bytes);
}

const ScreenModel& ConsoleScreen::screen() {
    follow();
    return model_;
}

int ConsoleScreen::console_read(int timeout_ms) {
    if (timeout_ms < 0) {
        follow();
        std::vector<std::string> rows;
        for (int r = 0; r < 24; ++r) rows.push_back(model_.row(r));
        waits_.push_back(std::move(rows));
        if (!console_input_waiting() && !answers_.empty()) {
            answered_.push_back(waits_.size() - 1);
            type_keys(answers_.front());
            answers_.pop_front();
        }
    }
    return FakeOs::console_read(timeout_ms);
}

}  // namespace kv::test
