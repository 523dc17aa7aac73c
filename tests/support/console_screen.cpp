/*
 * Sets up the two test consoles and records what ConsoleScreen shows. Output is drained from the
 * fake by follow(), which adds it to the written bytes and feeds it to the screen model; screen()
 * and each untimed key wait call it first, so they see current contents.
 */
#include "tests/support/console_screen.h"

#include <cstring>

#include "base/run_context.h"
#include "frame/process_state.h"
#include "platform/video.h"
#include "system/memory.h"
#include "system/process.h"

namespace kv::test {

// A row takes 160 bytes, 80 cells of two bytes each: row 1, column 2 is at offset 164.
uint16_t colour_memory_word(int row, int col) {
    return video_load(VIDEO_COLOUR_SEGMENT, row * 160 + col * 2);
}

void BareConsoleTest::SetUp() {
    reset_process_state();
    ctx.terminal_known = true;
    reset_console_windows();
}

void BareConsoleTest::set_terminal_text(int offset, std::string_view text) {
    // Clears the whole entry so no tail of a longer earlier text remains. The text must not exceed
    // TR_FIELD_WIDTH, or the copy runs into what follows.
    std::memset(&ctx.terminal_record[offset], 0, TR_FIELD_WIDTH);
    std::memcpy(&ctx.terminal_record[offset], text.data(), text.size());
}

void BareConsoleTest::use_pc_method(uint8_t adapter) {
    for (int i = 0; i < 7; ++i) {
        ctx.terminal_record[TR_ATTRIBUTES + i * TR_FIELD_WIDTH] = DISTINCT_ATTRIBUTES[i];
    }
    ctx.terminal_record[TR_ADAPTER] = adapter;
    configure_console();
    clear_screen();
    fake.take_output();
}

ConsoleScreen::ConsoleScreen() : model_(24, 80) {
    reset_process_state();
    TerminalRecord record = ansi_terminal_record("CONSOLE 1", "01/15/86", OUTPUT_SEQUENCES);
    std::memcpy(ctx.terminal_record, record.data(), record.size());
    terminal_number();
    configure_console();
    clear_screen();
    follow();
}

ConsoleScreen::~ConsoleScreen() { reset_process_state(); }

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
    // A negative timeout marks a wait for a key; timed reads leave no snapshot and use up no
    // answer.
    if (timeout_ms < 0) {
        follow();
        std::vector<std::string> rows;
        for (int r = 0; r < 24; ++r) rows.push_back(model_.row(r));
        waits_.push_back(std::move(rows));
        if (!console_input_waiting() && !answers_.empty()) {
            // Recorded after the snapshot is stored: if wait 0 finds keys typed ahead and wait 1
            // does not, answer 0 is paired with wait 1.
            answered_.push_back(waits_.size() - 1);
            type_keys(answers_.front());
            answers_.pop_front();
        }
    }
    return FakeOs::console_read(timeout_ms);
}

}  // namespace kv::test
