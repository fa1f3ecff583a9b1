#include "tools/import/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

namespace fs = std::filesystem;

namespace ecg::import {

namespace {

bool is_recording(const fs::path& p) {
  const std::string ext = lower(p.extension().string());
  return ext == ".hea" || ext == ".edf" || ext == ".bdf";
}

std::string clock_text(double s) {
  if (!(s >= 0) || s > 359999) return "--:--";
  const auto t = static_cast<int>(s + 0.5);
  char buf[32];
  if (t >= 3600) std::snprintf(buf, sizeof buf, "%d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
  else std::snprintf(buf, sizeof buf, "%d:%02d", t / 60, t % 60);
  return buf;
}

// What the progress bar shows.
struct Progress {
  std::size_t done = 0, started = 0, total = 0;  // recordings
  int64_t records = 0, planned = 0;  // written, and to come from those started
  double elapsed_s = 0;
};

// One line, redrawn in place: [#####.....] 12/100 recordings, 3456 records, 789/s, 0:42 left
std::string bar(const Progress& p) {
  constexpr int width = 24;
  const double part = p.total ? static_cast<double>(p.done) / static_cast<double>(p.total) : 1;
  const int filled = static_cast<int>(part * width);
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
  const double rate = p.elapsed_s > 0 ? static_cast<double>(p.records) / p.elapsed_s : 0;
  // Records still to come: those planned, and for recordings not begun as
  // many as the average of those begun.
  double left = -1;
  if (p.started > 0 && rate > 0) {
    const double per = static_cast<double>(p.planned) / static_cast<double>(p.started);
    const double to_come = static_cast<double>(p.planned - p.records) + per * static_cast<double>(p.total - p.started);
    left = std::max(0.0, to_come) / rate;
  }
  const std::size_t done = p.done, total = p.total;
  const int64_t records = p.records;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%zu/%zu recordings, %lld records, %.0f/s, %s left", done, total,
                static_cast<long long>(records), rate, clock_text(left).c_str());
  return line + buf + "\033[K";
}

}  // namespace

std::vector<std::string> expand_inputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> out;
  for (const std::string& in : inputs) {
    std::error_code ec;
    if (!fs::is_directory(in, ec)) {
      out.push_back(in);
      continue;
    }
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(in, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec) && is_recording(it->path())) found.push_back(it->path().string());
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

int run_batch(const BatchOptions& b, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!fs::is_directory(b.folder, ec)) {
    return tool::fail(err, exit_usage, b.folder, "not a folder (make it first, or give -o FILE.dat for one input)");
  }
  const std::vector<std::string> inputs = expand_inputs(b.inputs);
  struct Job {
    std::string input, output;
    std::optional<Error> error;
    int64_t records = 0;
  };
  std::vector<Job> jobs;
  std::map<std::string, std::size_t> by_output;
  for (const std::string& in : inputs) {
    Job j;
    j.input = in;
    j.output = (fs::path(b.folder) / (fs::path(in).stem().string() + ".dat")).string();
    // Two inputs of one name would write one file: the second is refused.
    auto [it, fresh] = by_output.emplace(j.output, jobs.size());
    if (!fresh)
      j.error = data_error(in, "would be written to " + j.output + " as " + jobs[it->second].input + " is; import it alone");
    jobs.push_back(std::move(j));
  }
  if (jobs.empty()) {
    return tool::fail(err, exit_data, "import", "no .hea, .edf or .bdf recording in the inputs");
  }

  const auto began = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0}, finished{0}, started{0};
  std::atomic<int64_t> written{0}, planned{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < jobs.size();) {
      Job& j = jobs[k];
      started.fetch_add(1);
      if (!j.error) {
        Options o = b.each;
        o.input = j.input;
        o.output = j.output;
        auto im = import_to_file(o, &written, &planned);
        if (im) j.records = im->windows;
        else j.error = im.error();
      }
      finished.fetch_add(1);
    }
  };
  // EDFlib holds at most 64 files open at once.
  const int threads = std::clamp<int>(b.jobs, 1, static_cast<int>(std::min<std::size_t>(jobs.size(), 64)));
  std::mutex m;
  std::condition_variable cv;
  bool all_done = false;
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  std::thread drawer;
  if (b.progress)
    drawer = std::thread([&] {
      std::unique_lock lock(m);
      do err << bar({finished.load(), started.load(), jobs.size(), written.load(), planned.load(), elapsed()})
             << std::flush;
      while (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return all_done; }));
      err << "\r\033[K" << std::flush;
    });
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (drawer.joinable()) {
    {
      std::lock_guard lock(m);
      all_done = true;
    }
    cv.notify_all();
    drawer.join();
  }

  std::size_t failed = 0, good = 0;
  int64_t records = 0;
  for (const Job& j : jobs) {
    if (j.error) {
      ++failed;
      tool::fail(err, j.error->exit_code, j.error->message);
    } else {
      ++good;
      records += j.records;
    }
  }
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", elapsed());
  out << b.folder << ": " << good << " of " << jobs.size() << " recording" << (jobs.size() == 1 ? "" : "s")
      << " imported, " << records << " record" << (records == 1 ? "" : "s") << ", " << failed << " failed, in "
      << secs << " s on " << threads << " thread" << (threads == 1 ? "" : "s") << '\n';
  return failed ? exit_data : 0;
}

}  // namespace ecg::import
