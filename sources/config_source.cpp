/*
 * Translates terminal, printer, profile, application and company settings between their binary
 * files and a line-based text source. To compile, each line goes through small checks that set the
 * error and return false, and the first fault ends the work. Terminal and printer sources are
 * built block by block: a header line stores the block before it and begins a new one, whose lines
 * fill a record. One table of record fields drives both the reading and the writing of terminal
 * lines, so the two directions agree. The opposite direction reads a file into structures first
 * and then writes them as source text.
 */
#include "sources/config_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "base/result_codes.h"
#include "base/stored_numbers.h"
#include "files/record_reader.h"
#include "frame/program_init.h"
#include "records/record_file.h"
#include "system/console.h"

namespace kv {

namespace {

// --- terminal record fields ---------------------------------------------------------------

enum class FieldKind { text, keys, character, number, form, order, adapter, date, company };

// When a record must have a field: always, only without a display adapter (escape sequences),
// only with one, or never.
enum class Need { always, sequences, adapter, optional };

// One row ties the words of a source line to a byte range of the terminal record. put_field_value
// and field_value_source both work from it, and the position of a row is also its index in
// Block::given.
struct RecordField {
    const char* keyword;
    const char* item;  // the second word naming the field, or nullptr
    FieldKind kind;
    // Counted in bytes from the start of the record; several key rows share an offset because a
    // cursor key and its far form lie in one field.
    int offset;
    int width;
    Need need;
    bool far_form = false;  // keys: the far form of a cursor key, kept after its own sequences
};

// Every field of a terminal record, in record order (the order of decompiled sources).
constexpr RecordField RECORD_FIELDS[] = {
    {"station-name", nullptr, FieldKind::text, TR_STATION_NAME, TR_FIELD_WIDTH, Need::optional},
    {"clear-screen", nullptr, FieldKind::text, TR_CLEAR_SCREEN, TR_FIELD_WIDTH, Need::sequences},
    {"attribute", "normal", FieldKind::text, TR_ATTRIBUTES + 0 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"attribute", "prompt", FieldKind::text, TR_ATTRIBUTES + 1 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"attribute", "error", FieldKind::text, TR_ATTRIBUTES + 2 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"attribute", "header", FieldKind::text, TR_ATTRIBUTES + 3 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"attribute", "entry", FieldKind::text, TR_ATTRIBUTES + 4 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"attribute", "window", FieldKind::text, TR_ATTRIBUTES + 5 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"attribute", "calculator", FieldKind::text, TR_ATTRIBUTES + 6 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::adapter},
    {"aux-on", nullptr, FieldKind::text, TR_AUX_ON, TR_FIELD_WIDTH, Need::optional},
    {"aux-off", nullptr, FieldKind::text, TR_AUX_OFF, TR_FIELD_WIDTH, Need::optional},
    {"report-start", nullptr, FieldKind::text, TR_REPORT_START, TR_FIELD_WIDTH, Need::optional},
    {"key", "up", FieldKind::keys, TR_KEY_SEQUENCES + 0 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "down", FieldKind::keys, TR_KEY_SEQUENCES + 1 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "left", FieldKind::keys, TR_KEY_SEQUENCES + 2 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "right", FieldKind::keys, TR_KEY_SEQUENCES + 3 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f1", FieldKind::keys, TR_KEY_SEQUENCES + 4 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f2", FieldKind::keys, TR_KEY_SEQUENCES + 5 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f3", FieldKind::keys, TR_KEY_SEQUENCES + 6 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f4", FieldKind::keys, TR_KEY_SEQUENCES + 7 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f5", FieldKind::keys, TR_KEY_SEQUENCES + 8 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f6", FieldKind::keys, TR_KEY_SEQUENCES + 9 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f7", FieldKind::keys, TR_KEY_SEQUENCES + 10 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f8", FieldKind::keys, TR_KEY_SEQUENCES + 11 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "f9", FieldKind::keys, TR_KEY_SEQUENCES + 12 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "delete", FieldKind::keys, TR_KEY_SEQUENCES + 13 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "backspace", FieldKind::keys, TR_KEY_SEQUENCES + 14 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "escape", FieldKind::keys, TR_KEY_SEQUENCES + 15 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional},
    {"key", "page-up", FieldKind::keys, TR_KEY_SEQUENCES + 0 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional, true},
    {"key", "page-down", FieldKind::keys, TR_KEY_SEQUENCES + 1 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional, true},
    {"key", "home", FieldKind::keys, TR_KEY_SEQUENCES + 2 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional, true},
    {"key", "end", FieldKind::keys, TR_KEY_SEQUENCES + 3 * TR_FIELD_WIDTH, TR_FIELD_WIDTH,
     Need::optional, true},
    {"fill", nullptr, FieldKind::character, TR_FILL_CHAR, 1, Need::always},
    {"vertical", nullptr, FieldKind::character, TR_VERTICAL, 1, Need::always},
    {"horizontal", nullptr, FieldKind::character, TR_HORIZONTAL, 1, Need::always},
    {"top-left", nullptr, FieldKind::character, TR_TOP_LEFT, 1, Need::always},
    {"top-right", nullptr, FieldKind::character, TR_TOP_RIGHT, 1, Need::always},
    {"bottom-right", nullptr, FieldKind::character, TR_BOTTOM_RIGHT, 1, Need::always},
    {"bottom-left", nullptr, FieldKind::character, TR_BOTTOM_LEFT, 1, Need::always},
    {"cursor-prefix", nullptr, FieldKind::text, TR_CURSOR_PREFIX, TR_FIELD_WIDTH, Need::sequences},
    {"cursor-separator", nullptr, FieldKind::text, TR_CURSOR_SEPARATOR, TR_FIELD_WIDTH,
     Need::optional},
    {"cursor-suffix", nullptr, FieldKind::text, TR_CURSOR_SUFFIX, TR_FIELD_WIDTH, Need::optional},
    {"row-bias", nullptr, FieldKind::number, TR_ROW_BIAS, 1, Need::optional},
    {"column-bias", nullptr, FieldKind::number, TR_COL_BIAS, 1, Need::optional},
    {"cursor-order", nullptr, FieldKind::order, TR_ROW_FIRST, 1, Need::sequences},
    {"cursor-form", nullptr, FieldKind::form, TR_COORD_FORM, 1, Need::sequences},
    {"working-date", nullptr, FieldKind::date, TR_WORKING_DATE, TERMINAL_DATE_WIDTH,
     Need::optional},
    {"refresh-date", nullptr, FieldKind::date, TR_REFRESH_DATE, TERMINAL_DATE_WIDTH,
     Need::optional},
    {"last-company", nullptr, FieldKind::company, TR_LAST_COMPANY, COMPANY_CODE_BYTES,
     Need::optional},
    {"adapter", nullptr, FieldKind::adapter, TR_ADAPTER, 1, Need::always},
};
// Sizes the flags in Block, so each row of the table has a flag of its own.
constexpr size_t FIELD_COUNT = std::size(RECORD_FIELDS);

// Gives the words that open the field's line, such as "attribute error" or "fill"; messages and
// written source both use them.
std::string field_name(const RecordField& field) {
    return field.item ? std::string(field.keyword) + " " + field.item : field.keyword;
}

// The words of a line that name its field: one, or two for attributes and keys.
size_t value_word(const RecordField& field) { return field.item ? 2 : 1; }

// Finds the row for a line, which must have at least one word. A row with an item needs the second
// word to match too, so "key" alone or "key f10" finds nothing and is reported as an unknown line.
const RecordField* field_of_line(const SourceLine& line) {
    for (const RecordField& field : RECORD_FIELDS) {
        if (line.words[0] != field.keyword) continue;
        if (field.item == nullptr || (line.words.size() > 1 && line.words[1] == field.item))
            return &field;
    }
    return nullptr;
}

// A record as a block starts when it copies no profile: the station left for Specify Station,
// the working date set from the system date at the first start, no company chosen yet.
TerminalRecord fresh_terminal_record() {
    // Zero bytes make every field that is not set below an empty text or the number 0.
    // record_field_lines compares with this same record, so a changed default here also changes
    // which lines are written.
    TerminalRecord record{};
    put_record_text(record.data(), TR_STATION_NAME, TR_FIELD_WIDTH, "UNDEFINED");
    put_record_text(record.data(), TR_WORKING_DATE, TERMINAL_DATE_WIDTH, "00/00/00");
    put_record_text(record.data(), TR_REFRESH_DATE, TERMINAL_DATE_WIDTH, "00/00/00");
    put_record_text(record.data(), TR_LAST_COMPANY, COMPANY_CODE_BYTES, "00");
    return record;
}

// --- checks shared by the sources ---------------------------------------------------------

// A text for a NUL-terminated field of `width` bytes.
bool text_word(const SourceLine& line, size_t word, int width, std::string* text,
               std::string* error) {
    if (!source_word(line, word, "a text", text, error)) return false;
    // A stored text ends at its first NUL, so the bytes after one inside the text would be lost.
    if (text->find('\0') != std::string::npos) {
        return source_fault(line, quoted_text(*text) + " holds a NUL byte", error);
    }
    // One byte is kept for the closing NUL: a field of 9 bytes takes a text of up to 8.
    if (static_cast<int>(text->size()) > width - 1) {
        return source_fault(
            line, quoted_text(*text) + " is longer than " + std::to_string(width - 1) + " bytes",
            error);
    }
    return true;
}

// True for an empty text as well; code_word checks the length beside it. The unsigned char
// parameter matters because isalnum is not defined for negative values.
bool all_alphanumeric(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A code of exactly `length` letters or digits (application and company codes).
bool code_word(const SourceLine& line, size_t word, const char* what, size_t length,
               std::string* code, std::string* error) {
    // The same phrase serves as the description of the expected word and as the end of the message
    // when the code has the wrong shape.
    if (!source_word(line, word, what, code, error)) return false;
    if (code->size() != length || !all_alphanumeric(*code)) {
        return source_fault(line,
                            quoted_text(*code) + " is not " + what + " (" + std::to_string(length) +
                                " letters or digits)",
                            error);
    }
    return true;
}

bool company_word(const SourceLine& line, size_t word, std::string* code, std::string* error) {
    return code_word(line, word, "a company code", 2, code, error);
}

bool application_word(const SourceLine& line, size_t word, std::string* code,
                      std::string* error) {
    return code_word(line, word, "an application code", 4, code, error);
}

// Marks what a line gives as given; false with an error when it was given before.
bool given_once(const SourceLine& line, bool* given, const std::string& what, std::string* error) {
    // The flag is set before the value is stored, and a value that then fails still counts as
    // given. That does no harm because compiling stops at the first fault.
    if (*given) return source_fault(line, what + " is given twice", error);
    *given = true;
    return true;
}

// MM/DD/YY or MM.DD.YY: the shape of a stored date (00/00/00 stands for none yet).
bool date_word(const SourceLine& line, size_t word, std::string* date, std::string* error) {
    if (!source_word(line, word, "a date", date, error)) return false;
    const std::string& d = *date;
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(d[i])) != 0; };
    // The length is tested first, so no digit is read past the end. Both separators must be the
    // same: 12/31/99 and 12.31.99 pass, 12/31.99 does not. Only the shape counts, not the
    // calendar, as 00/00/00 has to pass.
    const bool shaped = d.size() == 8 && digit(0) && digit(1) && digit(3) && digit(4) &&
                        digit(6) && digit(7) && (d[2] == '/' || d[2] == '.') && d[5] == d[2];
    if (!shaped) {
        return source_fault(line, quoted_text(d) + " is not a date MM/DD/YY or MM.DD.YY", error);
    }
    return true;
}

// --- key sequences -----------------------------------------------------------------------


// The sequences of one form of a key, with a NUL between each two.
std::string joined_sequences(const std::vector<std::string_view>& sequences) {
    std::string bytes;
    for (std::string_view sequence : sequences) {
        // The sequences "A" and "BC" become four bytes: A, NUL, B, C.
        if (!bytes.empty()) bytes += '\0';
        bytes += sequence;
    }
    return bytes;
}

// key NAME SEQUENCE...: one sequence, or several that are not empty (an empty one would end
// the field early), which fit in the field with a NUL between each two. A cursor key and its
// far form share the field: the key's sequences, the NUL that ends them, then the far form's.
bool put_key_sequences(const RecordField& field, const SourceLine& line, size_t first_word,
                       TerminalRecord* record, std::string* error) {
    // Counting at least one word makes a line without any sequence go through text_word once,
    // instead of quietly storing an empty field.
    const size_t end = std::max(line.words.size(), first_word + 1);
    std::string bytes;
    for (size_t word = first_word; word < end; ++word) {
        std::string sequence;
        // text_word holds back one byte for a NUL, but a key field may be filled to its last byte,
        // hence the width plus one.
        if (!text_word(line, word, field.width + 1, &sequence, error)) return false;
        // A single empty sequence is accepted and means that this form of the key has none.
        if (sequence.empty() && end > first_word + 1) {
            return source_fault(line, field_name(field) + " has an empty sequence among others",
                                error);
        }
        if (word > first_word) bytes += '\0';
        bytes += sequence;
    }
    uint8_t* at = record->data() + field.offset;
    // What the record already holds for the other form is read out before the field is rewritten.
    // The lines for "up" and "page-up" can thus come in either order, and a form copied from a
    // profile stays when only the other one is given.
    const std::string other = joined_sequences(key_field_sequences(at, !field.far_form));
    const std::string& own = field.far_form ? other : bytes;
    // With own "AB" and far "C" the field becomes A, B, NUL, NUL, C: the first NUL ends the
    // sequence and the second ends the list. Without an own sequence it is just NUL, C.
    const std::string& far = field.far_form ? bytes : other;
    // The far form follows the NUL that ends the key's own sequences (at once when it has none).
    bytes = far.empty() ? own : own + std::string(own.empty() ? 1 : 2, '\0') + far;
    // A result that exactly fills the field is accepted, so the last sequence may have no NUL
    // after it.
    if (static_cast<int>(bytes.size()) > field.width) {
        return source_fault(line,
                            field_name(field) + " needs " + std::to_string(bytes.size()) +
                                " bytes with the NULs between its sequences" +
                                (far.empty() ? "" : " and those of the key's other form") +
                                ", more than the " + std::to_string(field.width) + " of its field",
                            error);
    }
    // Clearing the whole field first removes the rest of a longer value, such as one copied from a
    // profile.
    std::fill_n(at, field.width, 0);
    std::copy(bytes.begin(), bytes.end(), at);
    return true;
}

// Writes the sequences of one form as quoted words with a blank between them, the shape that
// put_key_sequences reads.
std::string key_sequences_source(const TerminalRecord& record, const RecordField& field) {
    std::string text;
    for (std::string_view sequence :
         key_field_sequences(record.data() + field.offset, field.far_form))
        text += (text.empty() ? "" : " ") + source_quote(sequence);
    // The empty quotes read back as the single empty sequence. A cursor key that has only a far
    // form is written this way.
    return text.empty() ? source_quote("") : text;
}

// --- one field line of a terminal record --------------------------------------------------

bool put_field_value(const RecordField& field, const SourceLine& line, TerminalRecord* record,
                     std::string* error) {
    const size_t word = value_word(field);
    // A key line may carry any number of sequences; every other field has exactly one value, and a
    // further word is a fault.
    if (field.kind != FieldKind::keys && !expect_end(line, word + 1, error)) return false;
    uint8_t* at = record->data() + field.offset;
    std::string text;
    long number = 0;
    switch (field.kind) {
    case FieldKind::text:
        if (!text_word(line, word, field.width, &text, error)) return false;
        put_record_text(record->data(), field.offset, field.width, text.c_str());
        return true;
    case FieldKind::keys:
        return put_key_sequences(field, line, word, record, error);
    case FieldKind::character:
        if (!source_word(line, word, "a character", &text, error)) return false;
        // Exactly one byte is stored, so an empty text is refused as well as a longer one.
        if (text.size() != 1) {
            return source_fault(line, quoted_text(text) + " is not one character", error);
        }
        *at = static_cast<uint8_t>(text[0]);
        return true;
    case FieldKind::number:
    case FieldKind::form:
    case FieldKind::adapter: {
        // The limits are 0 to 255 for a number, 1 to 3 for a form and 0 to 3 for an adapter, so
        // the value fits the single byte it is stored in.
        const long low = field.kind == FieldKind::form ? 1 : 0;
        const long high = field.kind == FieldKind::number ? 255 : 3;
        if (!source_number(line, word, low, high, &number, error)) return false;
        *at = static_cast<uint8_t>(number);
        return true;
    }
    case FieldKind::order:
        if (!source_word(line, word, "row or column", &text, error)) return false;
        // The byte holds 'Y' when the row is sent first and 'N' when the column is;
        // field_value_source turns it back.
        if (text != "row" && text != "column") {
            return source_fault(line, quoted_text(text) + " is not row or column", error);
        }
        *at = text == "row" ? 'Y' : 'N';
        return true;
    case FieldKind::date:
        // The shape is checked before storing, so the text is eight characters long whenever it
        // reaches the record.
        if (!date_word(line, word, &text, error)) return false;
        put_record_text(record->data(), field.offset, field.width, text.c_str());
        return true;
    case FieldKind::company:
        if (!company_word(line, word, &text, error)) return false;
        put_record_text(record->data(), field.offset, field.width, text.c_str());
        return true;
    }
    return false;
}

// A text with every byte as a \x escape: PC attribute bytes read as numbers, not letters.
std::string hex_source(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // Taking each byte as unsigned keeps both digit indexes within 0 to 15: the byte 0x1f gives 1
    // and then f, written as \x1f.
    for (const unsigned char c : text) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "\"";
}

// The reverse of put_field_value: what it returns follows the field's words on a line. A new
// FieldKind needs a case in both.
std::string field_value_source(const RecordField& field, const TerminalRecord& record) {
    const uint8_t byte = record[field.offset];
    switch (field.kind) {
    case FieldKind::text:
        // The attribute texts are escape sequences when the record drives the screen by sequences,
        // and bytes for the display adapter otherwise. The record's own adapter byte decides which
        // way they are written.
        if (field.need == Need::adapter && record[TR_ADAPTER] != OUTPUT_SEQUENCES)
            return hex_source(stored_text(record.data(), field.offset, field.width));
        return source_quote(stored_text(record.data(), field.offset, field.width));
    case FieldKind::keys:
        return key_sequences_source(record, field);
    case FieldKind::date:
    case FieldKind::company:
        return source_quote(stored_text(record.data(), field.offset, field.width));
    case FieldKind::character:
        return source_quote(std::string(1, static_cast<char>(byte)));
    case FieldKind::order:
        // Any byte other than 'Y' comes out as column, including the 0 of a field that was never
        // set.
        return byte == 'Y' ? "row" : "column";
    case FieldKind::number:
    case FieldKind::form:
    case FieldKind::adapter:
        return std::to_string(byte);
    }
    return {};
}

// The field lines of a record: every field a record may need, and the others where they
// differ from a fresh record.
std::string record_field_lines(const TerminalRecord& record) {
    // Built once at the first call and shared by all later ones.
    static const TerminalRecord fresh = fresh_terminal_record();
    std::string text;
    for (const RecordField& field : RECORD_FIELDS) {
        // Leaving such a line out loses nothing, because a block without a profile starts from the
        // same fresh record. The comparison covers the whole width, so bytes after a text's NUL
        // count too.
        if (field.need == Need::optional &&
            std::equal(record.begin() + field.offset, record.begin() + field.offset + field.width,
                       fresh.begin() + field.offset))
            continue;
        // The far form shares its bytes with the cursor key, so the comparison above cannot tell
        // which of them differs. Without this test a record with only an "up" sequence would also
        // get an empty "page-up" line.
        if (field.far_form && key_field_sequences(record.data() + field.offset, true).empty())
            continue;
        text += "  " + field_name(field) + " " + field_value_source(field, record) + "\n";
    }
    return text;
}

// --- blocks of terminal and printer sources -----------------------------------------------

enum class BlockKind { none, profile, terminal, printer };

// The block being read, collected here until the next header or the end of the source. It reaches
// ConfigRecords only through store_block.
struct Block {
    BlockKind kind = BlockKind::none;
    // Points into the caller's lines, which must stay in place while the block is in use; errors
    // about the whole block are reported at this line.
    const SourceLine* header = nullptr;
    std::string name;          // profile
    std::string title;
    std::vector<int> numbers;  // terminals or printers
    // Set when the record began as a copy of a profile; record_complete then asks for no lines.
    bool copies_profile = false;
    TerminalRecord record{};
    // Indexed by the row number in RECORD_FIELDS.
    bool given[FIELD_COUNT] = {};  // terminal record fields given in the block
    bool mode_given[PRINT_MODES] = {};
    bool name_given = false;
};

// A block for several numbers is named by its first, so terminals 3 to 7 are reported as "terminal
// 3". It must not be called for a block of kind none, whose list of numbers is empty.
std::string block_title(const Block& block) {
    switch (block.kind) {
    case BlockKind::profile: return "profile " + block.name;
    case BlockKind::terminal: return "terminal " + std::to_string(block.numbers.front());
    default: return "printer " + std::to_string(block.numbers.front());
    }
}

// Tells whether a field may be left out. With OUTPUT_SEQUENCES the sequence fields are required
// and the attributes are not; with any other adapter value it is the other way round.
bool need_met(Need need, uint8_t adapter) {
    switch (need) {
    case Need::always: return false;
    case Need::sequences: return adapter != OUTPUT_SEQUENCES;
    case Need::adapter: return adapter == OUTPUT_SEQUENCES;
    case Need::optional: return true;
    }
    return true;
}

// A record built from its own lines must have what its way of driving the screen uses.
bool record_complete(const Block& block, std::string* error) {
    // A terminal that copies a profile needs to give only the lines that differ from it.
    if (block.copies_profile) return true;
    // Read after the whole block is in, so the adapter line may stand anywhere. Without that line
    // the byte is 0, but the field itself is required, so the block is still refused.
    const uint8_t adapter = block.record[TR_ADAPTER];
    for (size_t i = 0; i < FIELD_COUNT; ++i) {
        if (block.given[i] || need_met(RECORD_FIELDS[i].need, adapter)) continue;
        return source_fault(
            *block.header, block_title(block) + " has no " + field_name(RECORD_FIELDS[i]) + " line",
            error);
    }
    return true;
}

// Files the finished block under its name or under each of its numbers. The completeness check
// waits until here because only now are all lines of the block known.
bool store_block(const Block& block, ConfigRecords* records, std::string* error) {
    switch (block.kind) {
    case BlockKind::none:
        // This is the state before the first header, when there is nothing to store.
        return true;
    case BlockKind::profile:
        if (!record_complete(block, error)) return false;
        records->profiles.push_back({block.name, block.title, block.record});
        return true;
    case BlockKind::terminal:
        if (!record_complete(block, error)) return false;
        // Every terminal of the range gets its own copy of the record.
        for (int terminal : block.numbers) records->terminals[terminal] = block.record;
        return true;
    case BlockKind::printer:
        // A printer block has no required lines: a bare header stores a record of zero bytes.
        for (int printer : block.numbers) records->printers[printer] = block.record;
        return true;
    }
    return true;
}

bool begin_profile(const SourceLine& line, const ConfigRecords& records, Block* block,
                   std::string* error) {
    if (!text_word(line, 1, PROFILE_NAME_WIDTH, &block->name, error) ||
        !text_word(line, 2, PROFILE_TITLE_WIDTH, &block->title, error) ||
        !expect_end(line, 3, error))
        return false;
    // An empty name is refused along with one that holds a blank.
    if (block->name.empty() || block->name.find(' ') != std::string::npos) {
        return source_fault(line, quoted_text(block->name) + " is not a profile name (one word)",
                            error);
    }
    // The profile before this one has already been stored, so two neighbouring blocks with the
    // same name are caught too.
    if (find_profile(records, block->name) != nullptr) {
        return source_fault(line, "profile " + block->name + " is defined twice", error);
    }
    block->record = fresh_terminal_record();
    return true;
}

// terminal FIRST [LAST] [profile NAME]
bool begin_terminals(const SourceLine& line, const ConfigRecords& records, Block* block,
                     std::string* error) {
    long first = 0;
    if (!source_number(line, 1, 0, APPLICATION_TERMINALS - 1, &first, error)) return false;
    // Without a second number the range is the one terminal.
    long last = first;
    size_t next = 2;
    // For "terminal 2 5 profile X" this reads 5 as the last number and moves next to 3. The
    // profile name is then word 4, and the line must end at word 5.
    if (line.words.size() > next && line.words[next] != "profile") {
        // The first number is the lower limit for the last, so a range that runs backwards is
        // refused.
        if (!source_number(line, next++, first, APPLICATION_TERMINALS - 1, &last, error))
            return false;
    }
    block->record = fresh_terminal_record();
    if (line.words.size() > next && line.words[next] == "profile") {
        std::string name;
        if (!source_word(line, next + 1, "a profile name", &name, error)) return false;
        // Only stored profiles are found, so a profile must stand before the terminals that use
        // it.
        const TerminalProfile* profile = find_profile(records, name);
        if (profile == nullptr) {
            return source_fault(line, "profile " + name + " is not defined", error);
        }
        // The record is copied, and the lines of this block change the copy without touching the
        // profile.
        block->record = profile->record;
        block->copies_profile = true;
        next += 2;
    }
    if (!expect_end(line, next, error)) return false;
    for (long terminal = first; terminal <= last; ++terminal) {
        // Comparing with the stored terminals is enough, as the numbers within one range cannot
        // repeat.
        if (records.terminals.count(terminal)) {
            return source_fault(line, "terminal " + std::to_string(terminal) + " is defined twice",
                                error);
        }
        block->numbers.push_back(static_cast<int>(terminal));
    }
    return true;
}

// printer NUMBER...
bool begin_printers(const SourceLine& line, const ConfigRecords& records, Block* block,
                    std::string* error) {
    if (line.words.size() < 2) {
        return source_fault(line, "a printer number is missing", error);
    }
    for (size_t word = 1; word < line.words.size(); ++word) {
        long printer = 0;
        if (!source_number(line, word, 0, STANDARD_PRINTER, &printer, error)) return false;
        // STANDARD_PRINTER is a second way to write printer 0, and both are stored under 0. Giving
        // both is therefore a double definition, reported with the number as it was written.
        const int number = printer == STANDARD_PRINTER ? 0 : static_cast<int>(printer);
        // The numbers on one header may repeat each other, so the block's own list is searched
        // besides the stored printers.
        if (records.printers.count(number) ||
            std::count(block->numbers.begin(), block->numbers.end(), number)) {
            return source_fault(line, "printer " + std::to_string(printer) + " is defined twice",
                                error);
        }
        block->numbers.push_back(number);
    }
    return true;
}

// Clears the block and reads the header line into it. The block before must have been stored
// already, because its contents are lost here.
bool begin_block(const SourceLine& line, const ConfigRecords& records, Block* block,
                 std::string* error) {
    *block = Block{};
    block->header = &line;
    const std::string& word = line.words[0];
    if (word == "profile") {
        block->kind = BlockKind::profile;
        return begin_profile(line, records, block, error);
    }
    if (word == "terminal") {
        block->kind = BlockKind::terminal;
        return begin_terminals(line, records, block, error);
    }
    // compile_config_source calls this only for words that is_block_header accepts, so the
    // remaining word is "printer".
    block->kind = BlockKind::printer;
    return begin_printers(line, records, block, error);
}

bool record_line(const SourceLine& line, Block* block, std::string* error) {
    const RecordField* field = field_of_line(line);
    if (field == nullptr) {
        return source_fault(
            line, "unknown line \"" + line.words[0] + "\" in " + block_title(*block), error);
    }
    // The distance of the row from the start of the table is its index in the flags. The flag is
    // tested before the value is stored, so a repeated line cannot overwrite the first one.
    return given_once(line, &block->given[field - RECORD_FIELDS], field_name(*field), error) &&
           put_field_value(*field, line, &block->record, error);
}

// name TEXT | mode M START END
bool printer_line(const SourceLine& line, Block* block, std::string* error) {
    uint8_t* record = block->record.data();
    std::string text;
    if (line.words[0] == "name") {
        if (!given_once(line, &block->name_given, "name", error) ||
            !text_word(line, 1, PRINTER_NAME_WIDTH, &text, error) || !expect_end(line, 2, error))
            return false;
        // The name lies at the start of the printer record.
        put_record_text(record, 0, PRINTER_NAME_WIDTH, text.c_str());
        return true;
    }
    if (line.words[0] != "mode") {
        return source_fault(
            line, "unknown line \"" + line.words[0] + "\" in " + block_title(*block), error);
    }
    long mode = 0;
    std::string start;
    std::string end;
    // The mode number is limited here before it serves as an index below. Both texts must be on
    // the line; an empty one is written as empty quotes.
    if (!source_number(line, 1, 0, PRINT_MODES - 1, &mode, error) ||
        !text_word(line, 2, PRINT_MODE_WIDTH, &start, error) ||
        !text_word(line, 3, PRINT_MODE_WIDTH, &end, error) || !expect_end(line, 4, error))
        return false;
    if (!given_once(line, &block->mode_given[mode], "mode " + std::to_string(mode), error))
        return false;
    // All start texts lie in one run and all end texts in another, each PRINT_MODE_WIDTH bytes
    // apart: mode 2 begins two widths after the base.
    put_record_text(record, PRINT_MODE_START + PRINT_MODE_WIDTH * mode, PRINT_MODE_WIDTH,
                    start.c_str());
    put_record_text(record, PRINT_MODE_END + PRINT_MODE_WIDTH * mode, PRINT_MODE_WIDTH,
                    end.c_str());
    return true;
}

// These words end the current block wherever they stand, so no line inside a block may begin with
// one of them.
bool is_block_header(const std::string& word) {
    return word == "profile" || word == "terminal" || word == "printer";
}

// --- reading binary files -----------------------------------------------------------------

// The highest record number of a record file's header, checked against `limit`, with every
// record up to it in the file.
int16_t counted_records(const RecordFile& file, int32_t limit, int32_t* highest) {
    // Record 0 is the header itself, so a file without any record cannot be read further.
    if (file.count() < 1) return RC_SHORT;
    const FileHeader header = file.header();
    // A count below zero or above the limit is taken as a damaged header.
    if (header.highest_used < 0 || header.highest_used > limit) return RC_UNKNOWN;
    // The file's count includes record 0: a highest record of 5 needs a count of at least 6.
    if (header.highest_used >= file.count()) return RC_SHORT;
    *highest = header.highest_used;
    return RC_OK;
}

// An all-zero record marks a terminal or printer that was never set up, and read_config_file
// passes over it.
bool all_zero(const TerminalRecord& record) {
    return std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; });
}

