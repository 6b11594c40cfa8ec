#include "window_session.hpp"

#include <chrono>
#include <set>
#include <thread>

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(WindowTest, RestartStartsTheProgramAgainInTheSameProcess) {
    const std::set<pid_t> programs = child_processes(driver().pid());
    ASSERT_EQ(programs.size(), 1u);
    const pid_t program = *programs.begin();
    const std::set<pid_t> helpers_before = child_processes(program);
    ASSERT_FALSE(helpers_before.empty());

    // The answer may not reach the driver: the page goes away with the program's image.
    session()
        .execute("window.__AERIE__.core.invoke('plugin:process|restart').catch(() => {});")
        .ok();

    // Started again, the program brings up new web processes of its own.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool restarted = false;
    while (!restarted && std::chrono::steady_clock::now() < deadline) {
        for (pid_t helper : child_processes(program))
            restarted = restarted || !helpers_before.contains(helper);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(restarted);
    EXPECT_EQ(child_processes(driver().pid()), programs);
}

} // namespace
} // namespace kestrune::testing
