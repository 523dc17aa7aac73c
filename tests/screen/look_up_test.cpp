#include "screen/look_up.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "files/data_file.h"
#include "files/index_file.h"
#include "files/message_file.h"
#include "files/registry_file.h"
#include "files/screen_format_file.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "screen/field_entry.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/screen/form_fixture.h"
#include "tests/support/console_screen.h"
#include "tests/support/data_fixture.h"
#include "tests/support/message_line.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::ConsoleScreen;
using test::stored;
using test::TempDir;
namespace k = test::keys;

constexpr uint8_t PROGRAM = 1;
constexpr uint8_t CUSTOMERS = 3;
constexpr uint8_t BY_CODE = 4;
constexpr uint8_t BY_NAME = 5;
constexpr uint16_t RECORD_BYTES = 40;
enum : uint16_t { F_CODE = 10, F_NAME = 11, F_BALANCE = 12 };
constexpr int CODE_WIDTH = 6;
constexpr int NAME_WIDTH = 12;

// The groups of the test program's forms, each with one field at its own row, column 10.
enum : uint8_t {
    BY_CODE_LIST = 1,    // customer code, listed by the code index
    BY_NUMBER_LIST = 2,  // customer number, listed by record number
    NO_LIST = 3,
    FILE_NOT_OPEN = 4,
    NO_KEY_FIELD = 5,
    RIGHT_ALIGNED = 6,   // a code list whose keys stand right-aligned in the field
};
constexpr uint8_t FIELD_COL = 10;
uint8_t field_row(uint8_t group) { return static_cast<uint8_t>(4 + group); }

// The list window of a field 6 wide with a shown field of 12: 33 wide, columns 24 to 57.
constexpr int LIST_LEFT = 24;
constexpr int FIRST_LINE_ROW = 6;
constexpr int KEY_COL = LIST_LEFT + 2;
constexpr int NAME_COL = LIST_LEFT + 33 - NAME_WIDTH - 1;
constexpr int SEARCH_ROW = 15;
constexpr int SEARCH_COL = LIST_LEFT + 9;

const char* const CODES[] = {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS",
                             "FOX",   "GRANT", "HILL",  "SMALL", "SMITH"};

std::string name_of(const std::string& code) { return code + " Ltd"; }

FormRecord field_record(uint8_t group, uint16_t number, uint8_t width) {
    FormRecord r = stored(group, FORM_FIELD, field_row(group), FIELD_COL);
    store_be16(&r[FIELD_NUMBER], number);
    std::memcpy(&r[FIELD_APP_CODE], "KVAR", 4);
    r[FIELD_FILE] = CUSTOMERS;
    r[FIELD_RECORD_TYPE] = RECORD_DATA;
    r[FIELD_SOURCE] = 'D';
    r[FIELD_WIDTH] = width;
    r[FIELD_TYPE] = 'T';
    r[FIELD_CLASS] = 'I';
    r[FIELD_DISPLAY] = 'D';
    r[FIELD_ALIGN] = 'L';
    return r;
}

FormRecord list_record(uint8_t group, int16_t key_field, uint16_t shown, const char* app_code,
                       uint8_t data_file, uint8_t index_file, char align = ' ') {
    FormRecord r = stored(group, FORM_LOOK_UP, field_row(group), FIELD_COL);
    store_be16(&r[LOOK_UP_KEY_FIELD], static_cast<uint16_t>(key_field));
    store_be16(&r[LOOK_UP_SHOWN_FIELD], shown);
    std::memcpy(&r[LOOK_UP_APP_CODE], app_code, std::strlen(app_code));
    r[LOOK_UP_DATA_FILE] = data_file;
    r[LOOK_UP_INDEX_FILE] = index_file;
    r[LOOK_UP_ALIGN] = static_cast<uint8_t>(align);
    return r;
}

