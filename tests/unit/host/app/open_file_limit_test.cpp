// The open-file limit raised at start: to the hard limit, and again harmlessly.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "host/app/open_file_limit.h"

namespace orvina {
namespace {

// Lowers the process's own soft limit first, so the first call has something to raise even where
// the shell already granted the hard limit.
TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // setrlimit refuses a soft limit above the hard one, hence the minimum: a hard limit of 100
    // gives 100, not 256.
    rlimit lowered{std::min<rlim_t>(before.rlim_max, 256), before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    // The second pass starts with the soft limit already at the hard one and must report the same
    // value, not an error.
    for (int time = 0; time < 2; ++time) {
        auto raised = raiseOpenFileLimit();
        ASSERT_TRUE(raised.ok()) << raised.error().message;
        EXPECT_EQ(raised.value(), static_cast<std::uint64_t>(before.rlim_max)) << time;
        rlimit now{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, before.rlim_max) << time;
    }
    (void)::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace orvina
