// The system service dispatcher on real files in a throw-away directory, with faults injected
// through the platform fake and a second process made by fork().
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "system/sys_service.h"
#include "tests/platform/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::file_text;

using test::in_child;

// The run context, the held lock table and the printer state outlive a single test, so the
// constructor resets all three. Files opened through the helpers are remembered in `opened` and
// closed by the destructor.
class SysServiceTest : public ::testing::Test {
protected:
    SysServiceTest() {
        reset_run_context();
        ctx.checks_done = true;
        clear_held_locks();
        // Some os types reuse the device of the last open, so a state left by an earlier test
        // would change their results.
        printer_state() = PrinterState{};
        fake.set_env("VUSER", dir.prefix());
    }
    ~SysServiceTest() override {
        printer_close_service();
        // A test that closes a remembered handle itself has to clear `opened`, or the handle would
        // be closed a second time here.
        for (int16_t handle : opened) svc_close(handle);
    }

    // SVC_CREATE / SVC_OPEN of a file of the directory; the handle is closed at the end.
    int16_t create(const std::string& name, int16_t mode, int16_t* handle = nullptr) {
        return open_with(svc_create, name, mode, handle);
    }
    int16_t open(const std::string& name, int16_t mode, int16_t* handle = nullptr) {
        return open_with(svc_open, name, mode, handle);
    }
    // Shared body of create and open. The service may change the path it is given, so it works on
    // a local copy and the caller's name stays as it was.
    int16_t open_with(int16_t (*service)(char*, int16_t, int16_t*), const std::string& name,
                      int16_t mode, int16_t* handle) {
        std::string path = dir.path(name);
        // Stands in when the caller does not want the handle, so the service has a valid place to
        // write it and the file can still be closed at the end.
        int16_t scratch;
        int16_t* into = handle ? handle : &scratch;
        int16_t result = service(path.data(), mode, into);
        if (result == RC_OK) opened.push_back(*into);
        return result;
    }

    // Opens in shared mode, so that a child process can open the same file beside the test. If the
    // open fails, the expectation is recorded and the handle returned is not usable.
    int16_t opened_file(const std::string& name, const std::string& text) {
        test::write_file(dir.path(name), text);
        int16_t handle = -1;
        EXPECT_EQ(open(name, OPEN_SHARED, &handle), RC_OK);
        return handle;
    }

    // Returns the whole buffer whatever the result, so a caller must look at *result before
    // trusting the text. Record -1 reads at the current position.
    std::string read_record(int32_t record, int16_t length, int16_t handle, int16_t* result) {
        std::string buffer(length, '\0');
        *result = svc_read(buffer.data(), record, length, handle);
        return buffer;
    }

    test::TempDir dir;
    FakeOs fake;
    std::vector<int16_t> opened;
};

TEST_F(SysServiceTest, OperationCodesOutsideTheTableDoNothing) {
    ctx.checks_done = false;
    SvcArgs args;
    // 15, 99 and 32767 lie above the table and -1 below it. The code is tested before anything
    // else happens, which the untouched checks_done flag shows.
    for (int16_t op : {15, 99, -1, 32767}) EXPECT_EQ(sys_service(op, args), -1) << op;
    EXPECT_FALSE(ctx.checks_done) << "not even the start-up checks run";
    EXPECT_EQ(fake.calls(FakeOs::Call::open) + fake.calls(FakeOs::Call::create), 0);
}

TEST_F(SysServiceTest, FirstServiceRunsTheStartUpChecks) {
    ctx.checks_done = false;
    SvcArgs args;
    // The operation itself has no work to do, so the changed flag can only come from the
    // dispatcher.
    sys_service(SVC_NOP, args);
    EXPECT_TRUE(ctx.checks_done);
}

TEST_F(SysServiceTest, CreateMode0KeepsAnExistingFileMode1TruncatesIt) {
    test::write_file(dir.path("DATA.DAT"), "keep");
    // Starts at a value that is neither a failure nor a likely handle, so the -1 below proves that
    // the refused create wrote it.
    int16_t handle = 99;
    EXPECT_EQ(create("DATA.DAT", OPEN_SHARED, &handle), RC_EXISTS);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(file_text(dir.path("DATA.DAT")), "keep");

    EXPECT_EQ(create("DATA.DAT", OPEN_EXCLUSIVE, &handle), RC_OK);
    EXPECT_GE(handle, 3);
    EXPECT_EQ(file_text(dir.path("DATA.DAT")), "");
    EXPECT_EQ(create("FRESH.DAT", OPEN_SHARED, &handle), RC_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.path("FRESH.DAT")));
}

