// Record selection: lists the record files of the current folder in columns,
// asks for a file name and makes that file's complete records the working
// record file default.dat.
//
// The working file is never emptied before the chosen file has been read:
// the records go into a new file in the same folder, which is renamed over
// default.dat only once it is completely written. A name that cannot be
// opened, or a write that fails, leaves default.dat as it was and says so
// under the prompt. The typed name is only ever opened as a file; it never
// reaches a command interpreter.
#include "records/browse.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/messages.h"
#include "app/state.h"
#include "mouse/mouselib.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "records/record.h"

namespace ecg {

namespace {

namespace fs = std::filesystem;

constexpr const char* listing_file = "tt.tmp";
constexpr std::size_t entry_chars = 18;  // a longer line continues in the next slot

// Splits the listing into entries: each line up to its line end, which is
// dropped, in pieces of at most 18 characters. An empty line is an empty
// entry.
std::vector<std::string> listing_entries(std::istream& in) {
  std::vector<std::string> entries;
  std::string entry;
  bool open = false;
  char c;
  while (in.get(c)) {
    if (c == '\n') {
      entries.push_back(entry);
      entry.clear();
      open = false;
      continue;
    }
    if (entry.size() == entry_chars) {
      entries.push_back(entry);
      entry.clear();
    }
    entry += c;
    open = true;
  }
  if (open) entries.push_back(entry);
  return entries;
}

// Writes the bare names of the folder's .dat files to tt.tmp, one a line,
// and gives back the entries to show. They are read back from tt.tmp; when
// it cannot be written, the names in hand are shown all the same.
std::vector<std::string> make_listing() {
  std::string text;
  for (const std::string& name : platform::list_dat_files(".")) text += name + '\n';
  {
    std::ofstream out(listing_file, std::ios::trunc);
    out << text;
    out.close();
    if (out) {
      std::ifstream in(listing_file);
      if (in) return listing_entries(in);
    }
  }
  std::istringstream in(text);
  return listing_entries(in);
}

// First column at x = 20, y = 30..450 (22 entries); every further column
// 100 px to the right, y = 50..450 (21 entries).
void draw_listing(const std::vector<std::string>& entries) {
  platform::setcolor(14);
  int row = 10, column = 0;
  for (const std::string& entry : entries) {
    row += 20;
    platform::outtextxy(column + 20, row, entry);
    if (row >= 440) {
      column += 100;
      row = 30;
    }
  }
}

enum class Copy { done, cannot_open, cannot_write };

// The mode a new default.dat gets: the old one's, or what the umask allows.
mode_t working_file_mode() {
  struct stat old {};
  if (::stat(working_file, &old) == 0) return old.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Copies every complete record of `name` into a new file beside default.dat
// and renames it over default.dat.
Copy replace_working_file(const std::string& name) {
  std::error_code ec;
  if (name.empty() || !fs::is_regular_file(name, ec)) return Copy::cannot_open;
  // A write-protected working file stays as it is, as it would if it were
  // written in place.
  if (::access(working_file, F_OK) == 0 && ::access(working_file, W_OK) != 0) return Copy::cannot_write;

  // A unique new name: it can never be the file being read.
  std::string temp = std::string(working_file) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Copy::cannot_write;
  std::FILE* out = ::fdopen(fd, "wb");
  if (!out) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Copy::cannot_write;
  }
  bool written = true;
  const ReadResult read = read_records(name, [&](const ecg&, const RecordBytes& raw) {
    if (written && std::fwrite(raw.data(), 1, raw.size(), out) != raw.size()) written = false;
  });
  written = written && std::fflush(out) == 0 && ::fsync(fd) == 0;
  written = written && ::fchmod(fd, working_file_mode()) == 0;
  written = std::fclose(out) == 0 && written;
  if (!read.opened || !written || std::rename(temp.c_str(), working_file) != 0) {
    ::unlink(temp.c_str());
    return read.opened ? Copy::cannot_write : Copy::cannot_open;
  }
  return Copy::done;
}

// One line under the prompt and the typed name (which may have run on to
// the next row), then a key before the form goes on. A long name is cut so
// the line stays on its row.
void tell(std::string message) {
  message_shown(message);
  constexpr std::size_t room = 80 - 30 + 1;
  if (message.size() > room) message = message.substr(0, room - 3) + "...";
  platform::gotoxy(30, std::clamp(platform::wherey(), 21, 30));
  platform::cout(message);
  platform::getch();
}

}  // namespace

void browse() {
  cat.mouse_hide();
  platform::clearviewport();
  draw_listing(make_listing());

  platform::setcolor(2);
  platform::rectangle(150, 150, 550, 350);
  platform::outtextxy(300, 200, "Enter A File Name :");
  platform::gotoxy(30, 20);
  platform::cout(">>");
  const std::string name = platform::cin_word();

  switch (replace_working_file(name)) {
    case Copy::done: break;
    case Copy::cannot_open: tell("Cannot open " + name); break;
    case Copy::cannot_write: tell(std::string("Cannot write ") + working_file); break;
  }

  platform::setcolor(14);
  p3 = 0;  // every selection starts unfiltered
  platform::clearviewport();
  t = 0;
  main_menu(2);
  t = 1;
  cat.mouse_show();
}

}  // namespace ecg