// Groups equal records of consecutive numbers: (first, last) pairs in order.
std::vector<std::pair<int, int>> runs_of_equal_records(
    const std::map<int, TerminalRecord>& records) {
    std::vector<std::pair<int, int>> runs;
    for (const auto& [number, record] : records) {
        // The map runs in ascending order, so one look at the last run is enough. If 0, 1, 2 and 4
        // hold equal records, the runs are (0, 2) and (4, 4), because the gap at 3 breaks the run.
        if (!runs.empty() && runs.back().second == number - 1 &&
            records.at(runs.back().first) == record) {
            runs.back().second = number;
        } else {
            runs.push_back({number, number});
        }
    }
    return runs;
}

std::string terminal_source(int first, int last, const TerminalRecord& record) {
    std::string header = "terminal " + std::to_string(first);
    // A run of one terminal gets a single number, which begin_terminals reads as both first and
    // last.
    if (last != first) header += " " + std::to_string(last);
    return header + "\n" + record_field_lines(record);
}

std::string mode_text(const PrinterRecord& record, int base, int mode) {
    return stored_text(record.data(), base + PRINT_MODE_WIDTH * mode, PRINT_MODE_WIDTH);
}

// One printer block for every printer with this record.
std::string printer_source(const std::map<int, PrinterRecord>& printers,
                           const PrinterRecord& record) {
    std::string text = "printer";
    // Printers need not be neighbours to share a block, unlike terminals, since the printer header
    // takes a list of numbers and not a range.
    for (const auto& [printer, other] : printers) {
        if (other == record) text += " " + std::to_string(printer);
    }
    text += "\n";
    const std::string name = stored_text(record.data(), 0, PRINTER_NAME_WIDTH);
    if (!name.empty()) text += "  name " + source_quote(name) + "\n";
    for (int mode = 0; mode < PRINT_MODES; ++mode) {
        const std::string start = mode_text(record, PRINT_MODE_START, mode);
        const std::string end = mode_text(record, PRINT_MODE_END, mode);
        // A mode with neither text is left out, and compiling leaves its bytes zero. When only one
        // text is empty the line is written with empty quotes for it.
        if (start.empty() && end.empty()) continue;
        text += "  mode " + std::to_string(mode) + " " + source_quote(start) + " " +
                source_quote(end) + "\n";
    }
    return text;
}

