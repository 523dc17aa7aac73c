// The test fake itself: faults fire exactly where they are asked for, the console is scripted,
// the environment is its own, and ending or replacing the process throws.
#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/fake/fake_os.h"
#include "platform/posix_os.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

// Every test starts with a ten-byte file already opened shared through the fake, so the handle is
// valid and reads begin at its first byte.
class FakeOsTest : public ::testing::Test {
protected:
    FakeOsTest() {
        path = dir.path("FILE.DAT");
        // The unnamed stream is flushed and closed at the end of this statement, so the bytes are
        // on disk before the file is opened.
        std::ofstream(path) << "0123456789";
        EXPECT_EQ(fake.open_file(path.c_str(), ShareMode::shared, &handle), 0);
    }

    // Passes on the plain result of the read: 1 for a byte, -1 for a failure. The byte itself is
    // dropped.
    int read_one() {
        char byte;
        return fake.read(handle, &byte, 1);
    }

    // Declared before the fake and so destroyed after it: the fake can close its handles while the
    // directory still exists.
    test::TempDir dir;
    FakeOs fake;
    std::string path;
    int16_t handle = -1;
};

TEST_F(FakeOsTest, NthCallFaultFiresOnceOnThatCall) {
    EXPECT_EQ(read_one(), 1);
    // The count starts here, not at the first read of the test. With 2, the next read passes, the
    // one after it fails with the given codes, and the third works again because the fault is used
    // up.
    fake.fail_call(FakeOs::Call::read, 2, EIO, 31);
    EXPECT_EQ(read_one(), 1);
    EXPECT_EQ(read_one(), -1);
    EXPECT_EQ(fake.last_error.error_class, EIO);
    EXPECT_EQ(fake.last_error.dos_code, 31);
    EXPECT_EQ(read_one(), 1);
    // Failed calls count too: one read before the fault was set and three after it.
    EXPECT_EQ(fake.calls(FakeOs::Call::read), 4);
    EXPECT_EQ(fake.calls(FakeOs::Call::write), 0);
}

TEST_F(FakeOsTest, StandingFaultsAndDiskFullLastUntilCleared) {
    fake.fail_always(FakeOs::Call::lock, EACCES, 33);
    fake.set_disk_full(true);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(fake.lock_region(handle, 0, 1), -1);
        EXPECT_EQ(fake.write(handle, "x", 1), -1);
        // The write is the later of the two failing calls, so its error replaces the one left by
        // the lock.
        EXPECT_EQ(fake.last_error.error_class, ENOSPC);
    }
    EXPECT_EQ(read_one(), 1) << "only the faulted kinds fail";
    fake.clear_faults();
    EXPECT_EQ(fake.lock_region(handle, 0, 1), 0);
    EXPECT_EQ(fake.write(handle, "x", 1), 1);
}

TEST_F(FakeOsTest, ConsoleReadsScriptedKeysAndRecordsOutput) {
    fake.type_keys("a\xff");
    EXPECT_TRUE(fake.console_input_waiting());
    EXPECT_EQ(fake.console_read(-1), 'a');
    // The byte must come back as 255, not sign-extended to a negative number.
    EXPECT_EQ(fake.console_read(0), 0xff);
    EXPECT_FALSE(fake.console_input_waiting());
    EXPECT_EQ(fake.console_read(50), CONSOLE_TIMEOUT);
    // Once the script is used up, a read with a time limit times out, while a read with -1 reports
    // the end of input, so a test cannot hang.
    EXPECT_EQ(fake.console_read(-1), CONSOLE_EOF);

    fake.console_write("one", 3);
    fake.console_write("two", 3);
    EXPECT_EQ(fake.take_output(), "onetwo");
    EXPECT_EQ(fake.take_output(), "");
    fake.console_raw(true);
    EXPECT_TRUE(fake.raw_mode());
}

TEST_F(FakeOsTest, EnvironmentStartsEmptyAndIsTheFakesOwn) {
    EXPECT_EQ(fake.get_env("PATH"), nullptr);
    fake.set_env("VUSER", "/tmp/x/");
    EXPECT_STREQ(os().get_env("VUSER"), "/tmp/x/");
    fake.unset_env("VUSER");
    EXPECT_EQ(os().get_env("VUSER"), nullptr);
}

TEST_F(FakeOsTest, EndingOrReplacingTheProcessThrows) {
    try {
        fake.exit_process(255);
        FAIL() << "exit_process returned";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 255);
    }

    char program[] = "KVORAC.EXE", request[] = "KVAR0902.OVR";
    char* argv[] = {program, request, nullptr};
    // Replacing fails with ENOENT until replace_errno is set to 0; only then does the call throw.
    EXPECT_EQ(fake.replace_process("/p/KVORAC.EXE", argv), -1);
    EXPECT_EQ(fake.last_error.error_class, ENOENT);
    fake.replace_errno = 0;
    try {
        fake.replace_process("/p/KVORAC.EXE", argv);
        FAIL() << "replace_process returned";
    } catch (const ProcessReplaced& replaced) {
        // The path comes first, followed by the argument list as passed, so the program name
        // appears twice in different forms.
        EXPECT_EQ(replaced.argv, (std::vector<std::string>{"/p/KVORAC.EXE", "KVORAC.EXE",
                                                            "KVAR0902.OVR"}));
    }
    EXPECT_EQ(fake.replace_calls.size(), 2u);
}

TEST(FakeOsLifetime, InstallsItselfAndCleansUpWhatWasOpenedThroughIt) {
    test::TempDir dir;
    std::string path = dir.path("LEFT.DAT");
    std::ofstream(path) << "";
    int16_t left_open;
    {
        FakeOs outer;
        EXPECT_EQ(&os(), &outer);
        {
            FakeOs inner;
            EXPECT_EQ(&os(), &inner);
            // Left open on purpose: only the end of the inner fake can release it.
            ASSERT_EQ(os().open_file(path.c_str(), ShareMode::exclusive, &left_open), 0);
        }
        EXPECT_EQ(&os(), &outer);
        outer.set_env("LPT1", dir.path("OUTER.PRN"));
        int16_t printer;
        // The real Os looks up LPT1 in the fake now installed, so the file appears under the name
        // set in the outer one.
        ASSERT_EQ(posix_os().open_printer("LPT1", &printer), 0);
        posix_os().close_file(printer);
        EXPECT_TRUE(std::ifstream(dir.path("OUTER.PRN")).good())
            << "the outer fake's environment is in force again";
        int16_t again;
        // An exclusive open would be refused if the file were still held, and getting the same
        // number again shows that the slot was freed as well.
        ASSERT_EQ(os().open_file(path.c_str(), ShareMode::exclusive, &again), 0)
            << "the inner fake closed its handle";
        EXPECT_EQ(again, left_open);
    }
    EXPECT_EQ(&os(), &posix_os());
}

}  // namespace
}  // namespace kv
