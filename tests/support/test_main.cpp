// The main of every test program. Besides running the tests it turns a process end in the middle
// of a test (a path that reached the real exit instead of the platform fake) into a failure, so
// that such a test can never pass silently and hide the tests after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frame/upcall_registration.h"
#include "reports/report_output.h"

namespace {

// The process running the current test; forked children end as they like.
pid_t test_process = 0;

class PrematureExitGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { test_process = getpid(); }
    void OnTestEnd(const testing::TestInfo&) override { test_process = 0; }
};

void check_exit() {
    if (test_process != getpid()) return;
    std::fputs("\nThe process ended in the middle of a test.\n", stderr);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    kv::register_upcalls(kv::reset_report_control);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PrematureExitGuard);
    std::atexit(check_exit);
    return RUN_ALL_TESTS();
}