// --- company descriptors ------------------------------------------------------------------

constexpr int PROGRAM_NUMBERS = 100;
constexpr long HIGHEST_PROGRAM_PATH = 127;  // the program list's bytes are signed

// Pairs an authorization number with the name used for it in sources. The table is searched by
// name when compiling and by number when writing.
struct NamedOperation {
    int number;
    const char* name;
};

constexpr NamedOperation OPERATIONS[] = {
    {AUTH_CLEAR, "Clear"},     {AUTH_PURGE, "Purge"},     {AUTH_DELETE, "Delete"},
    {AUTH_REPRINT, "Reprint"}, {AUTH_SYSTEM_MANAGER, "System Manager"},
};

// The number of an authorization entry: a program 0..99, an operation 100..104 or its name.
bool authorization_number(const SourceLine& line, long* number, std::string* error) {
    std::string word;
    if (!source_word(line, 1, "a program or operation", &word, error)) return false;
    // The names are tried first and must match in full, including case; anything else has to be a
    // number up to HIGHEST_AUTHORIZATION.
    for (const NamedOperation& operation : OPERATIONS) {
        if (word == operation.name) {
            *number = operation.number;
            return true;
        }
    }
    return source_number(line, 1, 0, HIGHEST_AUTHORIZATION, number, error);
}

