// The worker pool: every block runs exactly once whatever the count and
// however jobs follow each other (back to back, or after the workers have
// parked), the workers really take blocks, and a forked child still runs
// its jobs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "dsp/workers.h"

namespace ecg {
namespace {

struct Counts {
  mutable std::array<std::atomic<int>, 300> runs{};
};

void count_block(const void* job, int block) {
  const auto& c = *static_cast<const Counts*>(job);
  c.runs[block].fetch_add(1, std::memory_order_relaxed);
}

// Runs `blocks` blocks and reports whether each ran once and nothing else ran.
bool runs_each_once(int blocks) {
  Counts c;
  run_blocks(blocks, count_block, &c);
  for (int b = 0; b < 300; ++b)
    if (c.runs[b].load() != (b < blocks ? 1 : 0)) return false;
  return true;
}

TEST(Workers, EveryBlockRunsExactlyOnce) {
  struct Case {
    int blocks;
    int rounds;
    int pause_us;  // between rounds: 0 back to back, else long enough to park
  };
  for (const Case c : {Case{0, 3, 0}, Case{1, 50, 0}, Case{2, 500, 0}, Case{10, 2000, 0}, Case{15, 2000, 0},
                       Case{255, 200, 0}, Case{300, 5, 0}, Case{15, 20, 3000}, Case{10, 20, 150}}) {
    SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, pause " << c.pause_us << " us");
    for (int r = 0; r < c.rounds; ++r) {
      ASSERT_TRUE(runs_each_once(c.blocks)) << "round " << r;
      if (c.pause_us) std::this_thread::sleep_for(std::chrono::microseconds(c.pause_us));
    }
  }
}

// Block 0 is the caller's first claim; it holds the caller until every
// other block has run, which only the workers can then do.
struct Held {
  mutable std::atomic<int> others{0};
  int blocks = 0;
  mutable std::atomic<bool> all_ran{false};
};

void hold_block(const void* job, int block) {
  const auto& h = *static_cast<const Held*>(job);
  if (block != 0) {
    h.others.fetch_add(1);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (h.others.load() != h.blocks - 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  h.all_ran = h.others.load() == h.blocks - 1;
}

TEST(Workers, WorkersTakeBlocksWhileTheCallerIsBusy) {
  if (worker_count() == 0) GTEST_SKIP() << "one core: no workers";
  for (int parked : {0, 1}) {
    SCOPED_TRACE(parked ? "after parking" : "hot");
    if (parked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Held h;
    h.blocks = 12;
    run_blocks(h.blocks, hold_block, &h);
    EXPECT_TRUE(h.all_ran);
  }
}

TEST(Workers, ForkedChildRunsItsJobsAlone) {
  ASSERT_TRUE(runs_each_once(15));  // the pool exists before the fork
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = true;
    for (int r = 0; r < 100; ++r) ok = ok && runs_each_once(15);
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ecg
