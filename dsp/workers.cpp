// The worker pool behind run_blocks.
//
// A job is published as one word, (generation << 16) | (helpers << 8) |
// blocks, to the slot of each worker it enlists. Each block carries the
// generation that last claimed it; claiming is a compare-and-swap from an
// older generation, so a worker still holding a finished job's word finds
// nothing to claim and cannot touch the next job's blocks. The job's body and
// data are read only after a successful claim, while the job cannot end. Each
// participant has a share of the blocks, the same for every job of a size,
// so a worker keeps the same table columns in its cache; it takes others'
// blocks only when it is done with its own.
//
// A job enlists only as many workers as its size pays for, and only those
// wake; the others stay parked. After a job a worker spins for a few
// microseconds, then parks: the transforms of one record follow each other
// within a microsecond or two and find it awake, while the drawing between
// records (70 us or more) costs it no more than that short spin. Waking a
// parked worker costs some 10 us of CPU on each side, so parking after every
// job would cost more than the spin; spinning through the drawing doubled
// the run's CPU for a few percent off its time.
//
// The pool is created on first use and never destroyed: its threads touch
// nothing outside it between jobs, and no job runs at exit. A forked child
// has none of the threads and runs every job alone.
#include "dsp/workers.h"

#include <sched.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ecg {

namespace {

// Beyond 8 threads a 230-point transform gains little: its 10 forward
// blocks are already one or two each.
constexpr int max_workers = 7;
constexpr int max_blocks = 255;
// A helper per this many blocks beyond the caller's: a 230-point transform
// (10 or 15 blocks) is shared by two threads. With a third the heaviest
// simulation ran no faster and used twice its wall time in CPU, every
// extra worker paying its own wake after each record's drawing.
constexpr int blocks_per_helper = 8;
// How long a worker spins after a job before it parks (measured:
// bench/bench_sim.cpp, BM_sim_heaviest_shared's cpu_per_wall).
constexpr auto spin_window = std::chrono::microseconds(5);

using Clock = std::chrono::steady_clock;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

std::atomic<bool> forked{false};

class Pool {
 public:
  explicit Pool(int workers) : workers_(workers) {
    for (int w = 0; w < workers_; ++w) std::thread([this, w] { work(w); }).detach();
  }

  int workers() const { return workers_; }

  // Runs the job on the caller and `helpers` workers (1..workers()), or on
  // the caller alone when another job holds the pool or after a fork.
  void run(int blocks, int helpers, void (*body)(const void*, int), const void* job) {
    std::unique_lock<std::mutex> submit(submit_mu_, std::try_to_lock);
    if (!submit || forked.load(std::memory_order_relaxed)) {
      for (int b = 0; b < blocks; ++b) body(job, b);
      return;
    }
    body_ = body;
    job_ = job;
    done_.store(0, std::memory_order_relaxed);
    const uint64_t word = (++generation_ << 16) | (uint64_t(helpers) << 8) | uint64_t(blocks);
    for (int w = 0; w < helpers; ++w) {
      Slot& s = slots_[w];
      s.posted.store(word, std::memory_order_seq_cst);
      // Pairs with the worker's flag-then-check under its mutex: either it
      // sees the new word or this sees it asleep.
      if (s.asleep.load(std::memory_order_seq_cst)) {
        { std::lock_guard<std::mutex> lock(s.mu); }
        s.wake.notify_one();
      }
    }
    help(0, word);
    while (done_.load(std::memory_order_acquire) != blocks) cpu_pause();
  }

 private:
  bool claim(int b, uint64_t gen) {
    std::atomic<uint64_t>& stamp = stamps_[b].gen;
    uint64_t had = stamp.load(std::memory_order_relaxed);
    while (had < gen)
      if (stamp.compare_exchange_weak(had, gen, std::memory_order_acq_rel)) return true;
    return false;
  }

  // `self` is 0 for the caller, 1 + w for worker w.
  void help(int self, uint64_t word) {
    const uint64_t gen = word >> 16;
    const int parts = int((word >> 8) & 0xff) + 1;
    const int blocks = int(word & 0xff);
    // Its own share first, ascending; then the others' from the far end, the
    // blocks their owners reach last.
    const int lo = self * blocks / parts, hi = (self + 1) * blocks / parts;
    for (int step = 0; step < blocks; ++step) {
      const int b = lo + step < hi ? lo + step : (lo - 1 - (step - (hi - lo)) + blocks) % blocks;
      if (!claim(b, gen)) continue;
      body_(job_, b);
      done_.fetch_add(1, std::memory_order_release);
    }
  }

  void work(int w) {
    Slot& s = slots_[w];
    uint64_t seen = 0;
    for (;;) {
      uint64_t word = s.posted.load(std::memory_order_acquire);
      if (word == seen) {
        const auto start = Clock::now();
        for (unsigned spins = 1; (word = s.posted.load(std::memory_order_acquire)) == seen; ++spins) {
          cpu_pause();
          if (spins % 16 == 0 && Clock::now() - start > spin_window) {
            std::unique_lock<std::mutex> lock(s.mu);
            s.asleep.store(true, std::memory_order_seq_cst);
            s.wake.wait(lock, [&] { return s.posted.load(std::memory_order_seq_cst) != seen; });
            s.asleep.store(false, std::memory_order_relaxed);
            word = s.posted.load(std::memory_order_acquire);
            break;
          }
        }
      }
      seen = word;
      help(w + 1, word);
    }
  }

  // Each line that several threads write has a cache line of its own, so a
  // claim or a count does not pull in its neighbours.
  struct alignas(64) Stamp {
    std::atomic<uint64_t> gen{0};
  };
  // What one worker watches and parks on.
  struct alignas(64) Slot {
    std::atomic<uint64_t> posted{0};
    std::atomic<bool> asleep{false};
    std::mutex mu;
    std::condition_variable wake;
  };

  const int workers_;
  std::mutex submit_mu_;  // one job at a time
  uint64_t generation_ = 0;
  void (*body_)(const void*, int) = nullptr;
  const void* job_ = nullptr;
  alignas(64) std::atomic<int> done_{0};
  std::array<Stamp, max_blocks> stamps_{};
  std::array<Slot, max_workers> slots_{};
};

// The processors this process may run on, not those the machine has: under
// taskset or a cpuset, workers beyond them only steal the caller's time.
int usable_cpus() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return int(std::thread::hardware_concurrency());
}

// The one place that decides whether jobs use threads at all: with no
// workers the pool starts none and every job runs on its caller.
int chosen_workers() { return std::clamp(usable_cpus() - 1, 0, max_workers); }

Pool& pool() {
  static Pool* const p = [] {
    pthread_atfork(nullptr, nullptr, [] { forked.store(true, std::memory_order_relaxed); });
    return new Pool(chosen_workers());
  }();
  return *p;
}

// Workers a job of `blocks` blocks enlists; 0 runs it on the caller alone.
int helpers_for(int blocks, Enlist enlist) {
  if (blocks > max_blocks) return 0;
  const int wanted = enlist == Enlist::all ? blocks - 1 : blocks / blocks_per_helper;
  return std::min(pool().workers(), wanted);
}

}  // namespace

void run_blocks(int blocks, void (*body)(const void* job, int block), const void* job, Enlist enlist) {
  if (blocks <= 0) return;
  const int helpers = helpers_for(blocks, enlist);
  if (helpers == 0) {
    for (int b = 0; b < blocks; ++b) body(job, b);
    return;
  }
  pool().run(blocks, helpers, body, job);
}

int worker_count() { return pool().workers(); }

}  // namespace ecg
