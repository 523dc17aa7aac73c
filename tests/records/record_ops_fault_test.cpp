// Faults injected into an add, a rewrite and a delete: each write, and each lock, of the
// operation fails in turn. Afterwards the result is the translated code, the failure was shown
// once, and the files are consistent except for the part that failed, which the checker names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "records/btree.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "system/file_control.h"
#include "system/sys_service.h"
#include "tests/records/customer_files.h"
#include "tests/support/data_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/support/message_line.h"
#include "tools/checker.h"

namespace kv::test {

namespace {

using Call = FakeOs::Call;

// A fake that notes the file and size of every write and lock, so that a test knows what a fault
// hit.
struct Traced {
    int16_t handle;
    int64_t bytes;
};
class TracingOs : public FakeOs {
public:
    std::vector<Traced> writes;
    std::vector<Traced> locks;
    int write_at(int16_t handle, int64_t offset, const void* buffer, int count) override {
        writes.push_back({handle, count});
        return FakeOs::write_at(handle, offset, buffer, count);
    }
    int lock_region(int16_t handle, int64_t offset, int64_t length) override {
        locks.push_back({handle, length});
        return FakeOs::lock_region(handle, offset, length);
    }
    const std::vector<Traced>& traced(Call call) const { return call == Call::write ? writes : locks; }
};

// A fresh installation with customers C1/NAME1 .. Cn/NAMEn in records 1 to n, the tracing fake
// in force. With four keys an index is one full node, with five a tree of two levels.
struct TracedCustomers {
    DataFixture fx;
    TracingOs os;
    CustomerFiles files;