TEST_F(SysServiceTest, CreateNeverTruncatesAFileAnotherProcessHasOpen) {
    // The parent keeps this handle open while the child runs. Mode 0 is refused because the file
    // exists, mode 1 because it is in use, and the text must survive both.
    opened_file("BUSY.DAT", "in use");
    std::vector<int> results = in_child([&] {
        return std::vector<int>{create("BUSY.DAT", OPEN_SHARED),
                                create("BUSY.DAT", OPEN_EXCLUSIVE)};
    });
    EXPECT_EQ(results, (std::vector<int>{RC_EXISTS, RC_DENIED}));
    EXPECT_EQ(file_text(dir.path("BUSY.DAT")), "in use");
}

TEST_F(SysServiceTest, OnlyTheFileNameIsUpperCased) {
    // With a directory name that had no lower-case letters, the test could not tell whether the
    // directory part was left alone.
    ASSERT_NE(dir.prefix().find("kvtest-"), std::string::npos) << "a directory in lower case";
    std::string path = dir.path("new.dat");
    int16_t handle;
    // Called directly and not through the create helper, because the helper's copy of the path
    // would hide the change made in place.
    ASSERT_EQ(svc_create(path.data(), OPEN_EXCLUSIVE, &handle), RC_OK);
    opened.push_back(handle);
    EXPECT_EQ(path, dir.path("NEW.DAT")) << "upper-cased in place, the directory kept";
    EXPECT_TRUE(std::filesystem::exists(dir.path("NEW.DAT")));
    svc_close(handle);
    // The handle was closed just above, so the destructor must not close it again.
    opened.clear();

    // A third spelling still finds NEW.DAT, since each service upper-cases the name before using
    // it.
    std::string again = dir.path("New.Dat");
    ASSERT_EQ(svc_open(again.data(), OPEN_SHARED, &handle), RC_OK);
    svc_close(handle);
    std::string doomed = dir.path("new.dat");
    EXPECT_EQ(svc_delete(doomed.data()), RC_OK);
    EXPECT_FALSE(std::filesystem::exists(dir.path("NEW.DAT")));
    EXPECT_EQ(svc_delete(doomed.data()), RC_NOT_FOUND);
}

TEST_F(SysServiceTest, RecordsAreAddressedByNumberOrTheCurrentPosition) {
    int16_t handle = opened_file("RECS.DAT", "");
    // A record starts at its number times its length. Record 1 of four bytes goes to byte 4 of the
    // empty file, record 0 then fills bytes 0 to 3, and record 2 ends at byte 12, where the write
    // with -1 continues.
    ASSERT_EQ(svc_write("BBBB", 1, 4, handle), RC_OK);
    ASSERT_EQ(svc_write("AAAA", 0, 4, handle), RC_OK);
    ASSERT_EQ(svc_write("CCCC", 2, 4, handle), RC_OK);
    ASSERT_EQ(svc_write("DD", -1, 2, handle), RC_OK) << "appended at the current position";
    EXPECT_EQ(file_text(dir.path("RECS.DAT")), "AAAABBBBCCCCDD");

    int16_t result;
    EXPECT_EQ(read_record(1, 4, handle, &result), "BBBB");
    EXPECT_EQ(result, RC_OK);
    // The read of record 1 left the position at byte 8, where CCCC starts.
    EXPECT_EQ(read_record(-1, 4, handle, &result), "CCCC");
    EXPECT_EQ(result, RC_OK);
    // The file has 14 bytes. Record 3 starts at 12 and finds two of them; record 9 would start at
    // 36 and finds none.
    read_record(3, 4, handle, &result);
    EXPECT_EQ(result, RC_SHORT) << "two of four bytes";
    read_record(9, 4, handle, &result);
    EXPECT_EQ(result, RC_SHORT) << "beyond the end";
}

