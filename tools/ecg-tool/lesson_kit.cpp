// The installed lessons, listed and copied (see lesson_kit.h).
#include "tools/ecg-tool/lesson_kit.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <vector>

#include "tools/base/tool.h"
#include "tools/ecg-tool/common.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/lesson/script.h"

namespace fs = std::filesystem;

namespace ecg::tool {

namespace {

// Finds the folders that hold a lesson.txt, prints them with their titles, and copies one of them
// to a new place. Both commands take the folder from folder_of and the names from lesson_names, so
// copy accepts exactly the names that list prints. The copy is built in a hidden folder next to
// the target and renamed at the end, with one error code carried through the last steps to decide
// between success and cleaning up. add_lesson_kit ties the two commands to the command line.
constexpr const char* lesson_file = "lesson.txt";

std::string folder_of(const std::string& given) { return given.empty() ? installed_lessons() : given; }

// The lesson folders of `dir`, by name.
std::vector<std::string> lesson_names(const std::string& dir) {
  // A folder that is missing or cannot be opened gives an empty list, not an error, and a listing
  // that breaks off keeps the names found so far. Each entry is tested with its own error code, so
  // one that cannot be examined is passed over without ending the loop.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2) && fs::is_regular_file(it->path() / lesson_file, ec2))
      names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the listing the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

int no_lessons(const std::string& dir, std::ostream& err) {
  return fail(err, exit_data, dir,
              "holds no lessons (folders with a lesson.txt); install the package, or give --lessons DIR");
}

}  // namespace

// A program at /opt/x/bin/ecg-tool looks in /opt/x/share/ecg-simulator/lessons, so an installed
// tree can be moved as a whole. When the link cannot be read or that folder is absent, the
// configured path is returned without testing that it exists.
std::string installed_lessons() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = exe.parent_path().parent_path() / "share" / "ecg-simulator" / "lessons";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  return ECG_LESSONS_DIR;
}

int run_lesson_list(const LessonListOptions& o, std::ostream& out, std::ostream& err) {
  const std::string dir = folder_of(o.lessons);
  const std::vector<std::string> names = lesson_names(dir);
  if (names.empty()) return no_lessons(dir, err);
  std::size_t width = 0;
  // With names of 4 and 9 characters the width is 9, and the padding below is 7 and 2 blanks. No
  // name is longer than the width, so the unsigned subtraction cannot wrap.
  for (const std::string& n : names) width = std::max(width, n.size());
  for (const std::string& n : names) {
    // A lesson that cannot be read or parsed still gets its row, with the reason in place of the
    // title, and the status stays exit_ok.
    std::string why;
    const auto text = read_whole((fs::path(dir) / n / lesson_file).string(), max_script_bytes, why);
    const auto script = text ? parse_script(*text, n + "/" + lesson_file, why) : std::nullopt;
    const std::string title = script ? script->title : "(cannot be read: " + why + ")";
    out << n << std::string(width + 2 - n.size(), ' ') << text_safe(title) << '\n';
  }
  out.flush();
  if (!out) return fail(err, exit_data, "standard output", "write failed");
  return exit_ok;
}

int run_lesson_copy(const LessonCopyOptions& o, std::ostream& out, std::ostream& err) {
  const std::string dir = folder_of(o.lessons);
  const std::vector<std::string> names = lesson_names(dir);
  if (names.empty()) return no_lessons(dir, err);
  // The name must equal a listed folder name, so one holding a slash, or "..", never becomes part
  // of the source path.
  if (std::find(names.begin(), names.end(), o.name) == names.end())
    return fail(err, exit_usage, "lesson copy '" + o.name + "'",
                "no such lesson in " + dir + did_you_mean(o.name, names) + " (ecg-tool lesson list names them)");
  const fs::path from = fs::path(dir) / o.name;
  const fs::path to = o.dir.empty() ? fs::path(o.name) : fs::path(o.dir);
  std::error_code ec;
  // A missing target and an empty folder both pass; a plain file or a folder with anything in it
  // is refused.
  if (fs::exists(to, ec) && !(fs::is_directory(to, ec) && fs::is_empty(to, ec)))
    return fail(err, exit_data, to.string(), "exists and is not an empty folder; give another DIR");
  // Made beside the target and renamed into place: a copy is whole or not there.
  const fs::path parent = fs::absolute(to, ec).parent_path();
  fs::path temp;
  // create_directory returns false for a folder already there, so a leftover .NAME.part0 is left
  // alone and .NAME.part1 is tried. After 100 failures temp is empty, which the test below reads
  // as no folder made.
  for (int k = 0; k < 100; ++k) {
    temp = parent / ("." + to.filename().string() + ".part" + std::to_string(k));
    if (fs::create_directory(temp, ec)) break;
    temp.clear();
  }
  if (temp.empty()) return fail(err, exit_data, parent.string(), "cannot make a folder there");
  int files = 0;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    // Subfolders are not copied, only the files directly in the lesson's folder.
    if (!it->is_regular_file(ec2)) continue;
    if (!fs::copy_file(it->path(), temp / it->path().filename(), ec2)) {
      fs::remove_all(temp, ec2);
      return fail(err, exit_data, to.string(), "cannot copy " + it->path().filename().string() + ": " + ec2.message());
    }
    ++files;
  }
  // An empty target makes way for the rename. remove refuses a folder that has gained files since
  // the test above, and ec then skips the rename.
  if (!ec && fs::is_directory(to)) fs::remove(to, ec);
  if (!ec) fs::rename(temp, to, ec);
  // ec holds the first failure of the listing, the removal or the rename. The cleaning uses a
  // separate code so that the message still tells that failure.
  if (ec) {
    std::error_code ec2;
    fs::remove_all(temp, ec2);
    return fail(err, exit_data, to.string(), "cannot make it: " + ec.message());
  }
  out << o.name << ": copied to " << to.string() << " (" << files << " files); run it there with ecg-tool play "
      << lesson_file << ", check it with ecg-tool lesson check " << lesson_file << '\n';
  return exit_ok;
}

