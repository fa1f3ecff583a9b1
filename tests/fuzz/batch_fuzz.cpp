// The batch import (`ecg-tool import in/ -o DIR/ -j N`) on fuzzed folder
// trees of headers and signal files. The input is a flags byte, then files:
// each a path ("sub/a.hea", plain names not starting with a dot, at most
// three deep), a newline, a two-byte little-endian length and that many
// bytes; content starting with "->" makes a symbolic link to the rest (a
// path of the same kind) instead. The tree is written afresh under in/; the
// flags choose the threads (bits 0-1: 1 to 4), the output folder (bit 2:
// in/ itself, else out/) and whether the first file is also given alone
// (bit 3). Beyond the sanitizers' checks, the target aborts when the batch
// replaces a file any job reads, leaves a temporary file or an incomplete
// record file, or returns a status other than 0 or 2.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "records/record.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/import/batch.h"

namespace fs = std::filesystem;

namespace {

// A relative path of plain names, or "" when it is not one.
std::string plain_path(const std::string& s) {
  std::string out;
  int depth = 0;
  std::size_t from = 0;
  while (from <= s.size()) {
    const std::size_t to = std::min(s.find('/', from), s.size());
    const std::string part = s.substr(from, to - from);
    // A leading dot would pass for a temporary file.
    if (part.empty() || part.size() > 32 || part[0] == '.' || ++depth > 3) return "";
    for (char c : part)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return "";
    out += (out.empty() ? "" : "/") + part;
    from = to + 1;
  }
  return out;
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "batch fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const fs::path root = fs::path(ecg::fuzz::scratch()) / "batch";
  const fs::path in = root / "in", out = root / "out";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(in, ec);
  fs::create_directories(out, ec);

  std::string first;
  for (std::size_t at = 1, files = 0; at < size && files < 24; ++files) {
    std::size_t nl = at;
    while (nl < size && data[nl] != '\n') ++nl;
    if (nl + 3 > size) break;
    const std::string path = plain_path(std::string(reinterpret_cast<const char*>(data + at), nl - at));
    const std::size_t length = std::min<std::size_t>(data[nl + 1] | (data[nl + 2] << 8), size - (nl + 3));
    const std::string body(reinterpret_cast<const char*>(data + nl + 3), length);
    at = nl + 3 + length;
    if (path.empty()) continue;
    const fs::path p = in / path;
    fs::create_directories(p.parent_path(), ec);
    if (body.rfind("->", 0) == 0) {
      const std::string target = plain_path(body.substr(2));
      if (!target.empty()) fs::create_symlink(target, p, ec);
    } else {
      ecg::fuzz::write_file(p.string(), reinterpret_cast<const uint8_t*>(body.data()), body.size());
    }
    if (first.empty()) first = p.string();
  }

  ecg::import::BatchOptions b;
  b.inputs = {in.string()};
  if ((flags & 8) && !first.empty()) b.inputs.push_back(first);
  b.folder = (flags & 4 ? in : out).string() + "/";
  b.jobs = 1 + static_cast<int>(flags & 3);
  // A header may name any file on the system: a few windows bound the work.
  b.each.windows = 3;

  // Every file some job reads, as it was.
  std::map<std::string, std::string> read;
  for (const ecg::import::Found& f : ecg::import::expand_inputs(b.inputs))
    if (!f.error)
      for (const std::string& file : ecg::import::recording_files(f.path))
        if (fs::is_regular_file(file, ec)) read.emplace(fs::weakly_canonical(file, ec).string(), contents(file));

  ecg::fuzz::NullStream sink;
  const int status = ecg::import::run_batch(b, sink, sink);
  check(status == 0 || status == 2, "a status other than 0 or 2");

  for (const auto& [file, before] : read) check(contents(file) == before, "a file a job reads was replaced");
  for (const auto& e : fs::directory_iterator(b.folder, ec)) {
    check(e.path().filename().string()[0] != '.', "a temporary file was left");
    // In out/ every file is an output.
    if (!(flags & 4)) check(e.file_size(ec) % ecg::record_size == 0, "an incomplete record file");
  }
  return 0;
}