// Where the file is mapped, reads copy out of the mapping: they must see another process's
// writes at once, and a part the file gained after the mapping was made must still be read.
TEST_F(SysServiceTest, MappedReadsSeeAnotherProcesssWritesAndWhatTheFileGainedSince) {
    fake.share_file_starts = true;
    int16_t handle = opened_file("MAPPED.DAT", "AAAABBBB");
    int16_t result;
    ASSERT_EQ(read_record(1, 4, handle, &result), "BBBB");
    // Without a mapping the read counts below would prove nothing, so the test stops here if there
    // is none.
    ASSERT_NE(fake.shared_start(handle, 8), nullptr) << "the file is mapped";
    // Taken before the fork. The child counts its calls in its own copy of the fake, so they do
    // not disturb this number.
    const int reads = fake.calls(FakeOs::Call::read);
    const std::vector<int> written = in_child([&] {
        int16_t theirs = -1;
        open("MAPPED.DAT", OPEN_SHARED, &theirs);
        return std::vector<int>{svc_write("XXXX", 1, 4, theirs), svc_write("CCCC", 2, 4, theirs)};
    });
    ASSERT_EQ(written, (std::vector<int>{RC_OK, RC_OK}));
    // Bytes 4 to 7 lie within the eight bytes the file had when it was mapped, so the new text
    // must show without another read call.
    EXPECT_EQ(read_record(1, 4, handle, &result), "XXXX");
    EXPECT_EQ(fake.calls(FakeOs::Call::read), reads) << "read from the mapping";
    // Record 2 covers bytes 8 to 11, which the child added, so it costs exactly one read call.
    EXPECT_EQ(read_record(2, 4, handle, &result), "CCCC");
    EXPECT_EQ(result, RC_OK);
    EXPECT_EQ(fake.calls(FakeOs::Call::read), reads + 1) << "beyond the mapping, from the file";
}

TEST_F(SysServiceTest, OpenAtEndAppends) {
    test::write_file(dir.path("LOG.DAT"), "one;");
    int16_t handle;
    ASSERT_EQ(open("LOG.DAT", OPEN_EXCLUSIVE | OPEN_AT_END, &handle), RC_OK);
    // Record -1 writes at the current position, which OPEN_AT_END put at byte 4, behind the
    // existing text.
    ASSERT_EQ(svc_write("two;", -1, 4, handle), RC_OK);
    EXPECT_EQ(file_text(dir.path("LOG.DAT")), "one;two;");
    int16_t missing = 5;
    EXPECT_EQ(open("NONE.DAT", OPEN_SHARED, &missing), RC_NOT_FOUND);
    EXPECT_EQ(missing, -1);
}

TEST_F(SysServiceTest, CloseLeavesTheEnvironmentsHandlesAndClosesTheOthers) {
    // Handles 0, 1, 2 and 4 and negative numbers are answered with RC_OK without reaching the
    // system. Handle 3 is not among them, as the second half of the test shows.
    for (int16_t handle : {0, 1, 2, 4, -1, -300}) EXPECT_EQ(svc_close(handle), RC_OK) << handle;
    EXPECT_EQ(fake.calls(FakeOs::Call::close), 0) << "nothing was closed";

    fake.close_file(3);  // the auxiliary handle, as start-up releases it
    int16_t handle = opened_file("THREE.DAT", "x");
    // The rest of the test names handle 3 outright, so it must be the number the file got.
    ASSERT_EQ(handle, 3);
    EXPECT_EQ(svc_close(3), RC_OK);
    char byte;
    EXPECT_EQ(svc_read(&byte, 0, 1, 3), RC_BAD_HANDLE) << "handle 3 is closed";
    EXPECT_EQ(svc_close(3), RC_BAD_HANDLE);
    // Handle 3 is already closed, and the destructor would otherwise try it once more.
    opened.clear();
}

