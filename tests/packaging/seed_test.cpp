// The first seeding of a working folder, by the desktop launcher and by
// `make run` (both through packaging/seed_samples.sh), on a disk too small
// for the samples: only whole copies are left and the folder is not marked
// seeded; a start with room completes it; a seeded folder is the user's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = fs::path(ECG_TEST_DATA).parent_path().parent_path();

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An installed tree as the package lays it out, with a stand-in ecgsim that
// says where it runs.
fs::path install_launcher() {
  const fs::path root = fs::absolute("root");
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share/ecg-simulator/samples");
  fs::copy_file(fs::path(ECG_BUILD_DIR) / "packaging/ecg-simulator", root / "bin/ecg-simulator");
  write_file(root / "bin/ecgsim", "#!/bin/sh\npwd\n");
  fs::permissions(root / "bin/ecgsim", fs::perms::owner_all, fs::perm_options::add);
  fs::copy_file(source_dir / "packaging/seed_samples.sh", root / "share/ecg-simulator/seed_samples.sh");
  for (const auto& e : fs::directory_iterator(source_dir / "samples"))
    if (e.path().extension() == ".dat") fs::copy_file(e.path(), root / "share/ecg-simulator/samples" / e.path().filename());
  return root;
}

TEST(Seeding, AFullDiskLeavesOnlyWholeCopiesAndTheNextStartCompletesTheFolder) {
  struct Seeder {
    const char* what;
    std::function<test::ToolRun(const fs::path& data)> run;  // seeds data/ecg-simulator
  };
  const std::vector<Seeder> seeders{
      {"the launcher",
       [](const fs::path& data) {
         return test::run_program("env", {"HOME=" + fs::absolute("home").string(), "XDG_DATA_HOME=" + data.string(),
                                          fs::absolute("root/bin/ecg-simulator").string()});
       }},
      {"make run",
       [](const fs::path& data) {
         return test::run_program("env", {"-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL", "make", "-s", "-C",
                                          source_dir.string(), "seed-run",
                                          "RUN_DIR=" + (data / "ecg-simulator").string()});
       }},
  };
  const std::string ptb = bytes_of(source_dir / "samples/ptb_mi.dat");
  const std::string vt = bytes_of(source_dir / "samples/vt_alarm.dat");
  for (const Seeder& s : seeders) {
    SCOPED_TRACE(s.what);
    test::TempDir dir;
    install_launcher();
    // Six pages: the two small files below and one sample (9405 bytes, three
    // pages), not two.
    test::SmallDisk disk("disk", 24);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path data = fs::absolute("disk"), work = data / "ecg-simulator";
    fs::create_directory(work);
    // An earlier seeding cut short, and a file of the user's own.
    write_file(work / "vt_alarm.dat", vt.substr(0, 100));
    write_file(work / "mit100_normal.dat", "my own");

    const test::ToolRun full = s.run(data);
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.err.find(work.string() + ": cannot copy "), std::string::npos) << full.err;
    EXPECT_EQ(full.out, "");  // the program is not started
    EXPECT_FALSE(fs::exists(work / ".seeded"));
    for (const auto& e : fs::directory_iterator(work)) {
      const std::string name = e.path().filename().string();
      SCOPED_TRACE(name);
      const std::string got = bytes_of(e.path());
      if (name == "mit100_normal.dat") EXPECT_EQ(got, "my own");
      else if (name == "vt_alarm.dat") EXPECT_TRUE(got == vt || got == vt.substr(0, 100));
      else if (name == "default.dat") EXPECT_TRUE(got == ptb);
      else EXPECT_TRUE(got == bytes_of(source_dir / "samples" / name)) << "not a whole sample";
    }

    ASSERT_TRUE(disk.resize(1024));
    const test::ToolRun room = s.run(data);
    EXPECT_EQ(room.status, 0) << room.err;
    EXPECT_EQ(room.err, "");
    if (std::string(s.what) == "the launcher") {
      EXPECT_EQ(room.out, work.string() + "\n");
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Every sample, the working file and the mark.
    std::vector<std::string> want{".seeded", "default.dat"};
    for (const auto& e : fs::directory_iterator(source_dir / "samples"))
      if (e.path().extension() == ".dat") want.push_back(e.path().filename().string());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_TRUE(bytes_of(work / "default.dat") == ptb);
    EXPECT_TRUE(bytes_of(work / "ptb_mi.dat") == ptb);
    EXPECT_TRUE(bytes_of(work / "vt_alarm.dat") == vt);
    EXPECT_EQ(bytes_of(work / "mit100_normal.dat"), "my own");

    // Seeded: what the user does with the folder stays.
    fs::remove(work / "vt_alarm.dat");
    write_file(work / "default.dat", "changed");
    EXPECT_EQ(s.run(data).status, 0);
    EXPECT_FALSE(fs::exists(work / "vt_alarm.dat"));
    EXPECT_EQ(bytes_of(work / "default.dat"), "changed");
  }
}

}  // namespace
}  // namespace ecg
