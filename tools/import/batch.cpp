#include "tools/import/batch.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What the progress line shows.
struct Progress {
  std::size_t done = 0, started = 0, total = 0;  // recordings
  int64_t records = 0, planned = 0;  // written, and to come from those started
  double elapsed_s = 0;
};

// The terminal's width on stderr, read at every drawing so that a resized
// window is followed; 80 where it says none.
std::size_t columns() {
  struct winsize ws {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// One line, redrawn in place, within `width` columns:
//   [#####.....] 12/100 recordings, 3456 records, 789/s, 0:42 left
// Where that does not fit, the bar shortens (to 10), then goes, then the
// rate, then the records; what still does not fit is cut. The last column
// stays free: writing there makes some terminals wrap.
std::string progress_line(const Progress& p, std::size_t width) {
  const double rate = p.elapsed_s > 0 ? static_cast<double>(p.records) / p.elapsed_s : 0;
  // Records still to come: those planned, and for recordings not begun as
  // many as the average of those begun.
  double left = -1;
  if (p.started > 0 && rate > 0) {
    const double per = static_cast<double>(p.planned) / static_cast<double>(p.started);
    const double to_come = static_cast<double>(p.planned - p.records) + per * static_cast<double>(p.total - p.started);
    left = std::max(0.0, to_come) / rate;
  }
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.0f/s", rate);
  std::vector<std::string> parts = {std::to_string(p.done) + "/" + std::to_string(p.total) + " recordings",
                                    std::to_string(p.records) + " records", rate_text, clock_text(left) + " left"};
  auto text = [&] {
    std::string t;
    for (const std::string& part : parts) t += (t.empty() ? "" : ", ") + part;
    return t;
  };
  const std::size_t room = width > 1 ? width - 1 : 1;
  constexpr std::size_t longest_bar = 24, shortest_bar = 10;
  std::string t = text();
  std::string line;
  if (t.size() + 3 + shortest_bar <= room) {
    const std::size_t n = std::min(longest_bar, room - 3 - t.size());
    const double part = p.total ? static_cast<double>(p.done) / static_cast<double>(p.total) : 1;
    const auto filled = static_cast<std::size_t>(part * static_cast<double>(n));
    line = "[" + std::string(filled, '#') + std::string(n - filled, '.') + "] " + t;
  } else {
    for (std::size_t drop : {std::size_t{2}, std::size_t{1}}) {
      if (t.size() <= room) break;
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(drop));
      t = text();
    }
    line = t.substr(0, room);
  }
  return "\r" + line + "\033[K";
}

// A name to compare files by, whether they exist yet or not: the absolute
// path with every existing part resolved.
std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  const fs::path p = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : p).string();
}

// Every file each recording is read from, by name and by identity, so that
// an output is checked against the inputs of every job before any job
// writes: one job's output must not replace what another reads.
class Inputs {
 public:
  void add(std::size_t job, const std::string& file) {
    by_name_.emplace(resolved(file), job);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) by_id_.emplace(std::pair{st.st_dev, st.st_ino}, job);
  }
  // A job other than `job` that reads `output`, if any.
  std::optional<std::size_t> reader_other_than(std::size_t job, const std::string& output) const {
    auto other = [&](const auto& map, const auto& key) -> std::optional<std::size_t> {
      auto [lo, hi] = map.equal_range(key);
      for (auto it = lo; it != hi; ++it)
        if (it->second != job) return it->second;
      return std::nullopt;
    };
    if (auto k = other(by_name_, resolved(output))) return k;
    struct stat st {};
    if (::lstat(output.c_str(), &st) == 0) return other(by_id_, std::pair{st.st_dev, st.st_ino});
    return std::nullopt;
  }

 private:
  std::multimap<std::string, std::size_t> by_name_;
  std::multimap<std::pair<dev_t, ino_t>, std::size_t> by_id_;
};

}  // namespace

namespace {

// Appends the recordings under `folder`, and each folder that cannot be read.
void walk(const fs::path& folder, std::vector<Found>& out) {
  auto unreadable = [&](const std::error_code& ec) {
    out.push_back({folder.string(), data_error(folder.string(), "cannot read this folder: " + ec.message())});
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return unreadable(ec);
  std::vector<fs::path> subfolders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e;
    const fs::file_status st = it->symlink_status(e);
    if (fs::is_directory(st)) subfolders.push_back(it->path());
    else if (is_recording(it->path()) && it->is_regular_file(e)) out.push_back({it->path().string(), std::nullopt});
  }
  if (ec) unreadable(ec);
  for (const fs::path& sub : subfolders) walk(sub, out);
}

}  // namespace

std::vector<Found> expand_inputs(const std::vector<std::string>& inputs) {
  std::vector<Found> out;
  for (const std::string& in : inputs) {
    std::error_code ec;
    if (!fs::is_directory(in, ec)) {
      out.push_back({in, std::nullopt});
      continue;
    }
    std::vector<Found> found;
    walk(in, found);
    std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) { return x.path < y.path; });
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

int run_batch(const BatchOptions& b, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!fs::is_directory(b.folder, ec)) {
    return tool::fail(err, exit_data, b.folder,
                      std::string(fs::exists(b.folder, ec) ? "not a folder" : "no such folder") +
                          " (make it first, or give -o FILE.dat for one input)");
  }
  struct Job {
    std::string input, output;
    std::optional<Error> error;
    int64_t records = 0;
  };
  std::vector<Job> jobs;
  std::map<std::string, std::size_t> by_output;
  for (Found& found : expand_inputs(b.inputs)) {
    Job j;
    j.input = std::move(found.path);
    if (found.error) {
      j.error = std::move(found.error);
      jobs.push_back(std::move(j));
      continue;
    }
    const std::string& in = j.input;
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
  Inputs read;
  for (std::size_t k = 0; k < jobs.size(); ++k)
    if (!jobs[k].output.empty())
      for (const std::string& f : recording_files(jobs[k].input)) read.add(k, f);
  // A job's own inputs are its own import's to refuse, as for a single one.
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    Job& j = jobs[k];
    if (j.error) continue;
    if (auto other = read.reader_other_than(k, j.output))
      j.error = data_error(j.input, "would be written to " + j.output + ", which " + jobs[*other].input +
                                        " reads; choose another output folder");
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
      do err << progress_line({finished.load(), started.load(), jobs.size(), written.load(), planned.load(), elapsed()},
                              columns())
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
