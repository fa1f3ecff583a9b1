// Record selection: lists the record files of the current folder in columns,
// asks for a file name and makes that file's complete records the working
// record file default.dat.
//
// The working file is never emptied before the chosen file has been read:
// the records go into a new file in the same folder, which is renamed over
// default.dat only once it is completely written. A name that cannot be
// opened, a file without one complete record (or without one record that
// looks like a record: another kind of file), or a write that fails leaves
// default.dat as it was and says so under the prompt. tt.tmp is replaced the
// same way, so a link or a pipe of that name is never written through. The
// typed name is only ever opened as a file; it never reaches a command
// interpreter.
#include "records/browse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/frame.h"
#include "state/messages.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/record.h"
#include "text/json.h"

namespace ecg {

namespace {

namespace fs = std::filesystem;

constexpr const char* listing_file = "tt.tmp";
constexpr std::size_t entry_chars = 18;  // a longer line continues in the next slot

// Splits the listing into entries: each line up to its line end, which is
// dropped, in pieces of at most 18 characters. An empty line is an empty
// entry.
std::vector<std::string> listing_entries(std::string_view listing) {
  std::vector<std::string> entries;
  std::string entry;
  bool open = false;
  for (const char c : listing) {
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

// Writes `text` to a new file beside `target` and renames it over `target`,
// so that nothing is written through a link or into a pipe named like it.
bool replace_file(const char* target, const std::string& text) {
  platform::AtomicFile out(target);
  return out.write(text.data(), text.size()) && out.commit();
}

// The whole of `path` if it is a regular file; never waits on a pipe or a
// device put in its place.
std::optional<std::string> read_regular(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) text.reset();
      if (n <= 0) break;
      text->append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

// Writes the bare names of the folder's .dat files to tt.tmp, one a line,
// and gives back the listing to show. It is read back from tt.tmp; when it
// cannot be written, the names in hand are shown all the same.
std::string make_listing() {
  std::string text;
  for (const std::string& name : platform::list_dat_files(".")) text += name + '\n';
  if (replace_file(listing_file, text))
    if (auto back = read_regular(listing_file)) text = std::move(*back);
  return text;
}

// The listing's lines, whole, as JSON strings: what the screen shows cut
// into entries, for a reader beside the screen.
void note_listing(const std::string& text) {
  text::JsonWriter w;
  w.begin_object().key("names").begin_array();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    w.value(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
  platform::note("listing", w.end_array().end_object().take());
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

// The mode a new default.dat gets: the old one's, or what the umask allows.
mode_t working_file_mode() {
  struct stat old {};
  if (::stat(working_file, &old) == 0) return old.st_mode & 07777;
  return platform::new_file_mode();
}

}  // namespace

// Copies the chosen complete records of `name` into a new file beside
// default.dat, renamed over it once complete.
Chosen choose_working_file(const std::string& name, long record) {
  std::error_code ec;
  if (name.empty() || !fs::is_regular_file(name, ec)) return {Copy::cannot_open, 0};
  // A write-protected working file stays as it is, as it would if it were
  // written in place.
  if (::access(working_file, F_OK) == 0 && ::access(working_file, W_OK) != 0) return {Copy::cannot_write, 0};

  // A new file of its own: it can never be the file being read.
  platform::AtomicFile out(working_file, working_file_mode());
  if (!out.file()) return {Copy::cannot_write, 0};
  bool written = true;
  std::size_t records_alike = 0, copied = 0;
  long number = 0;
  const ReadResult read = read_records(name, [&](const ecg& dar, const RecordBytes& raw) {
    if (record > 0 && ++number != record) return;
    ++copied;
    if (record_oddity(dar).empty()) ++records_alike;
    if (written) written = out.write(raw.data(), raw.size());
  });
  // A file without one whole record is no choice, nor one whose records
  // all look like another kind of file (an EDF file, a PhysioNet signal
  // file): the working file stays. A file with some records that look
  // right is copied whole, as the readers take every record as it comes.
  if (!read.opened) return {Copy::cannot_open, 0};
  if (read.records == 0) return {Copy::no_record, 0};
  if (copied == 0) return {Copy::no_such_record, read.records};
  if (records_alike == 0) return {Copy::no_record, read.records};
  if (!written || !out.commit()) return {Copy::cannot_write, read.records};
  return {Copy::done, read.records};
}

namespace {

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
  const std::string listing = make_listing();
  draw_listing(listing_entries(listing));
  if (platform::noting()) note_listing(listing);

  platform::setcolor(2);
  platform::rectangle(150, 150, 550, 350);
  platform::outtextxy(300, 200, "Enter A File Name :");
  platform::gotoxy(30, 20);
  platform::cout(">>");
  const std::string name = platform::cin_word();

  switch (choose_working_file(name).result) {
    case Copy::done:
      chosen_file = name;
      if (platform::noting()) platform::note("file", text::JsonWriter().begin_object().key("name").value(name).end_object().take());
      break;
    case Copy::cannot_open: tell("Cannot open " + name); break;
    case Copy::no_record:
    case Copy::no_such_record: tell(name + " holds no ECG record"); break;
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