std::string authorization_subject(int number) {
    for (const NamedOperation& operation : OPERATIONS) {
        // Quoting keeps a name with a blank, such as System Manager, one word of the line.
        if (operation.number == number) return source_quote(operation.name);
    }
    return std::to_string(number);
}

// program N PATH | programs FIRST LAST PATH
bool program_line(const SourceLine& line, CompanyDescriptor* company, bool* given,
                  std::string* error) {
    const bool range = line.words[0] == "programs";
    long first = 0;
    long last = 0;
    long path = 0;
    if (!source_number(line, 1, 0, PROGRAM_NUMBERS - 1, &first, error)) return false;
    last = first;
    // The last program may not be below the first, so the loop below runs at least once.
    if (range && !source_number(line, 2, first, PROGRAM_NUMBERS - 1, &last, error)) return false;
    // The last number of a range moves the path one word further along the line.
    const size_t path_word = range ? 3 : 2;
    // Path 0 is refused because a 0 in the list means that the program has no path; company_source
    // leaves such programs out.
    if (!source_number(line, path_word, 1, HIGHEST_PROGRAM_PATH, &path, error) ||
        !expect_end(line, path_word + 1, error))
        return false;
    // Each program is flagged singly, so overlapping lines are found: after "programs 0 9 5" the
    // line "program 3 7" fails on program 3.
    for (long program = first; program <= last; ++program) {
        if (!given_once(line, &given[program], "program " + std::to_string(program), error))
            return false;
        company->program_paths[program] = static_cast<int8_t>(path);
    }
    return true;
}

