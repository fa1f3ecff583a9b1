// `lesson pack`: a shipped lesson and a small stand-in site packed into a
// SCORM 1.2 (and 2004) zip whose manifest holds what content packaging requires (read
// with an XML parser by tests/tools/check_scorm_package.py), whose entries
// are the site's and the lesson's files byte for byte, and the refusals,
// each with nothing written.
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const std::string shipped = std::string(ECG_TEST_DATA) + "/../../lessons";
const std::string check_package = std::string(ECG_TEST_DATA) + "/../tools/check_scorm_package.py";
constexpr const char* launch = "index.html?lesson=lesson/lesson.txt";

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A site as make web lays one out, small: the page, a module in a folder,
// the compressed copies a server sends, and a hidden file.
void make_site(const fs::path& site) {
  write(site / "index.html", "<!doctype html><title>page</title>\n");
  write(site / "sw.js", "\"use strict\";\n");
  write(site / "lessons" / "1-grid" / "lesson.txt", "title shipped\n");
  write(site / "index.html.gz", std::string("\x1f\x8b not really", 13));
  write(site / "sw.js.br", "brotli");
  write(site / ".keep", "");
}

// Every entry of the zip by name, with its bytes.
std::map<std::string, std::string> entries(const std::string& zip_path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
  if (!z) {
    ADD_FAILURE() << zip_path << ": libzip cannot open it (" << error << ")";
    return out;
  }
  for (zip_int64_t k = 0, n = zip_get_num_entries(z, 0); k < n; ++k) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(k), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(k), 0);
    EXPECT_NE(f, nullptr) << st.name;
    if (!f) continue;
    EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size())) << st.name;
    zip_fclose(f);
    out[st.name] = bytes;
  }
  zip_close(z);
  return out;
}


