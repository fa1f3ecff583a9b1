// The worker pool: every block runs exactly once whatever the count and
// however jobs follow each other (back to back, or after the workers have
// parked), the workers really take blocks, a small job wakes no more than
// one of them, an idle pool parks, and a forked child still runs its jobs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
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
bool runs_each_once(int blocks, Enlist enlist = Enlist::by_size) {
  Counts c;
  run_blocks(blocks, count_block, &c, enlist);
  for (int b = 0; b < 300; ++b)
    if (c.runs[b].load() != (b < blocks ? 1 : 0)) return false;
  return true;
}

TEST(Workers, EveryBlockRunsExactlyOnce) {
  struct Case {
    int blocks;
    int rounds;
    int pause_us;  // between rounds: 0 back to back, else long enough to park
    Enlist enlist = Enlist::by_size;
  };
  for (const Case c : {Case{0, 3, 0}, Case{1, 50, 0}, Case{2, 500, 0}, Case{10, 2000, 0}, Case{15, 2000, 0},
                       Case{255, 200, 0}, Case{300, 5, 0}, Case{15, 20, 3000}, Case{10, 20, 150},
                       Case{2, 500, 0, Enlist::all}, Case{10, 2000, 0, Enlist::all}, Case{15, 20, 3000, Enlist::all}}) {
    SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, pause " << c.pause_us << " us"
                                      << (c.enlist == Enlist::all ? ", every worker" : ""));
    for (int r = 0; r < c.rounds; ++r) {
      ASSERT_TRUE(runs_each_once(c.blocks, c.enlist)) << "round " << r;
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

// Each block notes the thread that ran it.
struct Runners {
  std::array<std::atomic<std::size_t>, 255> thread{};
};

void note_thread(const void* job, int block) {
  auto& r = *const_cast<Runners*>(static_cast<const Runners*>(job));
  r.thread[block].store(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  // Long enough that every thread the job enlists has time to take a block.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (std::chrono::steady_clock::now() < until) {
  }
}

int threads_used(int blocks, Enlist enlist = Enlist::by_size) {
  Runners r;
  run_blocks(blocks, note_thread, &r, enlist);
  std::set<std::size_t> ids;
  for (int b = 0; b < blocks; ++b) ids.insert(r.thread[b].load());
  return int(ids.size());
}

TEST(Workers, SmallJobsEnlistAtMostOneWorker) {
  if (worker_count() == 0) GTEST_SKIP() << "one core: no workers";
  // A 230-point transform is 10 forward or 15 inverse blocks; below 8 the
  // caller runs alone.
  struct Case {
    int blocks, most;
  };
  for (const Case c : {Case{2, 1}, Case{7, 1}, Case{10, 2}, Case{15, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.blocks << " blocks");
    for (int r = 0; r < 20; ++r) ASSERT_LE(threads_used(c.blocks), c.most) << "round " << r;
  }
  // A large job does share out further, where there are workers for it,
  // and so does a small one that asks for every worker.
  for (const auto& [blocks, enlist] : {std::pair{64, Enlist::by_size}, std::pair{10, Enlist::all}}) {
    SCOPED_TRACE(::testing::Message() << blocks << " blocks" << (enlist == Enlist::all ? ", every worker" : ""));
    // On a busy machine a worker may not get a processor for a while: try
    // until one round shows it.
    const int want = std::min(2, worker_count()) + 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int most = 0;
    while (most < want && std::chrono::steady_clock::now() < until)
      most = std::max(most, threads_used(blocks, enlist));
    EXPECT_GE(most, want);
  }
}

double process_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// After a burst of jobs the workers park: a quarter of a second of idling
// costs the process next to no CPU (a worker that kept spinning would cost
// the whole quarter).
TEST(Workers, IdlePoolParks) {
  for (int r = 0; r < 200; ++r) ASSERT_TRUE(runs_each_once(r % 2 ? 15 : 255));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double before = process_cpu_s();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_LT(process_cpu_s() - before, 0.025);
}

// Callers on several threads at once (parallel imports do this): each job
// still runs every block once, whichever of them holds the pool.
TEST(Workers, ConcurrentCallersEachRunEveryBlockOnce) {
  std::atomic<int> failures{0};
  std::array<std::thread, 3> callers;
  for (std::size_t t = 0; t < callers.size(); ++t)
    callers[t] = std::thread([&failures, t] {
      for (int r = 0; r < 300; ++r)
        if (!runs_each_once(t == 0 ? 15 : int(8 + (r + t) % 40))) failures.fetch_add(1);
    });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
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