bool authorization_line(const SourceLine& line, CompanyDescriptor* company, bool* given,
                        std::string* error) {
    long number = 0;
    long code = 0;
    // The code starts at 1, as 0 stands for an entry without a code, and 65535 is the most its 16
    // bits can hold.
    if (!authorization_number(line, &number, error) ||
        !source_number(line, 2, 1, 65535, &code, error) || !expect_end(line, 3, error))
        return false;
    // The flag goes by number, so an operation given once by name and once by number is refused as
    // a repeat.
    if (!given_once(line, &given[number], "the authorization of " + line.words[1], error))
        return false;
    company->authorization_codes[number] = static_cast<uint16_t>(code);
    return true;
}

bool header_line(const SourceLine& line, CompanyDescriptor* company, bool* given,
                 std::string* error) {
    return given_once(line, given, "header", error) &&
           text_word(line, 1, DESCRIPTOR_HEADER_TEXT_WIDTH, &company->header_text, error) &&
           expect_end(line, 2, error);
}

bool company_header_line(const SourceLine& line, CompanyDescriptor* company, std::string* error) {
    // The words are positional, so the codes come before the name and nothing may follow it.
    if (line.words[0] != "company") {
        return source_fault(line, "a company source begins with: company APP CODE \"name\"", error);
    }
    return application_word(line, 1, &company->app_code, error) &&
           company_word(line, 2, &company->company_code, error) &&
           text_word(line, 3, DESCRIPTOR_NAME_WIDTH, &company->name, error) &&
           expect_end(line, 4, error);
}

