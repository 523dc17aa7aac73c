/*
 * Turns a stream of terminal bytes into a grid of character cells. feed is a state machine that
 * takes one byte at a time; its state, parameter text and partial UTF-8 value live in the object,
 * so a sequence may be split between two calls. Characters go through put, which wraps and
 * scrolls, and finished control sequences through control_sequence, which moves the cursor, blanks
 * cells or switches the highlight. The reading methods rebuild UTF-8 text from the cells.
 */
#include "tests/support/screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace kv::test {

namespace {

// The inverse of the decoding in feed: U+20AC becomes the bytes E2 82 AC.
std::string utf8(char32_t ch) {
    std::string out;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

// An empty field counts as 0, so "5;" gives 5 and 0, and an empty string gives a single 0. The
// result therefore has at least one element, which control_sequence relies on when it reads n[0]
// unchecked.
std::vector<int> numbers(const std::string& params) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string::npos) end = params.size();
        out.push_back(end > start ? std::atoi(params.substr(start, end - start).c_str()) : 0);
        start = end + 1;
    }
    return out;
}

}  // namespace

ScreenModel::ScreenModel(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

void ScreenModel::feed(std::string_view bytes) {
    for (unsigned char b : bytes) {
        switch (state_) {
        case State::escape:
            if (b == '[') {
                state_ = State::csi;
                params_.clear();
            } else {
                state_ = State::text;  // other escapes are not part of the profile
            }
            continue;
        case State::csi:
            if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
                params_ += static_cast<char>(b);
            } else {
                control_sequence(static_cast<char>(b), params_);
                state_ = State::text;
            }
            continue;
        case State::utf8:
            if ((b & 0xC0) == 0x80) {
                utf8_value_ = utf8_value_ << 6 | (b & 0x3F);
                if (--utf8_left_ == 0) {
                    put(utf8_value_);
                    state_ = State::text;
                }
                continue;
            }
            state_ = State::text;  // broken sequence: take the byte as new text
            break;
        case State::text:
            break;
        }
        if (b == 0x1B) {
            state_ = State::escape;
        } else if (b == '\r') {
            col_ = 0;
        } else if (b == '\n') {
            line_feed();
        } else if (b == '\b') {
            col_ = std::max(0, col_ - 1);
        } else if (b == '\a') {
            ++bells_;
        } else if (b >= 0xC0) {
            state_ = State::utf8;
            // The lead byte tells how many continuation bytes follow and holds the top bits. For
            // E2 82 AC the value starts as 2 with two bytes left, then grows to 0x82 and 0x20AC.
            utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            utf8_value_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
        } else if (b >= 0x20) {
            put(b);
        }
    }
}

void ScreenModel::put(char32_t ch) {
    // Wrapping waits for the next character: after a write in the last column col_ equals cols_,
    // so filling the bottom row does not scroll by itself.
    if (col_ >= cols_) {
        col_ = 0;
        line_feed();
    }
    at(row_, col_) = Cell{ch, highlight_};
    ++col_;
}

void ScreenModel::line_feed() {
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    // On the bottom row the top row is lost and a blank one comes in below; the column stays.
    std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - cols_, cells_.end(), Cell{});
}

void ScreenModel::control_sequence(char final, const std::string& params) {
    const std::vector<int> n = numbers(params);
    switch (final) {
    case 'H':
    case 'f':
        // Parameters count from 1, and a missing one or 0 means 1: "6;10" gives row 5, column 9.
        // Clamping keeps later cell accesses inside the grid.
        row_ = std::clamp((n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1, 0, rows_ - 1);
        col_ = std::clamp((n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1, 0, cols_ - 1);
        break;
    case 'J':
        if (n[0] == 2) {
            std::fill(cells_.begin(), cells_.end(), Cell{});
        } else if (n[0] == 0) {
            std::fill(cells_.begin() + row_ * cols_ + col_, cells_.end(), Cell{});
        }
        break;
    case 'K':
        for (int c = n[0] == 0 ? col_ : 0; c < cols_; ++c) at(row_, c) = Cell{};
        break;
    case 'm':
        // Codes apply in order, so "0;1" ends highlighted and "1;0" does not; a bare m counts as
        // 0.
        for (int code : n) {
            if (code == 0) highlight_ = false;
            else if (code != 39 && code != 49) highlight_ = true;  // 39/49 only reset colours
        }
        break;
    default:
        break;  // modes, scroll regions and the like do not change what is shown
    }
}

std::string ScreenModel::row(int r) const {
    std::string out;
    if (r < 0 || r >= rows_) return out;
    for (int c = 0; c < cols_; ++c) out += utf8(at(r, c).ch);
    // On an all-blank row npos + 1 wraps to 0, and the whole text is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string ScreenModel::text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += row(r) + "\n";
    return out;
}

bool ScreenModel::contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

bool ScreenModel::highlighted(int r, int c) const {
    return r >= 0 && r < rows_ && c >= 0 && c < cols_ && at(r, c).highlight;
}

}  // namespace kv::test
