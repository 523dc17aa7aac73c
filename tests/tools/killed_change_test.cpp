// A rewrite that changes keys of every index kind, and a delete, their process killed (SIGKILL)
// as it makes each of its writes in turn: after a rebuild of the indexes the checker passes,
// and the item is either gone from the data file and every index, or every index reaches it by
// the key its record holds (the old one or the new one), never by none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/result_codes.h"
#include "records/btree.h"
#include "system/sys_service.h"
#include "tests/support/kvutil_fixture.h"
#include "tools/index_rebuild.h"

namespace kv::test {
namespace {

constexpr uint16_t F_NAME = 11, F_COLOUR = 12;
constexpr int32_t ITEM = 2;
constexpr int NAME_CHARS = 10, COLOUR_CHARS = 4;

// The platform fake, killing its process as it is about to make its nth write once armed.
class KilledAtWrite : public FakeOs {
public:
    explicit KilledAtWrite(const std::string& vuser) {
        for (const char* name : {"VUSER", "VPROGS", "VFILES"}) set_env(name, vuser);
    }
    void arm(int nth) { writes_left_ = nth; }
    int write_at(int16_t handle, int64_t offset, const void* buffer, int count) override {
        if (writes_left_ > 0 && --writes_left_ == 0) raise(SIGKILL);
        return FakeOs::write_at(handle, offset, buffer, count);
    }

private:
    int writes_left_ = 0;
};

std::string padded(const std::string& text, size_t width) {
    return (text + std::string(width, ' ')).substr(0, width);
}

// The item read, locked, and changed by `op` (a rewrite after the name and colour are stored).
int16_t change_item(const OpenDataFile& items, char op, const char* name, const char* colour) {
    int32_t record = ITEM;
    int16_t rc = lock_record(record, items.data);
    if (rc == RC_OK) rc = record_op(RECORD_DATA, &record, items.data, OP_GET);
    if (rc == RC_OK && op == OP_PUT) {
        rc = put_field(RECORD_DATA, F_NAME, name, items.data);
        if (rc == RC_OK) rc = put_field(RECORD_DATA, F_COLOUR, colour, items.data);
    }
    if (rc == RC_OK) rc = record_op(RECORD_DATA, &record, items.data, op);
    return rc;
}

// In a child process: the item changed by `op`, killed at its nth write (none: 0). The child's
// exit status, or the signal that ended it, negated.
int change_in_child(const CompanyFixture& fixture, char op, int nth) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        KilledAtWrite os(fixture.fx.vuser());
        for (int16_t handle = 0; handle < FILE_CONTROL_SLOTS; ++handle) clear_file_control(handle);
        OpenDataFile items;
        std::string error;
        if (open_data_file(fixture.company, ITEMS, 0, &items, &error) != 0) _exit(3);
        os.arm(nth);
        _exit(change_item(items, op, "NEWNAME", "PINK") == RC_OK ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// The record found in the index in `slot` by the key text, or the negated result.
int32_t found_by(const OpenDataFile& items, int slot, const std::string& text) {
    uint8_t key[INDEX_KEY_MAX] = {};
    std::memcpy(key, text.data(), text.size());
    return find_key(key, static_cast<int16_t>(text.size()), KEY_PREFIX, index_handle(items, slot));
}

// The item is gone from every index (`deleted`), or each index reaches it by the key fields its
// record holds, the old item or the rewritten one, whole.
void expect_item_whole(const Company& company, bool deleted) {
    OpenDataFile items;
    std::string error;
    ASSERT_EQ(open_data_file(company, ITEMS, 0, &items, &error), 0) << error;
    if (deleted) {
        EXPECT_EQ(found_by(items, 0, padded("C2", 6)), -RC_KEY_NOT_FOUND);
        EXPECT_EQ(found_by(items, 1, padded("NAME2", NAME_CHARS)), -RC_KEY_NOT_FOUND);
        EXPECT_EQ(found_by(items, 2, "GREY"), -RC_KEY_NOT_FOUND);
        return;
    }
    int32_t record = ITEM;
    ASSERT_EQ(record_op(RECORD_DATA, &record, items.data, OP_GET), RC_OK);
    char name[NAME_CHARS + 1] = {};
    char colour[COLOUR_CHARS + 1] = {};
    ASSERT_EQ(get_field(RECORD_DATA, F_NAME, name, items.data), RC_OK);
    ASSERT_EQ(get_field(RECORD_DATA, F_COLOUR, colour, items.data), RC_OK);
    const std::string held = std::string(name) + "/" + colour;
    EXPECT_TRUE(held == padded("NAME2", NAME_CHARS) + "/GREY" ||
                held == padded("NEWNAME", NAME_CHARS) + "/PINK")
        << held;
    EXPECT_EQ(found_by(items, 0, padded("C2", 6)), ITEM);
    EXPECT_EQ(found_by(items, 1, name), ITEM) << name;
    EXPECT_EQ(found_by(items, 2, colour), ITEM) << colour;
}

bool item_live(const Company& company) {
    OpenDataFile items;
    std::string error;
    EXPECT_EQ(open_data_file(company, ITEMS, 0, &items, &error), 0) << error;
    return record_in_use(ITEM, items.data) == SLOT_IN_USE;
}

TEST(KilledChange, AtEachWriteLosesNoIndexEntryAfterARebuild) {
    for (const char op : {OP_PUT, OP_DELETE}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(op == OP_PUT ? "rewrite" : "delete") + " killed at write " +
                         std::to_string(nth));
            CompanyFixture fixture;
            add_items(fixture.company, 5);
            {
                // The colour index, of a kind kept only on key changes, holds the item once it
                // has been recoloured.
                OpenDataFile items;
                std::string error;
                ASSERT_EQ(open_data_file(fixture.company, ITEMS, 0, &items, &error), 0) << error;
                ASSERT_EQ(change_item(items, OP_PUT, "NAME2", "GREY"), RC_OK);
                unlock_record(ITEM, items.data);
            }
            const int ended = change_in_child(fixture, op, nth);
            std::vector<std::string> report;
            std::string error;
            ASSERT_EQ(rebuild_indexes(fixture.company, ITEMS, 0, &report, &error), 0) << error;
            for (const std::string& line : fixture.check()) ADD_FAILURE() << line;
            expect_item_whole(fixture.company, !item_live(fixture.company));
            if (ended == 0) break;  // the change made all its writes
            ASSERT_EQ(ended, -SIGKILL);
            ASSERT_LT(nth, 100) << "the change never ended";
        }
    }
}

}  // namespace
}  // namespace kv::test