void add_lesson_kit(CLI::App* lesson, const Streams& io) {
  // The lambda shares ownership of the options, which keeps them alive after this function
  // returns, until the command runs.
  auto list = std::make_shared<LessonListOptions>();
  Subcommand l(*lesson, io, "list", "List the installed lessons with their titles");
  l.text("--lessons", list->lessons, "the folder of lessons (default: the installed ones)", "DIR");
  l.run("One line per lesson: its folder name (what lesson copy takes) and its title. The lessons are those the "
        "package installs, in share/ecg-simulator/lessons beside the program's bin/ folder (" +
            std::string(ECG_LESSONS_DIR) + " for this build), or those of --lessons DIR.",
        [list, io] { return run_lesson_list(*list, io.out, io.err); });

  auto copy = std::make_shared<LessonCopyOptions>();
  Subcommand c(*lesson, io, "copy", "Copy an installed lesson into a folder of one's own");
  c.text("NAME", copy->name, "the lesson, as lesson list names it", "NAME", Subcommand::Need::required);
  c.text("DIR", copy->dir, "the folder to make (default: NAME here)", "DIR");
  c.text("--lessons", copy->lessons, "the folder of lessons (default: the installed ones)", "DIR");
  c.run("Copies the lesson's folder (lesson.txt, the record files it needs, its pictures) into DIR, which must not "
        "exist or be empty; the copy is made beside it and renamed, so it is whole or not there. Run the lesson "
        "there with ecg-tool play lesson.txt, edit it, and check it with ecg-tool lesson check lesson.txt.",
        [copy, io] { return run_lesson_copy(*copy, io.out, io.err); });
}

}  // namespace ecg::tool