// The application code of a descriptor file name "...<app><company>DS.DAT" ("" for another
// name).
std::string application_of_descriptor(const std::string& path) {
    // Four characters of application, two of company and the six of "DS.DAT". Only the length is
    // tested, not the ending.
    constexpr size_t NAME_LENGTH = 12;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() == NAME_LENGTH ? name.substr(0, 4) : std::string();
}

std::string program_line_source(int first, int last, int path) {
    if (first == last)
        return "program " + std::to_string(first) + " " + std::to_string(path) + "\n";
    return "programs " + std::to_string(first) + " " + std::to_string(last) + " " +
           std::to_string(path) + "\n";
}

}  // namespace

// --- terminal and printer sources ---------------------------------------------------------

const TerminalProfile* find_profile(const ConfigRecords& records, std::string_view name) {
    // The pointer leads into the list of profiles and is good only until a profile is added;
    // begin_terminals copies the record at once.
    for (const TerminalProfile& profile : records.profiles) {
        if (profile.name == name) return &profile;
    }
    return nullptr;
}

bool compile_config_source(const std::vector<SourceLine>& lines, ConfigRecords* records,
                           std::string* error) {
    // The block starts as kind none, so a field line before the first header is refused and a
    // source without lines succeeds with nothing stored.
    Block block;
    for (const SourceLine& line : lines) {
        if (is_block_header(line.words[0])) {
            // The order matters: storing first lets the new header name the profile that has just
            // ended, and begin_block clears the block. Blocks stored before a fault remain in the
            // records.
            if (!store_block(block, records, error) || !begin_block(line, *records, &block, error))
                return false;
            continue;
        }
        bool taken = false;
        switch (block.kind) {
        case BlockKind::none:
            return source_fault(
                line,
                "\"" + line.words[0] + "\" stands outside a profile, terminal or printer block",
                error);
        case BlockKind::printer:
            taken = printer_line(line, &block, error);
            break;
        default:
            taken = record_line(line, &block, error);
            break;
        }
        if (!taken) return false;
    }
    // No header follows the last block, so it is stored here.
    return store_block(block, records, error);
}