// Each case injects an error class and a DOS code into one system call and checks the result code
// of the service above it. The translation depends on the operation: EBADF becomes RC_DENIED for
// the reopen inside create, but RC_BAD_HANDLE for a read.
TEST_F(SysServiceTest, InjectedFaultsComeBackAsTranslatedResultCodes) {
    using Call = FakeOs::Call;
    int16_t handle = opened_file("FAULTS.DAT", "0123456789");
    char buffer[4];
    struct Case {
        const char* what;
        Call call;
        int error_class, dos_code;
        int16_t expected;
        // Kept as a function so that the service runs only after its fault has been set.
        std::function<int16_t()> service;
    };
    std::string path = dir.path("FAULTS.DAT");
    const Case cases[] = {
        {"create, disk full", Call::create, ENOSPC, 0, RC_DISK_FULL,
         [&] { return create("C.DAT", 1); }},
        {"open, no handle left", Call::open, EMFILE, 0, RC_TOO_MANY,
         [&] { return open("FAULTS.DAT", 0); }},
        {"reopen after create: open's row", Call::open, EBADF, 0, RC_DENIED,
         [&] { return create("D.DAT", 1); }},
        {"delete, access", Call::remove, EACCES, 5, RC_NOT_FOUND,
         [&] { return svc_delete(path.data()); }},
        {"read, DOS code only", Call::read, EIO, 162, RC_LOCKED,
         [&] { return svc_read(buffer, 0, 4, handle); }},
        {"read, bad handle", Call::read, EBADF, 6, RC_BAD_HANDLE,
         [&] { return svc_read(buffer, 0, 4, handle); }},
        {"write, file too big", Call::write, EFBIG, 0, RC_DISK_FULL,
         [&] { return svc_write("abcd", 0, 4, handle); }},
        {"seek", Call::seek, EINVAL, 87, RC_UNKNOWN, [&] { return svc_seek(handle, 3); }},
        {"lock, refused", Call::lock, EAGAIN, 33, RC_LOCKED,
         [&] { return svc_lock(0, 4, handle); }},
        {"lock, no locking at all", Call::lock, ENOSYS, 1, RC_OK,
         [&] { return svc_lock(0, 4, handle); }},
        {"unlock, bad handle", Call::unlock, EBADF, 6, RC_BAD_HANDLE,
         [&] { return svc_unlock(0, 4, handle); }},
        {"close, bad handle", Call::close, EBADF, 6, RC_BAD_HANDLE,
         [&] { return svc_close(handle); }},
    };
    for (const Case& c : cases) {
        // Only the first call is to fail. The faults are cleared after each case, so that one
        // which was not used up cannot hit the next service.
        fake.fail_call(c.call, 1, c.error_class, c.dos_code);
        EXPECT_EQ(c.service(), c.expected) << c.what;
        fake.clear_faults();
    }
    EXPECT_EQ(fake.take_output(), "") << "every case was in the tables";

    fake.set_disk_full(true);
    EXPECT_EQ(svc_write("abcd", 1, 4, handle), RC_DISK_FULL);
    fake.set_disk_full(false);
    // The faulted write was aimed at record 0 and the full-disk write at record 1, so a byte that
    // slipped through would show in the text.
    EXPECT_EQ(file_text(dir.path("FAULTS.DAT")), "0123456789") << "no faulted call reached the file";
}

TEST_F(SysServiceTest, ARecordLockedByOneProcessIsRefusedToTheOtherForLockingAndReading) {
    int16_t mine = opened_file("SHARED.DAT", std::string(40, 'x'));
    // Record 1 of ten bytes is bytes 10 to 19 of the 40, which leaves record 2 as a free
    // neighbour.
    ASSERT_EQ(svc_lock(1, 10, mine), RC_OK);
    EXPECT_EQ(svc_lock(1, 10, mine), RC_OK) << "a lock this process holds is granted again";
    int16_t result;
    read_record(1, 10, mine, &result);
    EXPECT_EQ(result, RC_OK) << "the holder reads its own record";

    // Run once while the lock is held and once after the unlock, so the same five requests are
    // compared in both states.
    auto elsewhere = [&] {
        return in_child([&] {
            int16_t theirs = -1;
            open("SHARED.DAT", OPEN_SHARED, &theirs);
            int16_t locked_read, neighbour_read;
            read_record(1, 10, theirs, &locked_read);
            read_record(2, 10, theirs, &neighbour_read);
            // Byte 10 is the start of the locked record, so the read with -1 meets the lock by
            // position instead of by record number.
            svc_seek(theirs, 10);
            int16_t current_read;
            read_record(-1, 10, theirs, &current_read);
            // The values of a braced list are worked out from left to right, so both locks are
            // taken after the reads and cannot influence them.
            return std::vector<int>{svc_lock(1, 10, theirs), locked_read, current_read,
                                    neighbour_read, svc_lock(2, 10, theirs)};
        });
    };
    EXPECT_EQ(elsewhere(), (std::vector<int>{RC_LOCKED, RC_LOCKED, RC_LOCKED, RC_OK, RC_OK}));
    ASSERT_EQ(svc_unlock(1, 10, mine), RC_OK);
    EXPECT_EQ(elsewhere(), (std::vector<int>{RC_OK, RC_OK, RC_OK, RC_OK, RC_OK}));
}

