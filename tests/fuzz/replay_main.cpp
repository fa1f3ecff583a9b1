// Runs a fuzz target's entry point once on every file named on the command
// line or found under a folder named there: the committed crash inputs and
// seeds, replayed by a plain test in every build, with or without clang.
//
//   fuzz_replay TARGET FILE|FOLDER...
//
// Every target is linked in, each entry point renamed fuzz_one_TARGET by
// the build (ECG_FUZZ_TARGETS lists them).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using FuzzEntry = int (*)(const uint8_t* data, std::size_t size);

#define ECG_FUZZ_TARGET(name) extern "C" int fuzz_one_##name(const uint8_t* data, std::size_t size);
ECG_FUZZ_TARGETS
#undef ECG_FUZZ_TARGET

namespace fs = std::filesystem;

namespace {

struct Target {
  std::string_view name;
  FuzzEntry entry;
};

#define ECG_FUZZ_TARGET(name) {#name, fuzz_one_##name},
constexpr Target targets[] = {ECG_FUZZ_TARGETS};
#undef ECG_FUZZ_TARGET

FuzzEntry entry = nullptr;

int replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: %s: cannot open\n", file.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  entry(bytes.data(), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Target& t : targets)
    if (argc > 1 && t.name == argv[1]) entry = t.entry;
  if (!entry) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET FILE|FOLDER...; TARGET one of:");
    for (const Target& t : targets) std::fprintf(stderr, " %.*s", static_cast<int>(t.name.size()), t.name.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  int failed = 0, count = 0;
  for (int k = 2; k < argc; ++k) {
    const fs::path p(argv[k]);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file() && e.path().filename().string().front() != '.') files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) {
        failed += replay(f);
        ++count;
      }
    } else if (fs::exists(p, ec)) {
      failed += replay(p);
      ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return failed == 0 ? 0 : 1;
}