TEST(LessonPack, PackageOfALessonAndTheSite) {
  test::TempDir dir;
  fs::copy(fs::path(shipped) / "3-power-line", "power-line");
  make_site("site");
  const test::ToolRun run = test::run_tool({"lesson", "pack", "power-line", "-o", "pack.zip", "--scorm", "1.2",
                                            "--site", "site"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("pack.zip: SCORM 1.2 package of \"Power-line interference"), std::string::npos) << run.out;

  const test::ToolRun checked = test::run_program(ECG_PYTHON, {check_package, "pack.zip", launch, "1.2"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "") << "the manifest's problems:\n" << checked.out;
  // The checker itself tells the versions apart.
  EXPECT_NE(test::run_program(ECG_PYTHON, {check_package, "pack.zip", launch, "2004"}).out, "");

  const auto got = entries("pack.zip");
  // The site's plain files and the lesson's own under lesson/, nothing else.
  std::vector<std::string> want{"imsmanifest.xml", "index.html", "sw.js", "lessons/1-grid/lesson.txt",
                                "lesson/lesson.txt", "lesson/ptb_mi.dat"};
  for (const char* picture : {"1-noise.png", "2-band-reject.png", "3-qrs.png"})
    want.push_back(std::string("lesson/") + picture);
  EXPECT_EQ(got.size(), want.size());
  for (const std::string& name : want) {
    SCOPED_TRACE(name);
    ASSERT_EQ(got.count(name), 1U);
    if (name == "imsmanifest.xml") continue;
    const fs::path from = name.rfind("lesson/", 0) == 0 ? fs::path("power-line") / name.substr(7) : fs::path("site") / name;
    EXPECT_EQ(got.at(name), test::read_text(from.string()));
  }
  const std::string& manifest = got.at("imsmanifest.xml");
  EXPECT_NE(manifest.find("identifier=\"ecgsim-power-line\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<title>Power-line interference and the band-reject filter</title>"), std::string::npos)
      << manifest;

  // The same lesson and site make the same bytes.
  ASSERT_EQ(test::run_tool({"lesson", "pack", "power-line/", "-o", "again.zip", "--site", "site"}).status, 0);
  EXPECT_EQ(test::read_bytes("again.zip"), test::read_bytes("pack.zip"));

  // SCORM 2004: the same files under its own manifest, the lesson's query in
  // the item's parameters.
  const test::ToolRun v2004 = test::run_tool({"lesson", "pack", "power-line", "-o", "2004.zip", "--scorm", "2004",
                                              "--site", "site"});
  ASSERT_EQ(v2004.status, 0) << v2004.err;
  EXPECT_NE(v2004.out.find("2004.zip: SCORM 2004 package"), std::string::npos) << v2004.out;
  const test::ToolRun checked2004 = test::run_program(ECG_PYTHON, {check_package, "2004.zip", launch, "2004"});
  EXPECT_EQ(checked2004.status, 0) << checked2004.err;
  EXPECT_EQ(checked2004.out, "") << "the manifest's problems:\n" << checked2004.out;
  auto got2004 = entries("2004.zip");
  EXPECT_NE(got2004.at("imsmanifest.xml"), manifest);
  got2004.erase("imsmanifest.xml");
  auto files = got;
  files.erase("imsmanifest.xml");
  EXPECT_EQ(got2004, files);
}

// A title with XML's own characters makes a well-formed manifest, its
// UTF-8 kept.
TEST(LessonPack, ManifestOfAnyTitleIsWellFormed) {
  test::TempDir dir;
  fs::create_directory("odd");
  test::write_lesson_file("odd/beats.dat");
  write("odd/lesson.txt",
        "title <Beats> & \"R\" waves \xe2\x80\x94 caf\xc3\xa9\n"
        "needs beats.dat\n"
        "step Choose the file\n"
        "key f\n"
        "type beats.dat\n"
        "expect file=beats.dat\n");
  make_site("site");
  const test::ToolRun run = test::run_tool({"lesson", "pack", "odd", "-o", "odd.zip", "--site", "site"});
  ASSERT_EQ(run.status, 0) << run.err;
  const test::ToolRun checked = test::run_program(ECG_PYTHON, {check_package, "odd.zip", launch, "1.2"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "") << checked.out;
  const std::string manifest = entries("odd.zip")["imsmanifest.xml"];
  EXPECT_NE(manifest.find("<title>&lt;Beats&gt; &amp; &quot;R&quot; waves \xe2\x80\x94 caf\xc3\xa9</title>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("<file href=\"lesson/beats.dat\"/>"), std::string::npos) << manifest;
}

TEST(LessonPack, RefusesWithNothingWritten) {
  test::TempDir dir;
  fs::copy(fs::path(shipped) / "3-power-line", "power-line");
  make_site("site");
  fs::create_directory("empty");
  fs::create_directory("no-record");
  fs::copy_file(fs::path(shipped) / "3-power-line" / "lesson.txt", "no-record/lesson.txt");
  fs::create_directory("unwritable");
  fs::create_directory("nosite");
  write("nosite/sw.js", "");
  const std::string err_lead = "ecg-tool: ";
  const std::array<test::ToolCase, 6> cases{{
      {{"lesson", "pack", "empty", "-o", "p.zip", "--site", "site"},
       2,
       "ecg-tool: empty: holds no lesson.txt; give a lesson's folder (ecg-tool lesson copy makes one)\n"},
      {{"lesson", "pack", "none", "-o", "p.zip", "--site", "site"},
       2,
       "ecg-tool: none: is not a folder; give a lesson's folder (ecg-tool lesson copy makes one)\n"},
      {{"lesson", "pack", "power-line", "-o", "p.zip", "--site", "nosite"},
       2,
       "ecg-tool: nosite: holds no built web edition (no index.html); build it with make web "
       "(build-web/site/), or give --site DIR\n"},
      {{"lesson", "pack", "power-line", "-o", "p.pdf", "--site", "site"}, 1, "ecg-tool: -o 'p.pdf': must end in .zip\n"},
      {{"lesson", "pack", "power-line", "-o", "p.zip", "--scorm", "1.3", "--site", "site"},
       1,
       nullptr},
      {{"lesson", "pack", "power-line", "-o", "power-line", "--site", "site"},
       1,
       "ecg-tool: -o 'power-line': must end in .zip\n"},
  }};
  for (const test::ToolCase& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args[5]);
    const test::ToolRun run = test::run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err) EXPECT_EQ(run.err, c.err);
    else EXPECT_NE(run.err.find("--scorm"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A record file the lesson needs that is not there.
  const test::ToolRun missing = test::run_tool({"lesson", "pack", "no-record", "-o", "p.zip", "--site", "site"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("ptb_mi.dat"), std::string::npos) << missing.err;
  // A folder the program may not write in (root may write anywhere: the
  // output is then a folder, which no file may replace).
  fs::permissions("unwritable", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::access("unwritable", W_OK) == 0;
  const std::string out = root ? "unwritable.zip" : "unwritable/p.zip";
  if (root) fs::create_directory(out);
  const test::ToolRun refused = test::run_tool({"lesson", "pack", "power-line", "-o", out, "--site", "site"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(refused.err.rfind(err_lead + out + ": ", 0), 0U) << refused.err;
  fs::permissions("unwritable", fs::perms::owner_all);
  // Nothing written anywhere, no temporary file left.
  for (const auto& e : fs::recursive_directory_iterator("."))
    EXPECT_FALSE(e.is_regular_file() && e.path().extension() == ".zip") << e.path();
  for (const auto& e : fs::directory_iterator("unwritable")) ADD_FAILURE() << "left " << e.path();
}

}  // namespace
}  // namespace ecg
