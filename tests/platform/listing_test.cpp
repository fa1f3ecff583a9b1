// The record-file listing: regular files ending in ".dat" (any case), in the
// folder's own order, nothing else.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The folder's own order, straight from readdir.
std::vector<std::string> readdir_order(const std::string& dir) {
  // Names come back in exactly the order readdir gives them, "." and ".." included, since the test
  // below picks out by name what it wants.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A folder that cannot be opened gives an empty list; the test's count of seven then fails
  // before any comparison.
  if (!d) return names;
  while (dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  return names;
}

// The expected list is filtered out of readdir's own sequence and never sorted, so a listing that
// sorted its names would fail here.
TEST(Listing, RegularDatFilesInDirectoryOrder) {
  ecg::test::TempDir dir;
  const std::vector<std::string> files = {"b.dat", "a.dat", "s0010_re.dat", "UPPER.DAT", "Mixed.Dat",
                                          "notes.txt", "dat", "x.dat.bak", "xdat", "default.dat"};
  for (const std::string& f : files) std::ofstream(f) << "x";
  // A folder with a matching name, which must be left out: the ending alone is not enough.
  fs::create_directory("folder.dat");
  fs::create_symlink("a.dat", "link.dat");       // a link to a file counts
  fs::create_symlink("missing", "broken.dat");   // a broken link does not
  fs::create_directory_symlink("folder.dat", "dirlink.dat");

  std::vector<std::string> expected;
  for (const std::string& name : readdir_order(dir.path()))
    if (name == "b.dat" || name == "a.dat" || name == "s0010_re.dat" || name == "UPPER.DAT" ||
        name == "Mixed.Dat" || name == "default.dat" || name == "link.dat")
      expected.push_back(name);
  // Six of the ten files plus link.dat. Without this check two empty lists would compare equal.
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(list_dat_files(dir.path()), expected);
  EXPECT_EQ(list_dat_files("."), expected);
  EXPECT_EQ(list_dat_files(), expected);
}

TEST(Listing, MissingOrEmptyFolder) {
  ecg::test::TempDir dir;
  EXPECT_TRUE(list_dat_files(".").empty());
  EXPECT_TRUE(list_dat_files("no-such-folder").empty());
  std::ofstream("plain.dat") << "x";
  EXPECT_TRUE(list_dat_files("plain.dat").empty());  // a file, not a folder
}

TEST(Listing, NamesWithBlanksAndShellCharactersAreJustNames) {
  ecg::test::TempDir dir;
  const std::vector<std::string> odd = {"two words.dat", "$(touch pwned).dat", "semi;colon.dat"};
  for (const std::string& f : odd) std::ofstream(f) << "x";
  std::vector<std::string> got = list_dat_files(".");
  // readdir's order is not fixed, and this test is about the names alone, so both sides are
  // sorted.
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = odd;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // Had a shell expanded the second name, its touch command would have left this file behind.
  EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace platform
