/*
 * Decides whether a path may serve as an output, wording each refusal as a phrase to follow the
 * path. One check asks the file system: first what kind of file is there, then whether any input
 * is the same file. The name checks read only the string, so they need no file to exist.
 */
#include "tools/output/output.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ecg::output {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

// The path with every existing part resolved, for comparing names of
// files that may not exist yet.
fs::path resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  // Resolves links in the part that exists and tidies the rest: with /a a link to /b, /a/new.png
  // gives /b/new.png.
  fs::path p = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : p;
}

}  // namespace

std::optional<std::string> check_output(const std::string& path, const std::vector<std::string>& inputs,
                                        const std::string& command) {
  struct stat out {};
  // lstat does not follow a link, so a link is refused itself, whatever it points to.
  const bool exists = ::lstat(path.c_str(), &out) == 0;
  if (exists && !S_ISREG(out.st_mode))
    return std::string("is ") + kind_of(out.st_mode) + ", not a regular file; choose another output";
  const std::string is_input = "is an input of this " + command + "; choose another output";
  const fs::path name = resolved(path);
  for (const std::string& input : inputs) {
    if (resolved(input) == name) return is_input;
    struct stat in {};
    // Catches hard links, whose names differ; inode numbers are unique only within one device, so
    // both must match.
    if (exists && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      return is_input;
  }
  return std::nullopt;
}

bool ends_in(const std::string& path, std::string_view extension) {
  const std::string name = fs::path(path).filename().string();
  // Refuses a bare ".png" and keeps the subtraction below from wrapping round.
  if (name.size() <= extension.size()) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - extension.size());
  for (std::size_t k = 0; k < tail.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(tail[k])) != std::tolower(static_cast<unsigned char>(extension[k])))
      return false;
  return true;
}

std::optional<std::string> name_problem(const std::string& path, std::string_view extension) {
  if (ends_in(path, extension)) return std::nullopt;
  const std::string name = fs::path(path).filename().string();
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only the name is lowered, so ".DAT" matches an extension passed as ".dat".
  if (lower == extension) return "a file name is needed before " + std::string(extension);
  return "must end in " + std::string(extension);
}

}  // namespace ecg::output
