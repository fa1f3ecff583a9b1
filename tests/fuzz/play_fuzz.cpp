// A whole `play` run of the program from a fuzzed script, in a folder
// holding the sample records, with default.dat put back before each run.
// Scripts that write pictures or name paths outside the folder are left out,
// and so are very long ones, to keep each run short.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/ecg-tool/commands.h"
#include "tools/lesson/script.h"

namespace fs = std::filesystem;

namespace {

constexpr long max_passes = 2000;
constexpr std::size_t max_commands = 200;

struct Folder {
  fs::path dir;
  std::vector<uint8_t> working;
  Folder() : dir(fs::path(ecg::fuzz::scratch()) / "play") {
    fs::create_directory(dir);
    for (const auto& e : fs::directory_iterator(ECG_SAMPLES))
      if (e.path().extension() == ".dat") fs::copy_file(e.path(), dir / e.path().filename());
    std::ifstream in(fs::path(ECG_SAMPLES) / "ptb_mi.dat", std::ios::binary);
    working.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ecg::tool;
  static const Folder folder;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('/') != std::string_view::npos) return 0;
  ecg::fuzz::NullStream out, err;
  const auto script = parse_script(text, "fuzz", err);
  if (!script || script->commands.size() > max_commands) return 0;
  long passes = 0;
  for (const Command& c : script->commands) {
    if (c.op == Op::snap) return 0;
    passes += c.op == Op::passes ? static_cast<long>(c.x) : 1;
  }
  if (passes > max_passes) return 0;

  if (!ecg::fuzz::write_file((folder.dir / "default.dat").string(), folder.working.data(), folder.working.size()))
    return 0;
  std::istringstream in{std::string(text)};
  run_play({"-", folder.dir.string()}, in, out, err);
  return 0;
}
