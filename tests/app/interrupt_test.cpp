// Ctrl+C and SIGTERM become a request to finish; a SIGINT the program was
// started with ignored stays ignored. Each case runs in a child process, so
// the test program's own signal handling is left alone.
#include "app/interrupt.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

namespace velmora {
namespace interrupt_test {

TEST(Interrupt, SignalsBecomeARequestToFinish)
{
    struct Case {
        bool ctrl_c_ignored_at_start;  // as a background job of a script starts
        int signal;
        bool requested;
    };
    const Case cases[] = {{false, SIGINT, true}, {false, SIGTERM, true}, {true, SIGINT, false}, {true, SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << strsignal(c.signal) << (c.ctrl_c_ignored_at_start ? ", SIGINT ignored" : ""));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ctrl_c_ignored_at_start) std::signal(SIGINT, SIG_IGN);
            stop_on_interrupt();
            std::raise(c.signal);
            ::_exit(interrupt_requested() ? 10 : 11);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the signal ended the process";
        EXPECT_EQ(WEXITSTATUS(status), c.requested ? 10 : 11);
    }
}

}  // namespace interrupt_test
}  // namespace velmora
