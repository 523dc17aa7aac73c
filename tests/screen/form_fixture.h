// Screen formats for tests of the screen formats, field display and form entry: a configured
// console (the ANSI profile, working date 01/15/86), a VFILES/VUSER directory with a message
// file, builders of stored format records, and a data file opened through the registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "files/message_file.h"
#include "files/registry_file.h"
#include "files/screen_format_file.h"
#include "records/btree.h"
#include "records/registry.h"
#include "screen/screen_format.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/support/console_screen.h"
#include "tests/support/message_line.h"
#include "tests/support/temp_dir.h"

namespace kv::test {

constexpr uint8_t TEST_PROGRAM = 1;
constexpr uint8_t TEST_FILE = 3;  // the data file of open_data_file

// A field record; the defaults make a plain text variable that is shown and entered.
struct FieldDef {
    uint8_t group = 1;
    uint8_t row = 5;
    uint8_t col = 10;
    uint16_t number = 1;
    char source = 'V';
    uint8_t width = 6;
    char type = 'T';
    uint8_t decimals = 0;
    char rounding = 'N';
    char style = 'l';
    char entry_class = 'I';
    char display = 'D';
    char align = 'L';
    char checked = ' ';
    uint8_t file = TEST_FILE;
    uint8_t record_type = 2;
    bool repeats = false;
    uint8_t decimal_setting = 0;
};

inline FormRecord stored(uint8_t group, uint8_t kind, uint8_t row, uint8_t col) {
    FormRecord record{};
    record[STORED_GROUP] = group;
    record[STORED_KIND] = kind;
    record[STORED_ROW] = row;
    record[STORED_COL] = col;
    return record;
}

inline void put_text(FormRecord& record, int offset, const std::string& text) {
    std::memcpy(record.data() + offset, text.data(), text.size());
}

inline FormRecord field(const FieldDef& d) {
    FormRecord r = stored(d.group, FORM_FIELD, d.row, d.col);
    store_be16(&r[FIELD_NUMBER], d.number);
    put_text(r, FIELD_APP_CODE, "KVAR");
    r[FIELD_FILE] = d.file;
    r[FIELD_RECORD_TYPE] = d.record_type;
    r[FIELD_SOURCE] = static_cast<uint8_t>(d.source);
    r[FIELD_WIDTH] = d.width;
    r[FIELD_TYPE] = static_cast<uint8_t>(d.type);
    r[FIELD_DECIMALS] = d.decimals;
    r[FIELD_ROUNDING] = static_cast<uint8_t>(d.rounding);
    r[FIELD_STYLE] = static_cast<uint8_t>(d.style);
    r[FIELD_CLASS] = static_cast<uint8_t>(d.entry_class);
    r[FIELD_DISPLAY] = static_cast<uint8_t>(d.display);
    r[FIELD_ALIGN] = static_cast<uint8_t>(d.align);
    r[FIELD_CHECKED] = static_cast<uint8_t>(d.checked);
    if (d.repeats) store_be32(&r[FIELD_REPEATS], 1);
    r[FIELD_DECIMAL_SETTING] = d.decimal_setting;
    return r;
}

inline FormRecord group_header(uint8_t group, uint8_t row, uint8_t col, uint8_t last_row,
                               uint8_t last_col) {
    FormRecord r = stored(group, FORM_HEADER, row, col);
    r[FORM_AREA_LAST_ROW] = last_row;
    r[FORM_AREA_LAST_COL] = last_col;
    return r;
}

inline FormRecord label(uint8_t group, uint8_t row, uint8_t col, const std::string& text,
                        char highlight = ' ') {
    FormRecord r = stored(group, FORM_LABEL, row, col);
    r[FORM_HIGHLIGHT] = static_cast<uint8_t>(highlight);
    put_text(r, FORM_LABEL_TEXT, text.substr(0, FORM_LABEL_CHARS));
    return r;
}

inline FormRecord line(uint8_t group, uint8_t row, uint8_t col, uint8_t last_row, uint8_t last_col,
                       const std::string& text, uint8_t step = 1, uint8_t number_width = 0) {
    FormRecord r = stored(group, FORM_LINE, row, col);
    r[FORM_LINE_STEP] = step;
    r[FORM_LINE_LAST_ROW] = last_row;
    r[FORM_LINE_LAST_COL] = last_col;
    put_text(r, FORM_LINE_TEXT, text);
    r[FORM_LINE_NUMBER_WIDTH] = number_width;
    return r;
}

inline FormRecord check(uint8_t group, uint8_t row, uint8_t col, char type,
                        const std::string& first, const std::string& second = "",
                        uint16_t field_number = 1) {
    FormRecord r = stored(group, FORM_CHECK, row, col);
    put_text(r, CHECK_FIRST, first.substr(0, 24));
    if (!second.empty()) put_text(r, CHECK_SECOND, second);
    store_be16(&r[CHECK_FIELD_NUMBER], field_number);
    r[CHECK_TYPE] = static_cast<uint8_t>(type);
    return r;
}

// A list check: the items each ended by "|".
inline FormRecord list_check(uint8_t group, uint8_t row, uint8_t col,
                             const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) list += item + "|";
    FormRecord r = check(group, row, col, '3', "");
    r[CHECK_LIST_COUNT] = static_cast<uint8_t>(items.size());
    put_text(r, CHECK_LIST, list);
    return r;
}