TEST_F(SysServiceTest, PrinterNumbersSelectTheDeviceOnSingleUserSystems) {
    struct Case {
        int16_t printer;
        const char* device;
        uint8_t index;
    };
    // The index is the printer number less one, except that printer 0 stands for the first device
    // and shares index 0 with printer 1. Printer 4 follows the three LPT devices as COM1.
    const Case cases[] = {
        {0, "LPT1", 0}, {1, "LPT1", 0}, {3, "LPT3", 2}, {4, "COM1", 3}, {5, "COM2", 4},
    };
    for (int16_t os_type : {5, 9, 19}) {
        ctx.os_type = os_type;
        // The printers are opened one after another with no close between, so each open also has
        // to replace the device of the one before.
        for (const Case& c : cases) {
            EXPECT_EQ(svc_printer_open(c.printer), RC_OK) << c.printer;
            EXPECT_STREQ(printer_state().device, c.device);
            EXPECT_EQ(printer_state().index, c.index);
            EXPECT_EQ(printer_state().current, c.printer);
            EXPECT_GE(printer_state().handle, 3);
        }
        svc_printer_close();
        EXPECT_EQ(printer_state().handle, -1);
    }
    ctx.os_type = 4;  // an os type of its own: the device of the last open once more
    EXPECT_EQ(svc_printer_open(1), RC_OK);
    EXPECT_STREQ(printer_state().device, "COM2");
    EXPECT_GE(printer_state().handle, 3);
    svc_printer_close();
    // A fresh state has no last device for os type 4 to fall back on.
    printer_state() = PrinterState{};
    EXPECT_EQ(svc_printer_open(1), RC_BAD_PATH) << "no device opened before";
    for (int16_t refused : {6, -1}) {
        EXPECT_EQ(svc_printer_open(refused), RC_BAD_PATH);
        EXPECT_EQ(printer_state().current, 0);
    }
    ctx.os_type = 5;
    // The higher limit admits printer 6, which continues the row after the three LPT devices: 6 -
    // 3 = 3, so COM3.
    ctx.printer_limit = 7;
    EXPECT_EQ(svc_printer_open(6), RC_OK);
    EXPECT_STREQ(printer_state().device, "COM3");
}

TEST_F(SysServiceTest, PrintingDeliversTheBytesToTheDeviceOfThePrinter) {
    std::string file = dir.path("printed.txt"), piped = dir.path("piped.txt");
    // A setting named after the device redirects it: a plain value is a file path, and one that
    // begins with | is a shell command fed through a pipe.
    fake.set_env("LPT1", file);
    fake.set_env("LPT2", "|cat >> '" + piped + "'");

    // With no printer open, svc_print opens the default printer, here LPT1, writes the 16 bytes
    // and closes it again.
    EXPECT_EQ(svc_print("no printer open\n", 16), RC_OK);
    EXPECT_EQ(printer_state().handle, -1) << "the default printer is closed again";
    EXPECT_EQ(file_text(file), "no printer open\n");

    ASSERT_EQ(svc_printer_open(2), RC_OK);
    EXPECT_EQ(svc_print("line 1\n", 7), RC_OK);
    EXPECT_EQ(svc_print("line 2\n", 7), RC_OK);
    EXPECT_EQ(svc_printer_close(), RC_OK);
    // Read straight after the close, so the close must have waited for the command to finish
    // writing.
    EXPECT_EQ(file_text(piped), "line 1\nline 2\n");

    fake.set_env("LPT1", dir.path("no/such/dir/file"));
    // The directory does not exist, so the default printer cannot be opened and the print itself
    // reports it.
    EXPECT_EQ(svc_print("lost", 4), -10);
}