std::string profile_source(const TerminalProfile& profile) {
    return "profile " + source_quote(profile.name) + " " + source_quote(profile.title) + "\n" +
           record_field_lines(profile.record);
}

int16_t read_config_file(const std::string& directory, ConfigRecords* records) {
    RecordFile file;
    if (int16_t status =
            read_service_record_file(directory + CONFIG_FILE_NAME, TERMINAL_RECORD_SIZE, &file))
        return status;
    ConfigRecords found;
    // The file may end before the last printer's record; the records it does not hold are left
    // out, not treated as an error.
    const int32_t last = std::min(printer_config_record(HIGHEST_PRINTER), file.count() - 1);
    for (int32_t number = terminal_config_record(0); number <= last; ++number) {
        TerminalRecord record{};
        std::memcpy(record.data(), file.record(number), TERMINAL_RECORD_SIZE);
        if (all_zero(record)) continue;
        // Terminals and printers share one run of records, split at PRINTER_RECORD_BASE. The
        // position within its part becomes the terminal or printer number.
        if (number < PRINTER_RECORD_BASE) {
            found.terminals[number - terminal_config_record(0)] = record;
        } else {
            found.printers[number - PRINTER_RECORD_BASE] = record;
        }
    }
    // A map's merge keeps the entries already there, so a terminal or printer the caller has
    // defined wins over the one in the file.
    records->terminals.merge(found.terminals);
    records->printers.merge(found.printers);
    return RC_OK;
}

int16_t decompile_config_file(const std::string& directory, std::string* source) {
    ConfigRecords records;
    if (int16_t status = read_config_file(directory, &records)) return status;
    std::string text;
    // Each block is written with its own field lines and names no profile, as the terminal records
    // hold only the settings.
    for (const auto& [first, last] : runs_of_equal_records(records.terminals))
        text += terminal_source(first, last, records.terminals.at(first)) + "\n";
    std::vector<PrinterRecord> shown_records;
    for (const auto& [printer, record] : records.printers) {
        // printer_source lists every printer with this record at its first appearance, so the
        // later ones are passed over.
        if (std::count(shown_records.begin(), shown_records.end(), record)) continue;
        shown_records.push_back(record);
        text += printer_source(records.printers, record) + "\n";
    }
    *source = text;
    return RC_OK;
}

int16_t read_profile_library(const std::string& directory,
                             std::vector<TerminalProfile>* profiles) {
    RecordFile file;
    int32_t count = 0;
    // A status other than 0 is returned as it is, and the caller's list stays untouched until
    // every profile has been read.
    if (int16_t status =
            read_service_record_file(directory + PROFILE_LIBRARY_NAME, PROFILE_RECORD_BYTES, &file))
        return status;
    if (int16_t status = counted_records(file, MAX_PROFILES, &count)) return status;
    std::vector<TerminalProfile> found;
    // Profiles count from 1, since record 0 holds the header.
    for (int32_t number = 1; number <= count; ++number) {
        const uint8_t* record = file.record(number);
        TerminalProfile profile;
        profile.name = stored_text(record, PROFILE_NAME_OFFSET, PROFILE_NAME_WIDTH);
        profile.title = stored_text(record, PROFILE_TITLE_OFFSET, PROFILE_TITLE_WIDTH);
        // A complete terminal record is embedded in the profile record, so it is copied byte for
        // byte.
        std::memcpy(profile.record.data(), record + PROFILE_RECORD_OFFSET, TERMINAL_RECORD_SIZE);
        found.push_back(std::move(profile));
    }
    *profiles = std::move(found);
    return RC_OK;
}

int16_t decompile_profile_library(const std::string& directory, std::string* source) {
    std::vector<TerminalProfile> profiles;
    if (int16_t status = read_profile_library(directory, &profiles)) return status;
    std::string text;
    for (const TerminalProfile& profile : profiles) text += profile_source(profile) + "\n";
    *source = text;
    return RC_OK;
}

// --- the application table ----------------------------------------------------------------

bool compile_application_source(const std::vector<SourceLine>& lines,
                                std::vector<ApplicationCompanies>* applications,
                                std::string* error) {
    // Holds the terminals named under the current application only, so the same terminal may
    // appear again under the next one.
    std::set<int> terminals_given;
    for (const SourceLine& line : lines) {
        std::string company;
        if (line.words[0] == "application") {
            ApplicationCompanies application;
            if (!application_word(line, 1, &application.app_code, error) ||
                !company_word(line, 2, &company, error) || !expect_end(line, 3, error))
                return false;
            for (const ApplicationCompanies& earlier : *applications) {
                if (earlier.app_code == application.app_code) {
                    return source_fault(
                        line, "application " + application.app_code + " is given twice", error);
                }
            }
            // Every terminal starts with the company of the application line; the terminal lines
            // after it replace single entries.
            application.companies.fill(company);
            applications->push_back(application);
            terminals_given.clear();
            continue;
        }
        if (line.words[0] != "terminal") {
            return source_fault(line, "unknown line \"" + line.words[0] + "\"", error);
        }
        if (applications->empty()) {
            return source_fault(line, "a terminal line belongs after an application line", error);
        }
        long terminal = 0;
        if (!source_number(line, 1, 0, APPLICATION_TERMINALS - 1, &terminal, error) ||
            !company_word(line, 2, &company, error) || !expect_end(line, 3, error))
            return false;
        // insert reports false when the number is already in the set.
        if (!terminals_given.insert(static_cast<int>(terminal)).second) {
            return source_fault(line, "terminal " + std::to_string(terminal) + " is given twice",
                                error);
        }
        // Terminal lines belong to the application given last.
        applications->back().companies[terminal] = company;
    }
    return true;
}