// A key or record-number check naming the data file's application and file number.
inline FormRecord file_check(uint8_t group, uint8_t row, uint8_t col, char type, uint8_t file) {
    FormRecord r = check(group, row, col, type, "KVAR");
    r[CHECK_FILE_NUMBER] = file;
    return r;
}

// The repeat records of a group whose first field is at (row, col): 12 pairs to a record.
inline std::vector<FormRecord> repeat_positions(uint8_t group, uint8_t row, uint8_t col,
                                                const std::vector<std::pair<int, int>>& pairs) {
    std::vector<FormRecord> records;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const size_t k = i % REPEAT_PAIRS_PER_RECORD + 1;
        if (k == 1) {
            records.push_back(stored(group, FORM_REPEAT, row, col));
            records.back()[REPEAT_PAIRS] = static_cast<uint8_t>(pairs.size());
        }
        records.back()[2 * k + 7] = static_cast<uint8_t>(pairs[i].first);
        records.back()[2 * k + 8] = static_cast<uint8_t>(pairs[i].second);
    }
    return records;
}

inline void append(std::vector<FormRecord>& records, const std::vector<FormRecord>& more) {
    records.insert(records.end(), more.begin(), more.end());
}

class FormFixture {
public:
    ConsoleScreen console;
    TempDir dir;

    FormFixture() {
        console.set_env("VFILES", dir.prefix());
        console.set_env("VUSER", dir.prefix());
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
        std::snprintf(ctx.company_code, sizeof ctx.company_code, "01");
        std::snprintf(ctx.version, sizeof ctx.version, "02.00");
        ctx.program_number = TEST_PROGRAM;
        std::vector<MessageEntry> messages;
        for (int number : {1, 12, 21, 34, 35, 42, 44, 46, 62, 63, 72}) {
            messages.push_back({number, ' ', ' ', {"Message " + std::to_string(number)}});
        }
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), messages), 0);
        reset_screen_formats();
    }
    ~FormFixture() {
        for (int16_t handle : open_handles) {
            svc_close(handle);
            clear_file_control(handle);
        }
        reset_screen_formats();
        set_report_variable_lookup(nullptr);
    }

    std::string format_path() const { return dir.path("KVARSCFM.DAT"); }

    void write(const std::vector<ProgramForms>& programs) {
        ASSERT_EQ(write_screen_format_file(format_path(), programs), 0);
    }
    // Writes the records as the test program's forms and loads them.
    void load(const std::vector<FormRecord>& records) {
        write({{TEST_PROGRAM, records}});
        ASSERT_EQ(load_screen_formats(), 0);
    }

    // Creates and opens data file `number` (record type 2 with the fields given, record length
    // 64, `capacity` records) through the registry; returns its handle.
    int16_t open_data_file(const std::vector<FieldLayout>& fields, uint8_t number = TEST_FILE,
                           int32_t capacity = 10) {
        FileLayout file;
        file.number = number;
        file.record_length = 64;
        file.layouts = {{2, fields}};
        EXPECT_EQ(
            create_data_file(dir.path(file_name(number)).c_str(), file.record_length, capacity),
            0);
        return open_file(file);
    }
    // Creates and opens index file `number` with keys of `key_length` bytes (the record number in
    // the last four) and inserts the keys; returns its handle.
    int16_t open_index_file(uint8_t number, int16_t key_length,
                            const std::vector<std::string>& keys) {
        const IndexFileShape shape{node_size_for(key_length, 4), key_length, 4, 8, 32};
        EXPECT_EQ(create_index_file(dir.path(file_name(number)).c_str(), shape), 0);
        FileLayout file;
        file.number = number;
        file.record_length = shape.node_size;
        file.kind = 'I';
        const int16_t handle = open_file(file);
        for (size_t i = 0; i < keys.size(); ++i) {
            std::vector<uint8_t> key(static_cast<size_t>(key_length), ' ');
            std::memcpy(key.data(), keys[i].data(), keys[i].size());
            store_be32(key.data() + key_length - 4, static_cast<uint32_t>(i + 1));
            EXPECT_EQ(btree_insert(key.data(), handle), 0);
        }
        return handle;
    }

    // True when a message of that place and number was shown since the last call.
    bool message_shown(int place, int number) {
        const std::string& all = console.written();
        const bool found = shows_message(all.substr(checked), place, number);
        checked = all.size();
        ctx.message_pending = false;
        return found;
    }

    static std::string file_name(uint8_t number) {
        char name[16];
        std::snprintf(name, sizeof name, "KVAR01%02d.DAT", number);
        return name;
    }
    // Registers the file (with the ones opened before) and opens it; returns its handle.
    int16_t open_file(const FileLayout& file) {
        files.push_back(file);
        EXPECT_EQ(write_registry(dir.path("KVAR01FR.DAT").c_str(), files), 0);
        const std::string directories[] = {dir.prefix()};
        EXPECT_EQ(write_path_table(dir.path("UTPATHTB.DAT").c_str(), directories), 0);
        int16_t handle = -1;
        OpenRequest list[] = {{file.number, 0, 0, &handle}, {0, 0, 0, nullptr}};
        EXPECT_EQ(open_files("KVAR", "01", list), 0);
        open_handles.push_back(handle);
        return handle;
    }

private:
    std::vector<FileLayout> files;
    std::vector<int16_t> open_handles;
    size_t checked = 0;
};

}  // namespace kv::test
