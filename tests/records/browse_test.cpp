// Record selection through the real program in a temporary folder: the
// listing screen, the copy into default.dat, and every way a selection can
// fail without touching the working record file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "state/state.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/record.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessBackend;

struct Entry {
  std::string text;
  int x, y;
};

// Where the k-th listing entry (from 0) goes: 22 down the first column from
// y = 30, then 21 per column from y = 50, columns 100 px apart.
std::pair<int, int> slot(int k) {
  if (k < 22) return {20, 30 + 20 * k};
  return {120 + 100 * ((k - 22) / 21), 50 + 20 * ((k - 22) % 21)};
}

// The entries the names make, in order: a name longer than 18 characters
// goes on in the next slot.
std::vector<Entry> layout(const std::vector<std::string>& names) {
  std::vector<Entry> out;
  for (const std::string& name : names)
    for (std::size_t at = 0; at == 0 || at < name.size(); at += 18) {
      const auto [x, y] = slot(static_cast<int>(out.size()));
      out.push_back({name.substr(at, 18), x, y});
    }
  return out;
}

// The entries drawn alone in yellow, then the prompt box in green over
// them, as the screen should show them.
platform::Framebuffer expected_listing(const std::vector<Entry>& entries, bool with_box = true) {
  platform::Framebuffer fb;
  platform::Painter p(fb);
  p.setcolor(14);
  for (const Entry& e : entries) p.outtextxy(e.x, e.y, e.text);
  if (with_box) {
    p.setcolor(2);
    p.rectangle(150, 150, 550, 350);
    p.outtextxy(300, 200, "Enter A File Name :");
  }
  return fb;
}

// Yellow on the screen exactly where `expected` is yellow.
::testing::AssertionResult same_yellow(const platform::Framebuffer& expected) {
  for (int y = 0; y < platform::screen_h; ++y)
    for (int x = 0; x < platform::screen_w; ++x)
      if ((test::pixel(x, y) == 14) != (expected.at(x, y) == 14))
        return ::testing::AssertionFailure() << "yellow differs at (" << x << ", " << y << ")";
  return ::testing::AssertionSuccess();
}

// A console row (row 21 is the one under the prompt), as a mask of console
// text.
std::vector<bool> message_row(int row = 21) {
  std::vector<bool> mask;
  for (int y = 16 * (row - 1); y < 16 * row; ++y)
    for (int x = 0; x < platform::screen_w; ++x) mask.push_back(test::pixel(x, y) == platform::console_color);
  return mask;
}

// The same row with only `text` written at cell (30, row).
std::vector<bool> message_row_of(const std::string& text, int row = 21) {
  platform::screen().fill(0);
  platform::gotoxy(30, row);
  platform::cout(text);
  return message_row(row);
}

std::vector<ecg> records(const std::string& stem, int n) {
  std::vector<ecg> out;
  for (int k = 0; k < n; ++k)
    out.push_back(test::make_record(stem + std::to_string(k), {int16_t(k), int16_t(-7 * k), int16_t(300 + k)}));
  return out;
}

// A working record file of one record, different from every other fixture.
std::vector<uint8_t> old_working_file() {
  test::write_records(working_file, records("old", 1));
  return test::read_bytes(working_file);
}

