// Who holds a busy port, with real processes on a pseudo-terminal as the
// system shows them in /proc (Linux).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/system/port_holder.h"
#include "support/child_process.h"
#include "support/pty.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// flock(1) takes the lock and forks its command, which inherits the locked
// descriptor; when flock ends first, the lock table still names it, but its
// child holds the port. The line names the child, whether flock's entry is
// gone or left as an uncollected zombie.
TEST(PortHolderTest, NamesTheProcessThatStillHoldsThePortNotTheOneThatLockedIt) {
  for (const bool collected : {false, true}) {
    SCOPED_TRACE(collected ? "flock collected" : "flock left a zombie");
    testing::Pty pty;
    ASSERT_TRUE(pty.Ok());
    testing::ChildOptions on_path;
    on_path.search_path = true;
    testing::ChildProcess locker({"flock", "--exclusive", pty.SlavePath(), "sh", "-c",
                                  "echo $$; exec sleep 60 >/dev/null 2>&1"},
                                 on_path);
    ASSERT_TRUE(locker.Started());
    ASSERT_TRUE(locker.WaitFor("\n", locker.out));
    const long child = std::stol(locker.out);
    ::kill(static_cast<pid_t>(locker.Pid()), SIGKILL);
    if (collected) {
      locker.Wait();
    } else {
      // Ended, not collected: its entry stays, in state Z.
      for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(locker.Pid()) + "/stat");
        std::string text;
        std::getline(stat, text);
        if (text.find(") Z") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_EQ(PortHolderLines(pty.SlavePath()),
              Lines{"The port " + pty.SlavePath() + " is in use by sleep (process " +
                    std::to_string(child) + ")."});
    ::kill(static_cast<pid_t>(child), SIGKILL);
  }
}
}  // namespace
}  // namespace lumo