std::vector<FormRecord> test_forms() {
    std::vector<FormRecord> records;
    auto group = [&](uint8_t number, uint8_t width, std::vector<FormRecord> more) {
        records.push_back(stored(number, FORM_HEADER, field_row(number), 0));
        records.push_back(field_record(number, F_CODE, width));
        records.insert(records.end(), more.begin(), more.end());
    };
    group(BY_CODE_LIST, CODE_WIDTH,
          {list_record(BY_CODE_LIST, F_CODE, F_NAME, "KVAR", CUSTOMERS, BY_CODE)});
    group(BY_NUMBER_LIST, 4, {list_record(BY_NUMBER_LIST, 0, F_NAME, "", CUSTOMERS, 0)});
    group(NO_LIST, CODE_WIDTH, {});
    group(FILE_NOT_OPEN, CODE_WIDTH,
          {list_record(FILE_NOT_OPEN, F_CODE, F_NAME, "KVAR", 9, BY_CODE)});
    group(NO_KEY_FIELD, CODE_WIDTH,
          {list_record(NO_KEY_FIELD, 77, F_NAME, "KVAR", CUSTOMERS, BY_CODE)});
    group(RIGHT_ALIGNED, CODE_WIDTH,
          {list_record(RIGHT_ALIGNED, -F_CODE, F_NAME, "KVAR", CUSTOMERS, BY_CODE, 'R')});
    return records;
}

// A customer file keyed by code (primary index) and by name (secondary index), with a header
// record whose field 3 is the file's capacity, and the test program's forms loaded.
class LookUpTest : public ::testing::Test {
protected:
    ConsoleScreen console;
    TempDir dir;
    int16_t customers = -1;
    int16_t by_code = -1;
    int16_t by_name = -1;

    void SetUp() override {
        console.set_env("VFILES", dir.prefix());
        console.set_env("VUSER", dir.prefix());
        std::snprintf(ctx.app_code, sizeof ctx.app_code, "KVAR");
        std::snprintf(ctx.company_code, sizeof ctx.company_code, "01");
        std::snprintf(ctx.version, sizeof ctx.version, "02.00");
        ctx.program_number = PROGRAM;
        ASSERT_EQ(write_message_file(dir.path("UTMESSAG.DAT"),
                                     {{12, ' ', ' ', {"File not open %s"}},
                                      {35, ' ', ' ', {"Field missing %s"}},
                                      {36, ' ', ' ', {"No list"}},
                                      {84, ' ', ' ', {"No window"}}}),
                  0);

        FileLayout file;
        file.number = CUSTOMERS;
        file.record_length = RECORD_BYTES;
        file.index_slots = {{BY_CODE, 'P'}, {BY_NAME, 'S'}};
        file.layouts = {{RECORD_HEADER, {{1, 'L', 4}, {2, 'L', 4}, {3, 'L', 4}, {4, 'L', 4}}},
                        {RECORD_DATA,
                         {{F_CODE, 'T', CODE_WIDTH, 'P'}, {F_NAME, 'T', NAME_WIDTH, 'S'},
                          {F_BALANCE, 'L', 4}}}};
        const FileLayout files[] = {file, test::text_index_layout(BY_CODE, F_CODE, CODE_WIDTH, 4),
                                    test::text_index_layout(BY_NAME, F_NAME, NAME_WIDTH, 4)};
        ASSERT_EQ(write_registry(dir.path("KVAR01FR.DAT").c_str(), files), 0);
        const std::string directories[] = {dir.prefix()};
        ASSERT_EQ(write_path_table(dir.path("UTPATHTB.DAT").c_str(), directories), 0);
        ASSERT_EQ(create_data_file(data_path(CUSTOMERS).c_str(), RECORD_BYTES, 20), 0);
        for (const FileLayout& index : {files[1], files[2]}) {
            const auto key_length = static_cast<int16_t>(index.layouts[0].fields[0].length + 4);
            const IndexFileShape shape{index.record_length, key_length, 4, 8, 64};
            ASSERT_EQ(create_index_file(data_path(index.number).c_str(), shape), 0);
        }
        OpenRequest list[] = {{CUSTOMERS, 0, 0, &customers},
                              {BY_CODE, 0, 0, &by_code},
                              {BY_NAME, 0, 0, &by_name},
                              {0, 0, 0, nullptr}};
        ASSERT_EQ(open_files("KVAR", "01", list), 0);

        ASSERT_EQ(write_screen_format_file(dir.path("KVARSCFM.DAT"), {{PROGRAM, test_forms()}}), 0);
        ASSERT_EQ(load_screen_formats(), 0);
        look_up_result() = 0;
    }

