// Files written whole or not at all: what a commit leaves, what every kind
// of failure leaves (the destination as it was, no new file beside it), and
// a signal that ends the program halfway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/support.h"
#include "tests/support/traced_child.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(AtomicFile, ACommitPutsTheWholeFileInPlace) {
  struct Case {
    const char* what;
    void (*before)();
    mode_t mode;  // 0: the default
  };
  const std::array<Case, 3> cases{{
      {"a new name", [] {}, 0},
      {"an older file", [] { std::ofstream("out.dat") << "old and longer than the new text"; }, 0640},
      // The link is replaced; what it points at is never written.
      {"a link", [] { fs::create_symlink("../victim.txt", "out.dat"); }, 0600},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ecg::test::TempDir outer;
    std::ofstream("victim.txt") << "keep me";
    fs::create_directory("in");
    fs::current_path("in");
    c.before();
    {
      AtomicFile out = c.mode ? AtomicFile("out.dat", c.mode) : AtomicFile("out.dat");
      ASSERT_NE(out.file(), nullptr) << out.why();
      EXPECT_TRUE(out.write("new ", 4));
      std::fputs("text", out.file());
      // Nothing shows before the commit.
      EXPECT_NE(text_of("out.dat"), "new text");
      EXPECT_TRUE(out.commit()) << out.why();
      EXPECT_EQ(out.error(), 0);
      EXPECT_EQ(out.file(), nullptr);
    }
    EXPECT_EQ(fs::symlink_status("out.dat").type(), fs::file_type::regular);
    EXPECT_EQ(text_of("out.dat"), "new text");
    EXPECT_EQ(mode_of("out.dat"), c.mode ? c.mode : new_file_mode());
    EXPECT_EQ(names_in("."), std::vector<std::string>{"out.dat"});
    EXPECT_EQ(text_of("../victim.txt"), "keep me");
  }
}

using ::ecg::test::FileSizeLimit;

TEST(AtomicFile, AFailureKeepsTheDestinationAndLeavesNothingBeside) {
  const std::string big(100000, 'x');
  struct Case {
    const char* what;
    const char* path;
    bool made;   // file() is not null
    int error;   // after the commit, or after making when not made
  };
  const std::array<Case, 4> cases{{
      {"no commit", "out.dat", true, 0},
      {"a full disk", "out.dat", true, EFBIG},
      {"a folder in the way", "sub", true, EISDIR},
      {"no such folder", "none/out.dat", false, ENOENT},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ecg::test::TempDir dir;
    std::ofstream("out.dat") << "old";
    fs::create_directory("sub");
    const std::vector<std::string> before = names_in(".");
    {
      AtomicFile out(c.path);
      ASSERT_EQ(out.file() != nullptr, c.made);
      if (!c.made) {
        EXPECT_EQ(out.error(), c.error);
        EXPECT_FALSE(out.write("x", 1));
        EXPECT_FALSE(out.commit());
      } else if (c.error == EFBIG) {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(out.write(big.data(), big.size()));
        EXPECT_FALSE(out.commit());
        EXPECT_EQ(out.error(), EFBIG);
        EXPECT_EQ(out.why(), "File too large");
      } else {
        EXPECT_TRUE(out.write(big.data(), big.size()));
        if (c.error != 0) {
          EXPECT_FALSE(out.commit());
          EXPECT_EQ(out.error(), c.error);
        }
      }
    }
    EXPECT_EQ(text_of("out.dat"), "old");
    EXPECT_TRUE(fs::is_empty("sub"));
    EXPECT_EQ(names_in("."), before);
  }
}

// SIGTERM halfway ends the program by the signal and takes the new file
// with it. A program that handles the signal itself goes on, and its file
// is still there to commit.
TEST(AtomicFile, ASignalHalfwayRemovesTheNewFile) {
  for (const bool own_handler : {false, true}) {
    SCOPED_TRACE(own_handler ? "a handler of its own" : "the default action");
    ecg::test::TempDir dir;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ecg::test::start_as_foreground();
      static volatile std::sig_atomic_t seen = 0;
      if (own_handler) std::signal(SIGTERM, [](int) { seen = 1; });
      AtomicFile out("out.dat");
      if (!out.write("half", 4) || std::fflush(out.file()) != 0) _exit(3);
      raise(SIGTERM);
      _exit(seen && out.commit() ? 0 : 4);
    }
    const int status = ecg::test::wait_for_child(pid);
    ASSERT_NE(status, -1) << "the child did not end";
    if (own_handler) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(names_in("."), std::vector<std::string>{"out.dat"});
      EXPECT_EQ(text_of("out.dat"), "half");
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      EXPECT_TRUE(fs::is_empty("."));
    }
  }
}

}  // namespace
}  // namespace platform
