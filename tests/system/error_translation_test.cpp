// The two translation tables, their order, and the report of a failure neither table knows.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "platform/fake/fake_os.h"
#include "system/sys_service.h"

namespace kv {
namespace {

// An error class that no row of the class table names, so the DOS code decides.
constexpr int UNLISTED_CLASS = EIO;

// Rows read operation, class, code, result: {0, ENOENT, 0, 1} expects 1 for operation 0.
struct Translation {
    int16_t op;
    int error_class;
    int dos_code;
    int16_t result;
};

class ErrorTranslationTest : public ::testing::Test {
protected:
    // The member fake is constructed before this body runs, so the context is reset with the fake
    // already in place.
    ErrorTranslationTest() { reset_run_context(); }

    void expect_all(std::initializer_list<Translation> table) {
        for (const Translation& t : table) {
            EXPECT_EQ(translate_error(t.op, t.error_class, t.dos_code), t.result)
                << "op " << t.op << " class " << t.error_class << " code " << t.dos_code;
        }
        // An unmatched failure would print a report, so empty output after the loop shows that no
        // row fell through to it.
        EXPECT_EQ(fake.take_output(), "") << "no case is unknown";
    }

    FakeOs fake;
};

// The code stays 0 so that the class alone is varied. One class can differ by operation: EACCES
// gives 7 for operations 0 and 2, 1 for operation 1, and 6 for 4 to 7.
TEST_F(ErrorTranslationTest, ErrorClassTable) {
    expect_all({
        {0, ENOENT, 0, 1}, {0, EEXIST, 0, 2}, {0, EACCES, 0, 7}, {0, ENOTDIR, 0, 1},
        {0, EMFILE, 0, 13}, {0, ENOSPC, 0, 4}, {0, EXDEV, 0, 9},
        {1, ENOENT, 0, 1}, {1, EACCES, 0, 1}, {1, ENOTDIR, 0, 1}, {1, EXDEV, 0, 9},
        {2, ENOENT, 0, 1}, {2, EEXIST, 0, 2}, {2, EACCES, 0, 7}, {2, EMFILE, 0, 13},
        {2, ENOSPC, 0, 4}, {2, EBADF, 0, 7}, {2, EXDEV, 0, 9},
        {3, EBADF, 0, 12},
        {4, EBADF, 0, 12}, {4, ENOSPC, 0, 4}, {4, EACCES, 0, 6}, {4, EAGAIN, 0, 6},
        {5, EBADF, 0, 12}, {5, EFBIG, 0, 4}, {5, ENOSPC, 0, 4}, {5, EACCES, 0, 6},
        {6, EBADF, 0, 12}, {6, EACCES, 0, 6}, {6, EDEADLOCK, 0, 6}, {6, EAGAIN, 0, 6},
        {7, EBADF, 0, 12}, {7, EACCES, 0, 6}, {7, EDEADLOCK, 0, 6}, {7, EAGAIN, 0, 6},
    });
}

// EIO and -1 both leave the decision to the code, whose meaning again depends on the operation:
// 128 gives 7 for operations 1 and 2 but 6 for operation 6.
TEST_F(ErrorTranslationTest, DosCodeTableWhenTheClassIsUnlistedOrNegative) {
    expect_all({
        {0, UNLISTED_CLASS, 15, 9}, {0, UNLISTED_CLASS, 152, 9}, {0, -1, 156, 1},
        {1, UNLISTED_CLASS, 15, 9}, {1, UNLISTED_CLASS, 128, 7}, {1, UNLISTED_CLASS, 152, 9},
        {1, UNLISTED_CLASS, 156, 1}, {1, -1, 255, 1},
        {2, UNLISTED_CLASS, 5, 7}, {2, UNLISTED_CLASS, 15, 9}, {2, UNLISTED_CLASS, 128, 7},
        {2, UNLISTED_CLASS, 129, 13}, {2, UNLISTED_CLASS, 142, 7}, {2, UNLISTED_CLASS, 152, 9},
        {2, UNLISTED_CLASS, 157, 13}, {2, -1, 255, 1},
        {4, UNLISTED_CLASS, 162, 6}, {5, -1, 162, 6},
        {6, UNLISTED_CLASS, 1, 0}, {6, UNLISTED_CLASS, 2, 6}, {6, UNLISTED_CLASS, 33, 6},
        {6, UNLISTED_CLASS, 128, 6}, {6, UNLISTED_CLASS, 162, 6}, {6, UNLISTED_CLASS, 253, 0},
        {6, -1, 255, 6}, {7, UNLISTED_CLASS, 1, 0}, {7, -1, 33, 6},
    });
}

// The class and the code of each row disagree: for operation 2, code 5 alone gives 7, yet ENOENT
// makes it 1.
TEST_F(ErrorTranslationTest, TheClassDecidesBeforeTheCode) {
    expect_all({
        {6, EACCES, 1, 6},   // refused, although code 1 alone would mean granted
        {1, EACCES, 128, 1}, // not 7 of the code table
        {2, ENOENT, 5, 1},
    });
}

// These operations give 11 whatever the class and code. No key is typed beforehand, because no
// report and no wait are expected.
TEST_F(ErrorTranslationTest, OperationsWithoutARowGiveUnknownSilently) {
    expect_all({
        {SVC_SEEK, EINVAL, 87, 11},
        {SVC_SEEK, -1, 0, 11},
        {SVC_PRINTER_OPEN, ENOENT, 2, 11},
        {SVC_DATE_TIME, -1, 1, 11},
    });
}

// Unlike the operations above, these do have table rows, but none for the class and code given
// here.
TEST_F(ErrorTranslationTest, UnmatchedFailureIsReportedAndWaitsForAKey) {
    struct Case {
        int16_t op;
        int error_class, dos_code;
        const char* report;
    };
    const Case cases[] = {
        {SVC_CLOSE, EIO, 31, "Unknown Error:Function Code:3: errno:5: doserrno:31:"},
        {SVC_READ, EIO, 31, "Unknown Error:Function Code:4: errno:5: doserrno:31:"},
        {SVC_LOCK, -1, 36, "Unknown Error:Function Code:6: errno:-1: doserrno:36:"},
    };
    for (const Case& c : cases) {
        // Both keys are queued before the call, which waits for one. The carriage return answers
        // the prompt; the N must still be there afterwards.
        fake.type_keys("\rN");
        EXPECT_EQ(translate_error(c.op, c.error_class, c.dos_code), RC_UNKNOWN);
        // Kept in a variable because taking the output empties it, and three checks need the text.
        std::string shown = fake.take_output();
        EXPECT_NE(shown.find(c.report), std::string::npos) << shown;
        EXPECT_NE(shown.find("Touch RTN:"), std::string::npos) << shown;
        EXPECT_LT(shown.find(c.report), shown.find("Touch RTN:"));
        EXPECT_EQ(fake.console_read(0), 'N') << "exactly one key was taken";
    }
}

}  // namespace
}  // namespace kv