    void TearDown() override {
        for (int16_t handle : {customers, by_code, by_name}) {
            if (handle < 0) continue;
            svc_close(handle);
            clear_file_control(handle);
        }
        reset_screen_formats();
    }

    std::string data_path(int number) const {
        char name[16];
        std::snprintf(name, sizeof name, "KVAR01%02d.DAT", number);
        return dir.path(name);
    }

    void add_customer(const std::string& code) {
        clear_record_buffer(RECORD_DATA, customers);
        EXPECT_EQ(put_field(RECORD_DATA, F_CODE, code.c_str(), customers), 0);
        EXPECT_EQ(put_field(RECORD_DATA, F_NAME, name_of(code).c_str(), customers), 0);
        int32_t record = 0;
        EXPECT_EQ(record_op(RECORD_DATA, &record, customers, OP_ADD), 0) << code;
    }
    void add_customers() {
        for (const char* code : CODES) add_customer(code);
    }

    uint8_t* field_of(uint8_t group) { return find_form_record(group, FORM_FIELD); }

    // Runs the list of the group's field with the keys typed ahead.
    int16_t pick(uint8_t group, const std::string& keys, char* text) {
        console.type_keys(keys);
        return pick_list(field_of(group), text, PICK_RUN);
    }
    // Runs the list with each key typed only once the list waits for it, so that every page is
    // drawn in full before the next key.
    int16_t pick_answering(uint8_t group, const std::vector<std::string>& keys, char* text) {
        for (const std::string& key : keys) console.answer(key);
        return pick_list(field_of(group), text, PICK_RUN);
    }

    struct Page {
        std::vector<std::string> keys;
        std::vector<std::string> names;
        std::string search;
    };
    // The filled lines of the list and its search text as the user saw them when typing key i.
    Page page_at(size_t i, int key_width = CODE_WIDTH) const {
        const std::vector<std::string>& screen = console.at_answer(i);
        Page page;
        for (int line = 0; line < LOOK_UP_LINES; ++line) {
            const std::string& row = screen.at(static_cast<size_t>(FIRST_LINE_ROW + line));
            const std::string key = cut(row, KEY_COL, key_width);
            if (key.empty()) continue;
            page.keys.push_back(key);
            page.names.push_back(cut(row, NAME_COL, NAME_WIDTH));
        }
        page.search = cut(screen.at(SEARCH_ROW), SEARCH_COL, key_width);
        return page;
    }
    static std::string cut(const std::string& row, int col, int width) {
        std::string text = ConsoleScreen::from(row, col).substr(0, static_cast<size_t>(width));
        return text.erase(text.find_last_not_of(' ') + 1);
    }

    bool message_shown(int number) {
        ctx.message_pending = false;
        const bool shown = test::shows_message(console.written().substr(checked), 152, number);
        checked = console.written().size();
        return shown;
    }

    // The listed file's record buffer, key-save area and key states.
    std::vector<uint8_t> buffer_state() const {
        const FileControl& file = file_control(customers);
        std::vector<uint8_t> state(file.record_buffer,
                                   file.record_buffer + RECORD_BYTES + CODE_WIDTH + NAME_WIDTH);
        for (const FieldDescriptor* field = file.dictionary; field->record_type != 0xFF; ++field) {
            state.push_back(field->key_state);
        }
        return state;
    }

private:
    size_t checked = 0;
};

using Keys = std::vector<std::string>;

TEST_F(LookUpTest, EmptyFileShowsNoData) {
    char text[8] = "";
    EXPECT_EQ(pick_list(field_of(BY_CODE_LIST), text, PICK_TEST), 0);
    EXPECT_EQ(pick(BY_CODE_LIST, "x", text), RC_BACKED_OUT);
    ASSERT_EQ(console.waits().size(), 1u);
    EXPECT_EQ(console.seen(0, 9, LIST_LEFT), "|      No Data To Display        |");
    EXPECT_EQ(console_state().level, 0);
    EXPECT_EQ(look_up_result(), 0);
}