    explicit TracedCustomers(int customers) {
        for (const char* name : {"VUSER", "VPROGS", "VFILES"}) os.set_env(name, fx.vuser());
        os.type_keys(std::string(64, '\r'));  // the answers to messages
        install_customer_files(fx, 10);
        files = open_customer_files();
        for (int i = 1; i <= customers; ++i) {
            const std::string number = std::to_string(i);
            int32_t record = 0;
            EXPECT_EQ(add_customer(files.data, ("C" + number).c_str(), ("NAME" + number).c_str(), "EAST", &record), 0);
        }
    }
    std::string data_path() const { return customer_file_path(fx); }
    std::vector<std::string> file_images() const {
        std::vector<std::string> images;
        for (int number = 1; number <= 4; ++number) images.push_back(file_text(fx.data_path(number)));
        return images;
    }
    std::string name_of(int16_t handle) const { return file_name_text(handle); }
    int16_t run(char op, int32_t record) { return record_op(RECORD_DATA, &record, files.data, op); }
    bool slot_free(int32_t record) { return record_in_use(record, files.data) == 0; }
    FileHeader header() { return header_on_disk(files.data); }
};

// The messages shown since the last call, as "place/number".
std::vector<std::string> messages_shown(TracingOs& os) {
    const std::vector<std::string> shown = messages_in(os.take_output());
    ctx.message_pending = false;
    return shown;
}

bool index_damaged(int16_t index) {
    IndexHeader header;
    EXPECT_EQ(read_index_header(&header, index), 0);
    return header.damaged == INDEX_DAMAGED;
}

// Every finding names `file`; there is at least one when `some` and none otherwise.
void expect_findings_only_about(const Findings& findings, const std::string& file, bool some) {
    EXPECT_EQ(findings.empty(), !some) << "findings about " << file;
    for (const std::string& finding : findings) EXPECT_EQ(finding.rfind(file + ": ", 0), 0u) << finding;
}

bool same_header(const FileHeader& a, const FileHeader& b) {
    return a.next_free == b.next_free && a.live_count == b.live_count && a.capacity == b.capacity &&
           a.highest_used == b.highest_used;
}

// One operation under test: how to bring a fresh installation to its start, the operation, what
// it has done when it succeeded, and what is left of it when one of its index updates failed.
struct Scenario {
    const char* name;
    int customers;
    std::function<void(TracedCustomers&)> prepare;
    std::function<int16_t(TracedCustomers&)> run;
    std::function<void(TracedCustomers&)> expect_done;
    std::function<void(TracedCustomers&, const FileHeader& before)> expect_after_index_failure;
    std::vector<std::string> index_places;  // where a failed index update is shown
    // Whether an index whose lock fails (changing nothing in it) keeps a key it should not.
    bool index_lock_failure_leaves_a_stale_key;
    // Whether a failed write of the data file puts back keys it had taken out, so that the
    // indexes agree with the records again without being the same bytes.
    bool keys_put_back = false;
};

// Into full index nodes, which split.
const Scenario ADD{
    "add",
    4,
    [](TracedCustomers& at) { set_customer(at.files.data, "C5", "NAME5", "NORT"); },
    [](TracedCustomers& at) {
        int32_t record = 0;
        return record_op(RECORD_DATA, &record, at.files.data, OP_ADD);
    },
    [](TracedCustomers& at) {
        EXPECT_EQ(find_record(at.files.by_code, "C5"), 5);
        EXPECT_EQ(find_record(at.files.by_name, "NAME5"), 5);
    },
    // The add is taken back: no record, no key in the intact index, the header as it was.
    [](TracedCustomers& at, const FileHeader& before) {
        EXPECT_TRUE(at.slot_free(5));
        EXPECT_TRUE(same_header(at.header(), before));
        EXPECT_FALSE(locked_elsewhere(at.data_path(), 0));
        EXPECT_FALSE(locked_elsewhere(at.data_path(), 5));
    },
    {"2"},
    false,
};

// The old key goes from a two-level tree, whose nodes merge; the new one makes it split again.
const Scenario REWRITE{
    "rewrite of a secondary key",
    5,
    [](TracedCustomers& at) {
        EXPECT_EQ(at.run(OP_GET, 2), 0);
        set_customer(at.files.data, "C2", "NAME9", "EAST");
    },
    [](TracedCustomers& at) { return at.run(OP_PUT, 2); },
    [](TracedCustomers& at) {
        EXPECT_EQ(find_record(at.files.by_name, "NAME9"), 2);
        EXPECT_EQ(find_record(at.files.by_name, "NAME2"), -RC_KEY_NOT_FOUND);
    },
    // The record stands rewritten.
    [](TracedCustomers& at, const FileHeader&) {
        EXPECT_EQ(at.run(OP_GET, 2), 0);
        EXPECT_EQ(find_record(at.files.by_code, "C2"), 2);
    },
    {"36", "2"},
    true,  // the old key was not deleted
    true,  // the new keys go in before the record is written
};

// From two-level trees, whose nodes merge.
const Scenario DELETE{
    "delete",
    5,
    [](TracedCustomers& at) { EXPECT_EQ(lock_record(2, at.files.data), 0); },
    [](TracedCustomers& at) { return at.run(OP_DELETE, 2); },
    [](TracedCustomers& at) {
        EXPECT_TRUE(at.slot_free(2));
        EXPECT_EQ(find_record(at.files.by_code, "C2"), -RC_KEY_NOT_FOUND);
        EXPECT_EQ(find_record(at.files.by_name, "NAME2"), -RC_KEY_NOT_FOUND);
    },
    // The slot is free and counted so.
    [](TracedCustomers& at, const FileHeader&) {
        EXPECT_TRUE(at.slot_free(2));
        EXPECT_EQ(at.header().live_count, 4);
    },
    {"36"},
    true,  // the key of the freed slot was not deleted
    true,  // the keys go before the slot is freed
};

// A write failing with a full disk is translated to 4; a lock failing on a bad handle to 12.
struct FaultKind {
    Call call;
    int error_class;
    int16_t code;
};
constexpr FaultKind WRITE_FAULT{Call::write, ENOSPC, RC_DISK_FULL};
constexpr FaultKind LOCK_FAULT{Call::lock, EBADF, RC_BAD_HANDLE};

// What one faulted run left behind.
struct Outcome {
    TracedCustomers& at;
    const FaultKind& fault;
    Traced failed;  // the call that failed
    int16_t rc;
    std::vector<std::string> shown;
    std::vector<std::string> images_before;
    FileHeader header_before;
};

// The index routines report their own failure; one that failed while writing is marked damaged.
void judge_index_failure(const Scenario& scenario, const Outcome& out) {
    EXPECT_EQ(out.rc, out.fault.code);
    ASSERT_EQ(out.shown.size(), 1u);
    const std::string shown = out.shown[0];
    const std::string code = "/" + std::to_string(out.fault.code);
    EXPECT_TRUE(std::any_of(scenario.index_places.begin(), scenario.index_places.end(),
                            [&](const std::string& place) { return shown == place + code; }))
        << shown;
    scenario.expect_after_index_failure(out.at, out.header_before);
    const bool written = out.fault.call == Call::write;
    EXPECT_EQ(index_damaged(out.failed.handle), written);
    expect_findings_only_about(check_customer_files(out.at.files), out.at.name_of(out.failed.handle),
                               written || scenario.index_lock_failure_leaves_a_stale_key);
}

void judge_data_file_failure(const Scenario& scenario, const Outcome& out) {
    EXPECT_EQ(out.rc, out.fault.code);
    EXPECT_EQ(out.shown, std::vector<std::string>{"58/" + std::to_string(out.fault.code)});
    if (out.fault.call == Call::write && out.failed.bytes == FILE_HEADER_BYTES) {
        // Only the file header is behind: the records and keys are done.
        EXPECT_TRUE(same_header(out.at.header(), out.header_before));
        scenario.expect_done(out.at);
        expect_findings_only_about(check_customer_files(out.at.files), out.at.name_of(out.at.files.data), true);
        return;
    }
    // Failed before anything was changed, or changed only what it put back, and released what
    // it had locked.
    if (scenario.keys_put_back)
        EXPECT_EQ(out.at.file_images()[0], out.images_before[0]);
    else
        EXPECT_EQ(out.at.file_images(), out.images_before);
    EXPECT_EQ(check_customer_files(out.at.files), Findings{});
    EXPECT_FALSE(locked_elsewhere(out.at.data_path(), 0));
}

// Runs the scenario once for every call of the fault's kind that it makes, the nth call failing,
// each time on a fresh installation, and judges what the failure left behind.
void each_call_failing(const Scenario& scenario, const FaultKind& fault) {
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(std::string(scenario.name) + ", call " + std::to_string(n) + " failing");
        TracedCustomers at(scenario.customers);
        scenario.prepare(at);
        const std::vector<std::string> images = at.file_images();
        const FileHeader header = at.header();
        messages_shown(at.os);
        const size_t start = at.os.traced(fault.call).size();
        at.os.fail_call(fault.call, n, fault.error_class);
        const int16_t rc = scenario.run(at);
        const std::vector<std::string> shown = messages_shown(at.os);
        const std::vector<Traced>& traced = at.os.traced(fault.call);
        at.os.clear_faults();
        if (traced.size() - start < static_cast<size_t>(n)) {
            // Every call of the operation went through.
            EXPECT_EQ(rc, RC_OK);
            EXPECT_TRUE(shown.empty());
            scenario.expect_done(at);
            EXPECT_EQ(check_customer_files(at.files), Findings{});
            return;
        }
        const Outcome out{at, fault, traced[start + n - 1], rc, shown, images, header};
        if (out.failed.handle == at.files.data)
            judge_data_file_failure(scenario, out);
        else
            judge_index_failure(scenario, out);
    }
    ADD_FAILURE() << "the operation never ran without a fault";
}

TEST(RecordOpsFaults, EachWriteOfAnAddFailingInTurn) { each_call_failing(ADD, WRITE_FAULT); }
TEST(RecordOpsFaults, EachLockOfAnAddFailingInTurn) { each_call_failing(ADD, LOCK_FAULT); }
TEST(RecordOpsFaults, EachWriteOfARewriteFailingInTurn) { each_call_failing(REWRITE, WRITE_FAULT); }
TEST(RecordOpsFaults, EachLockOfARewriteFailingInTurn) { each_call_failing(REWRITE, LOCK_FAULT); }
TEST(RecordOpsFaults, EachWriteOfADeleteFailingInTurn) { each_call_failing(DELETE, WRITE_FAULT); }
TEST(RecordOpsFaults, EachLockOfADeleteFailingInTurn) { each_call_failing(DELETE, LOCK_FAULT); }

}  // namespace
}  // namespace kv::test
