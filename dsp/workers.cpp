// The worker pool behind run_blocks.
//
// A job is published as one word, (generation << 8) | blocks. Each block
// carries the generation that last claimed it; claiming is a compare-and-swap
// from an older generation, so a worker still holding a finished job's word
// finds nothing to claim and cannot touch the next job's blocks. The job's
// body and data are read only after a successful claim, while the job cannot
// end. Each participant has a share of the blocks, the same for every job of
// a size, so a worker keeps the same table columns in its cache; it takes
// others' blocks only when it is done with its own.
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
// Long enough to bridge the gaps between the transforms of a simulation run
// (a record's noise and drawing: 100 us let the workers park between
// records), short enough that an idle program parks them at once.
constexpr auto spin_window = std::chrono::microseconds(200);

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
    for (int w = 0; w < workers_; ++w) std::thread([this, w] { work(w + 1); }).detach();
  }

  int workers() const { return workers_; }

  void run(int blocks, void (*body)(const void*, int), const void* job) {
    std::unique_lock<std::mutex> submit(submit_mu_, std::try_to_lock);
    if (!submit || workers_ == 0 || blocks <= 1 || forked.load(std::memory_order_relaxed)) {
      for (int b = 0; b < blocks; ++b) body(job, b);
      return;
    }
    body_ = body;
    job_ = job;
    done_.store(0, std::memory_order_relaxed);
    const uint64_t word = (++generation_ << 8) | uint64_t(blocks);
    posted_.store(word, std::memory_order_seq_cst);
    // Pairs with the worker's count-then-check under mu_: either it sees the
    // new word or this sees it asleep.
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> lock(mu_); }
      wake_.notify_all();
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

  void help(int self, uint64_t word) {
    const uint64_t gen = word >> 8;
    const int blocks = int(word & 0xff);
    // Its own share first, ascending; then the others' from the far end, the
    // blocks their owners reach last.
    const int lo = self * blocks / (workers_ + 1), hi = (self + 1) * blocks / (workers_ + 1);
    for (int step = 0; step < blocks; ++step) {
      const int b = lo + step < hi ? lo + step : (lo - 1 - (step - (hi - lo)) + blocks) % blocks;
      if (!claim(b, gen)) continue;
      body_(job_, b);
      done_.fetch_add(1, std::memory_order_release);
    }
  }

  void work(int self) {
    uint64_t seen = 0;
    for (;;) {
      uint64_t word = posted_.load(std::memory_order_acquire);
      if (word == seen) {
        const auto start = std::chrono::steady_clock::now();
        for (unsigned spins = 1; (word = posted_.load(std::memory_order_acquire)) == seen; ++spins) {
          cpu_pause();
          if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > spin_window) {
            std::unique_lock<std::mutex> lock(mu_);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            wake_.wait(lock, [&] { return posted_.load(std::memory_order_seq_cst) != seen; });
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            word = posted_.load(std::memory_order_acquire);
            break;
          }
        }
      }
      seen = word;
      help(self, word);
    }
  }

  // Each line that several threads write has a cache line of its own, so a
  // claim or a count does not pull in its neighbours.
  struct alignas(64) Stamp {
    std::atomic<uint64_t> gen{0};
  };

  const int workers_;
  std::mutex submit_mu_;  // one job at a time
  uint64_t generation_ = 0;
  alignas(64) std::atomic<uint64_t> posted_{0};
  void (*body_)(const void*, int) = nullptr;
  const void* job_ = nullptr;
  alignas(64) std::atomic<int> done_{0};
  std::array<Stamp, max_blocks> stamps_{};
  alignas(64) std::mutex mu_;  // parking
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
};

// The processors this process may run on, not those the machine has: under
// taskset or a cpuset, spinning workers beyond them only steal the caller's
// time.
int usable_cpus() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return int(std::thread::hardware_concurrency());
}

int chosen_workers() { return std::clamp(usable_cpus() - 1, 0, max_workers); }

Pool& pool() {
  static Pool* const p = [] {
    pthread_atfork(nullptr, nullptr, [] { forked.store(true, std::memory_order_relaxed); });
    return new Pool(chosen_workers());
  }();
  return *p;
}

}  // namespace

void run_blocks(int blocks, void (*body)(const void* job, int block), const void* job) {
  if (blocks <= 0) return;
  if (blocks > max_blocks) {
    for (int b = 0; b < blocks; ++b) body(job, b);
    return;
  }
  pool().run(blocks, body, job);
}

int worker_count() { return pool().workers(); }

}  // namespace ecg