TEST_F(LookUpTest, PagesForwardAndBackwardWithWrapping) {
    add_customers();
    char text[8] = "";
    Keys keys(6, k::down);                         // to line 7
    keys.insert(keys.end(), {k::down,              // line 7: the next page
                             k::down, k::down,     // to its last line
                             k::down,              // the last line: wraps to the first page
                             k::up,                // line 1 of the first page: the last page
                             "\r"});
    ASSERT_EQ(pick_answering(BY_CODE_LIST, keys, text), 0);

    const Keys first{"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS", "FOX", "GRANT"};
    EXPECT_EQ(page_at(0).keys, first);
    EXPECT_EQ(page_at(0).names.front(), "ADAMS Ltd");
    EXPECT_EQ(page_at(0).search, "ADAMS");
    EXPECT_EQ(page_at(6).search, "GRANT");
    EXPECT_EQ(page_at(7).keys, (Keys{"HILL", "SMALL", "SMITH"}));
    EXPECT_EQ(page_at(7).names.back(), "SMITH Ltd");
    EXPECT_EQ(page_at(10).keys, first);
    EXPECT_EQ(page_at(11).keys, (Keys{"DAVIS", "EVANS", "FOX", "GRANT", "HILL", "SMALL", "SMITH"}));
    EXPECT_STREQ(text, "DAVIS ");
    EXPECT_EQ(look_up_result(), 4);
    EXPECT_EQ(console_state().level, 0);
}

TEST_F(LookUpTest, TypingNarrowsToTheFirstKeyNotBelowTheText) {
    add_customers();
    char text[8] = "";
    ASSERT_EQ(pick_answering(BY_CODE_LIST, {"S", "M", "I", k::backspace, "T", "\t"}, text),
              RC_BACKED_OUT);
    EXPECT_EQ(page_at(1).keys, (Keys{"SMALL", "SMITH"}));  // after "S"
    EXPECT_EQ(page_at(1).search, "SMALL");
    EXPECT_EQ(page_at(2).keys, (Keys{"SMALL", "SMITH"}));  // "SM"
    EXPECT_EQ(page_at(3).keys, (Keys{"SMITH"}));           // "SMI"
    EXPECT_EQ(page_at(4).keys, (Keys{"SMALL", "SMITH"}));  // back to "SM"
    EXPECT_EQ(page_at(5).keys.front(), "ADAMS");           // "SMT" is beyond every key: wraps
    EXPECT_STREQ(text, "");
    EXPECT_EQ(look_up_result(), 0);
}

