// A small interpreter of the ANSI terminal profile's output: what a user of a 24x80 terminal
// would see. It understands the sequences the profile sends (cursor addressing, clearing,
// attributes) plus UTF-8 text, and keeps a grid of characters with a highlight flag per cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::test {

class ScreenModel {
public:
    explicit ScreenModel(int rows = 25, int cols = 80);

    // Feeds bytes as the terminal would receive them.
    void feed(std::string_view bytes);

    // The text of a row (UTF-8), trailing blanks removed.
    std::string row(int r) const;
    // The whole screen, rows joined by newlines (for failure messages).
    std::string text() const;
    bool contains(std::string_view needle) const;
    // Whether the cell was written with any attribute other than normal.
    bool highlighted(int r, int c) const;
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    int bells() const { return bells_; }

private:
    struct Cell {
        char32_t ch = U' ';
        bool highlight = false;
    };
    void put(char32_t ch);
    void line_feed();
    void control_sequence(char final, const std::string& params);
    Cell& at(int r, int c) { return cells_[r * cols_ + c]; }
    const Cell& at(int r, int c) const { return cells_[r * cols_ + c]; }

    int rows_;
    int cols_;
    std::vector<Cell> cells_;
    int row_ = 0;
    int col_ = 0;
    bool highlight_ = false;
    int bells_ = 0;
    // Parser state.
    enum class State { text, escape, csi, utf8 } state_ = State::text;
    std::string params_;
    char32_t utf8_value_ = 0;
    int utf8_left_ = 0;
};

}  // namespace kv::test