std::vector<std::string> folder_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> listing_lines() {
  std::ifstream in("tt.tmp");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends the test process if the run it guards has not ended within a minute:
// a selection that waits on a pipe would otherwise hang the suite.
class Watchdog {
 public:
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

TEST(RecordSelection, ListingScreenSplitsALongName) {
  test::TempDir dir;
  const std::string name = "long_record_file_name.dat";  // 25 characters
  test::write_records(name, records("r", 1));
  HeadlessBackend backend;
  bool shown = false;
  backend.key('f').call([&] {
    shown = true;
    EXPECT_FALSE(backend.pointer_visible());
    EXPECT_TRUE(same_yellow(expected_listing({{"long_record_file_n", 20, 30}, {"ame.dat", 20, 50}})));
    EXPECT_TRUE(test::matches_golden("browse"));
  });
  backend.type(name);
  EXPECT_EQ(test::run(backend), ended_by_script);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(backend.pointer_visible());
  EXPECT_EQ(listing_lines(), std::vector<std::string>{name});
  EXPECT_EQ(test::read_bytes(working_file), test::read_bytes(name));
}

// A listener beside the screen is told the whole names in the listing's
// order, not the pieces the screen cuts them into.
TEST(RecordSelection, TheListingIsNotedAsWholeNames) {
  test::TempDir dir;
  test::write_records("long_record_file_name.dat", records("r", 1));
  test::write_records("a \"quoted\" name.dat", records("r", 1));
  std::vector<std::string> notes;
  platform::set_note_sink([&](std::string_view kind, std::string_view json) {
    if (kind == "listing") notes.emplace_back(json);
  });
  HeadlessBackend backend;
  backend.key('f');
  backend.type("long_record_file_name.dat");
  test::run(backend);
  platform::set_note_sink({});
  std::string expected;
  for (const std::string& name : listing_lines())
    expected += (expected.empty() ? "" : ",") + platform::json_string(name);
  ASSERT_EQ(listing_lines().size(), 2u);
  EXPECT_EQ(notes, std::vector<std::string>{"{\"names\":[" + expected + "]}"});
}

TEST(RecordSelection, TwentyThreeFilesFillTheFirstColumnThenTheNext) {
  test::TempDir dir;
  std::vector<std::string> made;
  for (int k = 1; k <= 22; ++k) made.push_back("rec" + std::to_string(k) + ".dat");
  made.push_back("exactly_18char.dat");  // one full entry, no empty slot after it
  for (const std::string& name : made) test::write_records(name, records("r", 1));

  HeadlessBackend backend;
  bool shown = false;
  backend.key('f').call([&] {
    shown = true;
    // The folder's own order, as the listing took it.
    const std::vector<std::string> names = platform::list_dat_files(".");
    ASSERT_EQ(names.size(), 23u);
    EXPECT_EQ(listing_lines(), names);
    EXPECT_TRUE(same_yellow(expected_listing(layout(names))));
    // The 22nd name ends the first column, the 23rd starts the second.
    const platform::Framebuffer two =
        expected_listing({{names[21], 20, 450}, {names[22], 120, 50}}, false);
    int glyph = 0, missing = 0;
    for (int y = 0; y < platform::screen_h; ++y)
      for (int x = 0; x < platform::screen_w; ++x)
        if (two.at(x, y) == 14) {
          ++glyph;
          missing += test::pixel(x, y) != 14;
        }
    EXPECT_GT(glyph, 0);
    EXPECT_EQ(missing, 0);
  });
  backend.type("rec1.dat");
  test::run(backend);
  EXPECT_TRUE(shown);
  EXPECT_EQ(sorted(listing_lines()), sorted(made));
}

TEST(RecordSelection, CopiesTheCompleteRecordsOfTheChosenFile) {
  const std::string long_name = std::string(80, 'n') + ".dat";
  struct Case {
    const char* what;
    std::string file;
    int records;
    std::size_t tail;
    std::string typed;
  };
  const std::array<Case, 5> cases{{
      {"two records", "two.dat", 2, 0, "two.dat"},
      {"two records and 100 bytes", "tail.dat", 2, 100, "tail.dat"},
      {"blanks before the name", "two.dat", 2, 0, "   two.dat"},
      {"a name longer than 66 characters", long_name, 1, 0, long_name},
      {"the working file itself", working_file, 2, 100, working_file},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    old_working_file();
    const std::vector<ecg> chosen = records("new", c.records);
    test::write_records(c.file, chosen, c.tail);
    std::vector<uint8_t> expected;
    for (const ecg& r : chosen) {
      const RecordBytes b = encode(r);
      expected.insert(expected.end(), b.begin(), b.end());
    }
    const std::vector<std::string> before = folder_names();

    HeadlessBackend backend;
    std::optional<int16_t> filter;
    backend.call([] { p3 = 3; }).key('f').type(c.typed).call([&] {
      filter = p3;
      EXPECT_STREQ(current_screen(), "main menu");  // no message waited for a key
    });
    EXPECT_EQ(test::run(backend), ended_by_script);
    EXPECT_EQ(filter, std::optional<int16_t>(0));
    const std::vector<uint8_t> got = test::read_bytes(working_file);
    EXPECT_EQ(got.size(), 1881u * c.records);
    EXPECT_TRUE(got == expected);
    // Nothing is left behind but the listing.
    std::vector<std::string> after = folder_names();
    std::erase(after, "tt.tmp");
    EXPECT_EQ(after, sorted(before));
  }
}

TEST(RecordSelection, ANameThatCannotBeOpenedKeepsTheWorkingFile) {
  const std::string long_name(60, 'm');
  struct Case {
    const char* what;
    std::optional<std::string> typed;  // none: input ends at the prompt
    std::string shown;
    int row;
  };
  const std::array<Case, 10> cases{{
      {"a missing name", "nosuch.dat", "Cannot open nosuch.dat", 21},
      {"a folder", "folder.dat", "Cannot open folder.dat", 21},
      {"a pipe", "pipe.dat", "Cannot open pipe.dat", 21},
      // A file is there but holds not one whole record.
      {"an empty file", "empty.dat", "empty.dat holds no ECG record", 21},
      {"a text shorter than a record", "notes.txt", "notes.txt holds no ECG record", 21},
      // Whole records, none of which looks like one: other kinds of file.
      {"an EDF file", "plain.edf", "plain.edf holds no ECG record", 21},
      {"a PhysioNet signal file", "100.dat", "100.dat holds no ECG record", 21},
      {"command text", "x;touch${IFS}pwned;`touch${IFS}pwned`", "Cannot open x;touch${IFS}pwned;`touch${IFS}pwned`",
       21},
      // The echo runs on to row 21, so the message takes row 22, and it is
      // cut at the screen's edge.
      {"a long missing name", long_name, "Cannot open " + long_name.substr(0, 36) + "...", 22},
      {"an empty name once input has ended", std::nullopt, "", 21},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::vector<uint8_t> old = old_working_file();
    fs::create_directory("folder.dat");
    test::write_records("other.dat", records("x", 2));
    ASSERT_EQ(::mkfifo("pipe.dat", 0600), 0);
    std::ofstream("empty.dat").close();
    std::ofstream("notes.txt") << std::string(1880, 'x');
    test::write_edf_file("plain.edf");
    test::write_wfdb_signal_file("100.dat");
    const std::vector<std::string> before = folder_names();

    Watchdog watchdog;
    HeadlessBackend backend;
    std::vector<bool> shown_row;
    std::optional<int16_t> filter;
    backend.call([] { p3 = 3; }).key('f');
    if (c.typed) {
      backend.type(*c.typed).call([&] {
        // Still in the form, waiting for a key under the message.
        EXPECT_STREQ(current_screen(), "record selection");
        EXPECT_TRUE(test::read_bytes(working_file) == old);
        shown_row = message_row(c.row);
      });
      backend.key(' ').call([&] {
        EXPECT_STREQ(current_screen(), "main menu");
        filter = p3;
      });
    }
    EXPECT_EQ(test::run(backend), ended_by_script);
    EXPECT_TRUE(test::read_bytes(working_file) == old);
    EXPECT_FALSE(fs::exists("pwned"));
    std::vector<std::string> after = folder_names();
    std::erase(after, "tt.tmp");
    EXPECT_EQ(after, before);
    if (c.typed) {
      EXPECT_EQ(filter, std::optional<int16_t>(0));
      EXPECT_TRUE(shown_row == message_row_of(c.shown, c.row));
    }
  }
}

// A file holding one record that looks like a record among others that do
// not is still a record file: copied whole, as every reader takes it.
TEST(RecordSelection, OneRecordThatLooksRightMakesTheFileAChoice) {
  test::TempDir dir;
  old_working_file();
  test::write_wfdb_signal_file("100.dat");
  std::vector<uint8_t> mixed = test::read_bytes("100.dat");
  const RecordBytes good = encode(records("good", 1)[0]);
  mixed.insert(mixed.begin(), good.begin(), good.end());
  mixed.resize(mixed.size() / record_size * record_size);
  std::ofstream("mixed.dat", std::ios::binary).write(reinterpret_cast<const char*>(mixed.data()),
                                                      static_cast<std::streamsize>(mixed.size()));
  HeadlessBackend backend;
  backend.key('f').type("mixed.dat").call([] { EXPECT_STREQ(current_screen(), "main menu"); });
  EXPECT_EQ(test::run(backend), ended_by_script);
  EXPECT_TRUE(test::read_bytes(working_file) == mixed);
}

using test::FileSizeLimit;

TEST(RecordSelection, AFailedWriteKeepsTheWorkingFile) {
  {
    SCOPED_TRACE("a full disk");
    test::TempDir dir;
    const std::vector<uint8_t> old = old_working_file();
    test::write_records("two.dat", records("new", 2));
    const std::vector<std::string> before = folder_names();
    HeadlessBackend backend;
    std::vector<bool> shown_row;
    backend.key('f').type("two.dat").call([&] { shown_row = message_row(); }).key(' ');
    {
      FileSizeLimit limit(1000);  // room for the listing, not for one record
      test::run(backend);
    }
    EXPECT_TRUE(test::read_bytes(working_file) == old);
    std::vector<std::string> after = folder_names();
    std::erase(after, "tt.tmp");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(shown_row == message_row_of("Cannot write default.dat"));
  }
  {
    SCOPED_TRACE("default.dat cannot be replaced");
    test::TempDir dir;
    fs::create_directories(std::string(working_file) + "/inside");
    test::write_records("two.dat", records("new", 2));
    const std::vector<std::string> before = folder_names();
    HeadlessBackend backend;
    std::vector<bool> shown_row;
    backend.key('f').type("two.dat").call([&] { shown_row = message_row(); }).key(' ');
    test::run(backend);
    EXPECT_TRUE(fs::is_directory(std::string(working_file) + "/inside"));
    std::vector<std::string> after = folder_names();
    std::erase(after, "tt.tmp");
    EXPECT_EQ(after, before);  // the new copy is not left behind
    EXPECT_TRUE(shown_row == message_row_of("Cannot write default.dat"));
  }
}

TEST(RecordSelection, NamesAreShownWhenTheListingFileCannotBeWritten) {
  test::TempDir dir;
  fs::create_directory("tt.tmp");
  test::write_records("one.dat", records("a", 1));
  test::write_records("two.dat", records("b", 2));
  HeadlessBackend backend;
  bool shown = false;
  backend.key('f').call([&] {
    shown = true;
    EXPECT_TRUE(same_yellow(expected_listing(layout(platform::list_dat_files(".")))));
  });
  backend.type("two.dat");
  test::run(backend);
  EXPECT_TRUE(shown);
  EXPECT_EQ(test::read_bytes(working_file), test::read_bytes("two.dat"));
}

// Whatever tt.tmp is when the form starts, the listing is a new regular
// file of that name: nothing is written through a link, nor waited on.
TEST(RecordSelection, TheListingReplacesALinkOrAPipeNamedLikeIt) {
  struct Case {
    const char* what;
    void (*make)();
  };
  const std::array<Case, 3> cases{{
      {"a link to a file outside", [] { fs::create_symlink("../victim.txt", "tt.tmp"); }},
      {"a dangling link", [] { fs::create_symlink("nowhere/list.txt", "tt.tmp"); }},
      {"a pipe", [] { ASSERT_EQ(::mkfifo("tt.tmp", 0600), 0); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir outer;
    std::ofstream("victim.txt") << "keep me\n";
    fs::create_directory("in");
    fs::current_path("in");
    test::write_records("one.dat", records("a", 1));
    c.make();
    Watchdog watchdog;
    HeadlessBackend backend;
    std::vector<std::string> names;
    backend.key('f').call([&] {
      names = platform::list_dat_files(".");
      EXPECT_TRUE(same_yellow(expected_listing(layout(names))));
    });
    backend.type("one.dat");
    test::run(backend);
    EXPECT_EQ(names, std::vector<std::string>{"one.dat"});
    EXPECT_EQ(fs::symlink_status("tt.tmp").type(), fs::file_type::regular);
    EXPECT_EQ(listing_lines(), names);
    EXPECT_FALSE(fs::exists("nowhere"));
    std::ifstream victim("../victim.txt");
    std::string kept((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me\n");
    EXPECT_EQ(test::read_bytes(working_file), test::read_bytes("one.dat"));
  }
}

// Without privileges that ignore permissions (root), the folder's and the
// working file's own protection is respected.
TEST(RecordSelection, WriteProtectionKeepsTheWorkingFile) {
  for (const bool whole_folder : {true, false}) {
    SCOPED_TRACE(whole_folder ? "a read-only folder" : "a read-only default.dat");
    test::TempDir dir;
    const std::vector<uint8_t> old = old_working_file();
    test::write_records("two.dat", records("new", 2));
    const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(whole_folder ? "." : working_file, write_bits, fs::perm_options::remove);
    if (std::ofstream(whole_folder ? "probe" : working_file, std::ios::app)) {
      fs::remove("probe");
      GTEST_SKIP() << "this user writes whatever the permissions say (root); AFailedWriteKeepsTheWorkingFile "
                      "covers the failed write";
    }

    HeadlessBackend backend;
    std::vector<bool> shown_row;
    bool listed = false;
    backend.key('f').call([&] {
      // Even when no tt.tmp can be written, the names are shown.
      listed = same_yellow(expected_listing(layout(platform::list_dat_files("."))));
    });
    backend.type("two.dat").call([&] { shown_row = message_row(); }).key(' ');
    test::run(backend);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(test::read_bytes(working_file) == old);
    EXPECT_TRUE(shown_row == message_row_of("Cannot write default.dat"));
  }
}

}  // namespace
}  // namespace ecg
