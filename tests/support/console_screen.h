// Consoles under the platform fake for tests.
//
// ConsoleScreen, for tests of what the user sees: the run-time state starts fresh, the terminal
// record is the ANSI profile, the console is set up and the screen cleared (so windows record
// and restore). Everything written is fed to a screen model, and a copy of the screen is kept
// each time the program waits for a key, so that a window that is closed again afterwards can
// still be looked at.
//
// BareConsoleTest, the fixture of tests of the console layer itself: the run-time state starts
// fresh, the terminal counts as known with an all-zero record that each test fills in as it
// needs, and no window is open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_os.h"
#include "system/console.h"
#include "tests/support/ansi_terminal.h"
#include "tests/support/keys.h"
#include "tests/support/screen_model.h"

namespace kv::test {

class ConsoleScreen : public FakeOs {
public:
    ConsoleScreen();
    ~ConsoleScreen() override;

    // The screen as it is now.
    const ScreenModel& screen();
    // The screens seen at each wait for a key, in order.
    const std::vector<std::vector<std::string>>& waits() const { return waits_; }
    // Row r of the screen at the wait with that index.
    const std::string& seen(size_t wait, int r) const { return waits_.at(wait).at(r); }
    // The same from column `col` on ("" when the row ends before it).
    std::string seen(size_t wait, int r, int col) const { return from(seen(wait, r), col); }
    static std::string from(const std::string& row, int col) {
        return row.size() > static_cast<size_t>(col) ? row.substr(col) : "";
    }
    // Keys the user types only once the program waits for a key with nothing typed ahead (so
    // that discarding typed-ahead keys does not see them); one string per such wait.
    void answer(const std::string& keys) { answers_.push_back(keys); }
    // The screen the user saw when giving answer i.
    const std::vector<std::string>& at_answer(size_t i) const { return waits_.at(answered_.at(i)); }
    // All the bytes written since construction.
    const std::string& written() { return screen(), written_; }

    int console_read(int timeout_ms) override;

private:
    void follow();

    ScreenModel model_;
    std::string written_;
    std::vector<std::vector<std::string>> waits_;
    std::deque<std::string> answers_;
    std::vector<size_t> answered_;  // index of the wait of each answer given
};

// One attribute byte for each attribute flag (normal, prompt, error, header, entry, window,
// calculator), so that a cell of the text memory tells which flag wrote it.
inline constexpr uint8_t DISTINCT_ATTRIBUTES[7] = {0x07, 0x70, 0x4F, 0x1E, 0x0F, 0x2F, 0x3F};

// The character and attribute word of a cell of the colour text memory.
uint16_t colour_memory_word(int row, int col);

class BareConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Puts `text` into the 25-byte entry of the terminal record at `offset`, NUL-padded.
    static void set_terminal_text(int offset, std::string_view text);
    // Drives the console through a PC method (`adapter`) with DISTINCT_ATTRIBUTES, on a cleared
    // screen, with nothing of the set-up left in the output.
    void use_pc_method(uint8_t adapter = OUTPUT_COLOUR_MEMORY);

    FakeOs fake;
};

}  // namespace kv::test