std::string application_source(const std::vector<ApplicationCompanies>& applications) {
    std::string text;
    for (const ApplicationCompanies& application : applications) {
        const auto& companies = application.companies;
        // The company most terminals have is the application's; the others are listed.
        std::string usual = companies[0];
        long most = 0;
        for (const std::string& company : companies) {
            const long count = std::count(companies.begin(), companies.end(), company);
            // Only a higher count replaces the choice, so in a tie the company of the lowest
            // terminal wins. For 01, 02, 02, 01 the result is 01.
            if (count > most) {
                most = count;
                usual = company;
            }
        }
        text += "application " + source_quote(application.app_code) + " " + source_quote(usual) +
                "\n";
        // If 01 is the usual company and terminal 7 has 02, only terminal 7 gets a line.
        for (int terminal = 0; terminal < APPLICATION_TERMINALS; ++terminal) {
            if (companies[terminal] != usual)
                text += "  terminal " + std::to_string(terminal) + " " +
                        source_quote(companies[terminal]) + "\n";
        }
    }
    return text;
}

int16_t read_application_table(const std::string& directory,
                               std::vector<ApplicationCompanies>* applications) {
    // Applications are few; a larger count is a damaged header.
    constexpr int32_t MAX_APPLICATIONS = 999;
    RecordFile file;
    int32_t highest = 0;
    if (int16_t status = read_service_record_file(directory + APPLICATION_TABLE_NAME,
                                                  APPLICATION_RECORD_BYTES, &file))
        return status;
    // The limit also bounds the loop below.
    if (int16_t status = counted_records(file, MAX_APPLICATIONS, &highest)) return status;
    std::vector<ApplicationCompanies> found;
    for (int32_t number = 1; number <= highest; ++number) {
        const uint8_t* record = file.record(number);
        ApplicationCompanies application;
        application.app_code = stored_text(record, 0, APPLICATION_CODE_BYTES - 1);
        // Each terminal has a company field of its own in the application's record.
        for (int terminal = 0; terminal < APPLICATION_TERMINALS; ++terminal)
            application.companies[terminal] =
                stored_text(record, application_company_offset(terminal), COMPANY_CODE_BYTES - 1);
        found.push_back(std::move(application));
    }
    *applications = std::move(found);
    return RC_OK;
}

int16_t decompile_application_table(const std::string& directory, std::string* source) {
    std::vector<ApplicationCompanies> applications;
    if (int16_t status = read_application_table(directory, &applications)) return status;
    *source = application_source(applications);
    return RC_OK;
}

// --- company descriptors ------------------------------------------------------------------

bool compile_company_source(const std::vector<SourceLine>& lines, CompanyDescriptor* company,
                            std::string* error) {
    *company = CompanyDescriptor{};
    // The first line is read without a further check below, so an empty source has to be turned
    // away here.
    if (lines.empty()) {
        *error = "a company source is empty";
        return false;
    }
    if (!company_header_line(lines[0], company, error)) return false;
    bool header_given = false;
    // These flags live for the whole source, so a program or code given twice is found however far
    // apart the lines stand.
    bool programs_given[PROGRAM_NUMBERS] = {};
    bool codes_given[HIGHEST_AUTHORIZATION + 1] = {};
    for (size_t i = 1; i < lines.size(); ++i) {
        const SourceLine& line = lines[i];
        const std::string& word = line.words[0];
        bool taken = false;
        if (word == "header") {
            taken = header_line(line, company, &header_given, error);
        } else if (word == "program" || word == "programs") {
            taken = program_line(line, company, programs_given, error);
        } else if (word == "authorization") {
            taken = authorization_line(line, company, codes_given, error);
        } else {
            *error = line.error("unknown line \"" + word + "\"");
        }
        // The company keeps what the earlier lines gave, so after a false result its contents are
        // incomplete.
        if (!taken) return false;
    }
    return true;
}

std::string company_source(const CompanyDescriptor& company) {
    // The header line is written even when its text is empty.
    std::string text = "company " + source_quote(company.app_code) + " " +
                       source_quote(company.company_code) + " " + source_quote(company.name) +
                       "\nheader " + source_quote(company.header_text) + "\n";
    const auto& paths = company.program_paths;
    // Neighbouring programs with one path share a line: the paths 3, 3, 3, 0, 5 for programs 0 to
    // 4 give "programs 0 2 3" and "program 4 5". The run of zeros gets no line.
    for (int first = 0; first < PROGRAM_NUMBERS;) {
        int last = first;
        while (last + 1 < PROGRAM_NUMBERS && paths[last + 1] == paths[first]) ++last;
        if (paths[first] != 0) text += program_line_source(first, last, paths[first]);
        first = last + 1;
    }
    // Entries with code 0 are left out, and compiling leaves them at 0 again.
    for (int number = 0; number <= HIGHEST_AUTHORIZATION; ++number) {
        if (company.authorization_codes[number] != 0)
            text += "authorization " + authorization_subject(number) + " " +
                    std::to_string(company.authorization_codes[number]) + "\n";
    }
    return text;
}

int16_t read_company_descriptor(const std::string& path, CompanyDescriptor* company) {
    *company = CompanyDescriptor{};
    RecordFile file;
    if (int16_t status = read_service_record_file(path, DESCRIPTOR_RECORD_BYTES, &file))
        return status;
    const uint8_t* descriptor = file.record(DESCRIPTOR_RECORD);
    const uint8_t* programs = file.record(PROGRAM_LIST_RECORD);
    const uint8_t* codes = file.record(AUTHORIZATION_RECORD);
    // All three records must be in the file before any field is taken from them.
    if (descriptor == nullptr || programs == nullptr || codes == nullptr) return RC_SHORT;
    // The application code is taken from the file's name, so a renamed file gives another code or,
    // at a different length, an empty one.
    company->app_code = application_of_descriptor(path);
    company->company_code = stored_text(descriptor, 0, COMPANY_CODE_BYTES - 1);
    company->name = stored_text(descriptor, DESCRIPTOR_NAME_OFFSET, DESCRIPTOR_NAME_WIDTH);
    company->header_text =
        stored_text(descriptor, DESCRIPTOR_HEADER_TEXT_OFFSET, DESCRIPTOR_HEADER_TEXT_WIDTH);
    std::memcpy(company->program_paths.data(), programs, PROGRAM_LIST_ENTRIES);
    // Each code takes two bytes, high byte first: entry 3 lies at bytes 6 and 7, and 0x01 0x02
    // there gives 258.
    for (int number = 0; number < AUTHORIZATION_ENTRIES; ++number)
        company->authorization_codes[number] = load_be16(codes + 2 * number);
    return RC_OK;
}

int16_t decompile_company_descriptor(const std::string& path, std::string* source) {
    CompanyDescriptor company;
    // On a failed read the caller's source text is left as it was.
    if (int16_t status = read_company_descriptor(path, &company)) return status;
    *source = company_source(company);
    return RC_OK;
}

}  // namespace kv