TEST_F(LookUpTest, StartsFromTheFieldText) {
    add_customers();
    const struct {
        const char* text;
        const char* first;
    } cases[] = {{"FOX", "FOX"}, {"FO", "FOX"}, {"ZZZ", "ADAMS"}, {"  ", "ADAMS"}};
    size_t answer = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[8];
        std::strcpy(text, c.text);
        ASSERT_EQ(pick_answering(BY_CODE_LIST, {"\t"}, text), RC_BACKED_OUT);
        EXPECT_EQ(page_at(answer++).keys.front(), c.first);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(LookUpTest, RightAlignedKeys) {
    for (const char* code : {"     7", "    12", "   305"}) add_customer(code);
    char text[8] = "12";
    ASSERT_EQ(pick_answering(RIGHT_ALIGNED, {"\r"}, text), 0);
    EXPECT_EQ(page_at(0).keys, (Keys{"    12", "   305"}));
    EXPECT_STREQ(text, "12");  // without its leading blanks
    EXPECT_EQ(look_up_result(), 2);
}

TEST_F(LookUpTest, ListByRecordNumber) {
    add_customers();
    for (const char* code : {"JONES", "KING", "LEE", "MOORE"}) add_customer(code);
    int32_t lee = 13;
    ASSERT_EQ(record_op(RECORD_DATA, &lee, customers, OP_DELETE), 0);

    char text[8] = "";
    ASSERT_EQ(pick_answering(BY_NUMBER_LIST, {k::up, "a", "1", "2", "\r"}, text), 0);
    EXPECT_EQ(page_at(0, 4).keys, (Keys{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(page_at(0, 4).names.front(), "ADAMS Ltd");
    // Up on the first page wraps past record 1 to the last records in use.
    EXPECT_EQ(page_at(1, 4).keys, (Keys{"7", "8", "9", "10", "11", "12", "14"}));
    EXPECT_EQ(page_at(2, 4).keys, page_at(1, 4).keys);  // a letter is ignored
    EXPECT_EQ(page_at(3, 4).keys.front(), "1");
    EXPECT_EQ(page_at(4, 4).keys, (Keys{"12", "14"}));  // "12" starts after record 11
    EXPECT_EQ(page_at(4, 4).search, "12");
    EXPECT_STREQ(text, "12  ");
    EXPECT_EQ(look_up_result(), 12);
}

TEST_F(LookUpTest, LeavingOrPickingKeepsTheProgramsRecord) {
    add_customers();
    // The program has read EVANS and changed its name, a secondary key, before opening the list.
    int32_t evans = 5;
    ASSERT_EQ(record_op(RECORD_DATA, &evans, customers, OP_GET), 0);
    ASSERT_EQ(put_field(RECORD_DATA, F_NAME, "Changed Name", customers), 0);
    const std::vector<uint8_t> before = buffer_state();

    const struct {
        const char* what;
        Keys keys;
        int16_t result;
        const char* text;
        int32_t picked;
    } cases[] = {{"Tab", {"\t"}, RC_BACKED_OUT, "EVANS", 0},
                 {"escape", {k::escape}, RC_BACKED_OUT, "EVANS", 0},
                 {"Enter", {k::down, "\r"}, 0, "FOX   ", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        look_up_result() = 99;
        char text[8] = "EVANS";
        EXPECT_EQ(pick_answering(BY_CODE_LIST, c.keys, text), c.result);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(look_up_result(), c.picked);
        EXPECT_EQ(buffer_state(), before);
    }

    // The rewrite still replaces the old name's key by the new one.
    ASSERT_EQ(record_op(RECORD_DATA, &evans, customers, OP_PUT), 0);
    auto find_name = [&](const char* name) {
        uint8_t key[INDEX_KEY_MAX] = {};
        std::memcpy(key, name, std::strlen(name));
        return find_key(key, static_cast<int16_t>(std::strlen(name)), KEY_PREFIX, by_name);
    };
    EXPECT_EQ(find_name("Changed Name"), 5);
    EXPECT_EQ(find_name("EVANS Ltd"), -RC_KEY_NOT_FOUND);
}

TEST_F(LookUpTest, DrawingStopsForAKeyTypedAhead) {
    add_customers();
    char text[8] = "";
    ASSERT_EQ(pick(BY_CODE_LIST, "\t", text), RC_BACKED_OUT);
    EXPECT_EQ(console.written().find("Ltd"), std::string::npos);

    ASSERT_EQ(pick_answering(BY_CODE_LIST, {"\t"}, text), RC_BACKED_OUT);
    EXPECT_NE(console.written().find("GRANT Ltd"), std::string::npos);
}

// A second console in a child process: it opens the customer file on a handle of its own and
// locks one record, then, when asked, tries to lock another and reports the result.
class OtherConsole {
public:
    OtherConsole(const std::string& path, int16_t like, int32_t locked, int32_t probed) {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) run_child(path, like, locked, probed);
        close(to_child_[0]);
        close(to_parent_[1]);
    }
    ~OtherConsole() {
        close(to_child_[1]);
        close(to_parent_[0]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // The result of the child's first lock.
    int lock_result() { return receive(); }
    // The result of the child's lock of the other record.
    int probe() {
        const char go = 1;
        if (write(to_child_[1], &go, 1) != 1) return -1;
        return receive();
    }

private:
    [[noreturn]] void run_child(const std::string& path, int16_t like, int32_t locked,
                                int32_t probed) {
        close(to_child_[1]);
        close(to_parent_[0]);
        std::string name = path;
        int16_t handle = -1;
        char result = 99;
        if (svc_open(name.data(), OPEN_SHARED, &handle) == 0) {
            file_control(handle) = file_control(like);
            result = static_cast<char>(lock_record(locked, handle));
        }
        char go = 0;
        if (write(to_parent_[1], &result, 1) == 1 && read(to_child_[0], &go, 1) == 1) {
            result = static_cast<char>(lock_record(probed, handle));
            if (write(to_parent_[1], &result, 1) == 1) {
                ssize_t done = read(to_child_[0], &go, 1);  // until the parent is finished
                (void)done;
            }
        }
        _exit(0);
    }
    int receive() {
        char result = 0;
        return read(to_parent_[0], &result, 1) == 1 ? result : -1;
    }

    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(LookUpTest, LeavesOutRecordsLockedByAnotherConsole) {
    add_customers();
    const int32_t baker = 2;
    const int32_t clark = 3;
    // Os type 5 locks byte ranges of the file; os type 7 locks names.
    for (int16_t os_type : {5, 7}) {
        SCOPED_TRACE(os_type);
        ctx.os_type = os_type;
        // This process itself holds CLARK, as a program changing that record would.
        ASSERT_EQ(lock_record(clark, customers), 0);
        OtherConsole other(data_path(CUSTOMERS), customers, baker, clark);
        ASSERT_EQ(other.lock_result(), 0);

        char text[8] = "";
        console.answer("\t");
        ASSERT_EQ(pick_list(field_of(BY_CODE_LIST), text, PICK_RUN), RC_BACKED_OUT);
        const Page page = page_at(os_type == 5 ? 0 : 1);
        EXPECT_EQ(page.keys, (Keys{"ADAMS", "CLARK", "DAVIS", "EVANS", "FOX", "GRANT", "HILL"}));
        // Looking at CLARK did not give this process's lock away.
        EXPECT_EQ(other.probe(), RC_LOCKED);
        unlock_record(clark, customers);
    }
}

TEST_F(LookUpTest, ListsThatCannotBeShown) {
    // Only a field missing from the dictionary is reported when merely testing for a list.
    const struct {
        uint8_t group;
        int message;
        bool reported_in_test;
    } cases[] = {{NO_LIST, RC_NO_LAYOUT, false},
                 {FILE_NOT_OPEN, RC_BAD_HANDLE, false},
                 {NO_KEY_FIELD, RC_NO_FIELD, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.group});
        char text[8] = "AB";
        EXPECT_EQ(pick_list(field_of(c.group), text, PICK_TEST), RC_BACKED_OUT);
        EXPECT_EQ(message_shown(c.message), c.reported_in_test);
        EXPECT_EQ(pick_list(field_of(c.group), text, PICK_RUN), RC_BACKED_OUT);
        EXPECT_TRUE(message_shown(c.message));
        EXPECT_STREQ(text, "AB");
    }
    EXPECT_EQ(console.waits().size(), 0u);  // none of them waited for a key
}

TEST_F(LookUpTest, NoWindowLeft) {
    add_customers();
    const std::vector<uint8_t> before = buffer_state();
    for (int level = 1; level < WINDOW_LEVELS; ++level) ASSERT_EQ(open_window(0, 0, 3, 10, 0), 0);
    console.type_keys("\r\r");
    char text[8] = "";
    ctx.message_pending = false;
    EXPECT_EQ(pick_list(field_of(BY_CODE_LIST), text, PICK_RUN), RC_BACKED_OUT);
    // The message goes to a message window, for which no level is left either: it is raised
    // (and pending), though nothing can show it.
    EXPECT_TRUE(ctx.message_pending);
    EXPECT_EQ(console_state().level, WINDOW_LEVELS - 1);  // the windows of others stay open
    EXPECT_EQ(buffer_state(), before);
}

}  // namespace
}  // namespace kv
