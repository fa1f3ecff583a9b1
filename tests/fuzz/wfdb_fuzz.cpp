// The WFDB header parser and signal decoder through `import`. The input is
// a header, a zero byte, then signal bytes: the header is written as
// rec.hea and the signal bytes into every plain file name its signal lines
// give, in a fresh folder each time.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/import/import.h"

namespace fs = std::filesystem;

namespace {

bool plain_name(const std::string& s) {
  if (s.empty() || s.size() > 64 || s == "." || s == ".." || s == "rec.hea") return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\0');
  const std::string header = all.substr(0, cut);
  const std::string signal = cut == std::string::npos ? std::string() : all.substr(cut + 1);

  const fs::path dir = fs::path(ecg::fuzz::scratch()) / "wfdb";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directory(dir, ec);
  const auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  if (!ecg::fuzz::write_file((dir / "rec.hea").string(), bytes(header), header.size())) return 0;
  std::istringstream lines(header);
  bool record_line = true;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (record_line) {
      record_line = false;
      continue;
    }
    if (plain_name(first)) ecg::fuzz::write_file((dir / first).string(), bytes(signal), signal.size());
  }

  ecg::import::Options o;
  o.input = (dir / "rec.hea").string();
  o.output = (dir / "out.dat").string();
  ecg::fuzz::NullStream out, err;
  ecg::import::run_import(o, out, err);
  return 0;
}