// Output that does not reach the printer is reported by the write or at the close, through a
// handle of its own (os type 5) or the standard printer handle (23): a printer command that
// fails, a device that is full, and a command that does not end (stopped after a few seconds
// instead of holding the console).
// Programs ignore SIGPIPE (set_signal_handlers), so that a printer command that ended before
// the output was written gives a result; the test runner must too.
struct IgnoredBrokenPipes {
    // The old handler is saved as the object is made and put back by the destructor, so later
    // tests see the signal as it was before.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    ~IgnoredBrokenPipes() { signal(SIGPIPE, previous); }
};

TEST_F(SysServiceTest, PrintingThatLosesOutputIsReported) {
    const IgnoredBrokenPipes ignored;
    const struct {
        int16_t os_type;
        const char* device;
        int16_t on_print;  // result of the print; the close reports in any case
    } cases[] = {
        {5, "|false", RC_OK},   {5, "|exit 3", RC_OK},      {5, "/dev/full", RC_BAD_PATH},
        {5, "|sleep 20", RC_OK}, {23, "|exit 3", RC_OK}, {23, "/dev/full", RC_BAD_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " on os type " + std::to_string(c.os_type));
        ctx.os_type = c.os_type;
        fake.set_env("LPT1", c.device);
        ASSERT_EQ(svc_printer_open(1), RC_OK);
        const int16_t printed = svc_print("line 1\n", 7);
        // RC_OK in the table means the print result is left unchecked: a command may end before or
        // after the line is written, so either result can come. /dev/full fails at the write
        // itself.
        if (c.on_print != RC_OK) {
            EXPECT_EQ(printed, c.on_print);
        }
        EXPECT_EQ(svc_printer_close(), RC_BAD_PATH);
        // The same printer is opened on an ordinary file, where a clean close shows that the
        // failure was dropped with the old output.
        fake.set_env("LPT1", dir.path("fine.txt"));
        ASSERT_EQ(svc_printer_open(1), RC_OK);
        EXPECT_EQ(svc_printer_close(), RC_OK) << "a failure is not carried into the next";
    }
}

// Numbered lines of `width` bytes each (newline included), as a shell reads them.
std::string numbered_lines(int count, int width) {
    std::string lines;
    for (int number = 1; number <= count; ++number) {
        std::string line = "line " + std::to_string(number) + " ";
        line.resize(width - 1, 'x');
        lines += line + "\n";
    }
    return lines;
}

// Whether process `pid` has ended within a few seconds (a zombie has ended).
bool process_ends(int pid) {
    // 500 tries with a pause of 10 ms make about five seconds.
    for (int tries = 0; tries < 500; ++tries) {
        // Opened anew on each try to get the current state. A file that cannot be read means the
        // process is gone.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        // The command name stands in parentheses and may contain one itself, so the last one marks
        // its end. The state letter follows after a space, Z for a zombie.
        const size_t name_end = line.rfind(')');
        if (name_end != std::string::npos && line.compare(name_end, 3, ") Z") == 0) return true;
        usleep(10000);
    }
    return false;
}

// A printer command that takes none of its output (so that more than its pipe holds waits to
// be written) holds the printout only for a while: it is stopped, together with what it
// started, and the printout reported as lost. One that reads slowly gets every byte, although
// what its pipe still holds at the close takes it longer to read than a stalled command is
// given. The printout runs in a child, so that a write that blocks for good fails the test.
TEST_F(SysServiceTest, PrinterCommandsThatTakeNoOutputAreStoppedAndSlowOnesGetItAll) {
    const IgnoredBrokenPipes ignored;
    constexpr int LINE = 100;
    // 700 lines of 100 bytes are 70,000 bytes, more than the 65,536 a Linux pipe holds by default,
    // so a command that reads nothing is bound to stall the writer.
    const std::string printout = numbered_lines(700, LINE);
    const std::string pid_file = dir.path("command.pid"), taken = dir.path("taken.txt");
    // In both stalled cases the pid file names the sleep: $! is the background job of the first
    // command, and exec turns the shell with pid $$ into the sleep in the second. The slow reader
    // needs at least 700 * 10 ms = 7 seconds.
    const struct {
        int16_t os_type;
        std::string device;
        bool delivered;
    } cases[] = {
        {5, "|sleep 600 & echo $! >" + pid_file + "; wait", false},
        {23, "|echo $$ >" + pid_file + "; exec sleep 600", false},
        {5, "|while read -r line; do sleep 0.01; echo \"$line\"; done >" + taken, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + " on os type " + std::to_string(c.os_type));
        ctx.os_type = c.os_type;
        fake.set_env("LPT1", c.device.c_str());
        const std::vector<int> results = in_child(
            [&] {
                if (svc_printer_open(1) != RC_OK) return std::vector<int>{};
                int refused = 0;
                for (size_t at = 0; at < printout.size(); at += LINE)
                    if (svc_print(printout.data() + at, LINE) != RC_OK) ++refused;
                // The refused count goes in first and the close runs after all the prints, so its
                // result covers the whole printout.
                return std::vector<int>{refused, svc_printer_close()};
            },
            60000);
        // An empty result also comes from a printer that could not be opened, so the size is
        // checked before the values are used.
        ASSERT_EQ(results.size(), 2u) << "the printout did not end within a minute";
        if (c.delivered) {
            EXPECT_EQ(results, (std::vector<int>{0, RC_OK}));
            const std::string got = file_text(taken);
            // Compared as a bool, so that a failure prints two sizes and not 70,000 bytes of text.
            EXPECT_TRUE(got == printout) << got.size() << " of " << printout.size() << " bytes";
            continue;
        }
        EXPECT_GT(results[0], 0) << "the prints that found the command stalled are refused";
        EXPECT_EQ(results[1], RC_BAD_PATH);
        int pid = 0;
        std::istringstream(file_text(pid_file)) >> pid;
        ASSERT_GT(pid, 0);
        // The sleep would run for 600 seconds, so its end within the waiting time shows that it
        // was stopped.
        EXPECT_TRUE(process_ends(pid)) << "the command's sleep still runs";
    }
}

TEST_F(SysServiceTest, MultiUserPrintersGoThroughTheStandardHandleAndReportABusyDevice) {
    int16_t held;
    // The parent holds LPT1 through the fake while the child runs, which makes the first open
    // there busy and leaves the second device free.
    ASSERT_EQ(fake.open_printer("LPT1", &held), 0);
    std::vector<int> results = in_child([&] {
        ctx.os_type = 23;
        int busy = svc_printer_open(1);
        int other = svc_printer_open(2);
        int handle = printer_state().handle;
        svc_print("via handle 4", 12);
        svc_printer_close();
        return std::vector<int>{busy, other, handle};
    });
    EXPECT_EQ(results, (std::vector<int>{RC_PRINTER_BUSY, RC_OK, OS_PRINTER_HANDLE}));
    // LPT2 has no setting of its own in this test, so its output lands in a file named after the
    // device in the test directory.
    EXPECT_EQ(file_text(dir.path("LPT2.PRN")), "via handle 4");

    ctx.os_type = 6;
    EXPECT_EQ(svc_printer_open(4), RC_BAD_PATH) << "three network printers";
    // On this os type the device name is PRN, and the printer number shows only in the index, 2 -
    // 1 = 1.
    ctx.os_type = 7;
    EXPECT_EQ(svc_printer_open(2), RC_OK);
    EXPECT_STREQ(printer_state().device, "PRN");
    EXPECT_EQ(printer_state().index, 1);
}

TEST_F(SysServiceTest, DateAndTimeTexts) {
    struct Case {
        LocalTime time;
        const char* date;
        const char* clock;
    };
    // The separator is a slash in the 1987 and 1999 cases and a dot in 2000 and 2026, which tells
    // the centuries apart although the year has two digits. Seconds are dropped and not rounded:
    // 23:59:59 gives 23:59.
    const Case cases[] = {
        {{1987, 3, 3, 9, 5, 30}, "03/03/87", "09:05"},
        {{1999, 12, 31, 23, 59, 59}, "12/31/99", "23:59"},
        {{2000, 1, 1, 0, 0, 0}, "01.01.00", "00:00"},
        {{2026, 12, 22, 14, 7, 0}, "12.22.26", "14:07"},
    };
    for (const Case& c : cases) {
        fake.set_time(c.time);
        // Room for eight and five characters, each with its closing zero.
        char date[9], clock[6];
        // The filler keeps the text of the previous case, or stray zeros on the stack, from
        // passing for a result.
        std::memset(date, '#', sizeof date);
        EXPECT_EQ(svc_date_time(date, clock), RC_OK);
        EXPECT_STREQ(date, c.date);
        EXPECT_STREQ(clock, c.clock);
    }
}

}  // namespace
}  // namespace kv
