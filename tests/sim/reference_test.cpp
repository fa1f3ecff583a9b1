// The signal path against reference vectors computed independently from the
// formulas (tests/data/make_sim_reference.py): every buffer, bit for bit, on
// the fast and on the literal path.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "state/state.h"
#include "records/record.h"
#include "sim/filterpass.h"
#include "sim/noise.h"
#include "tests/sim/literal_pass.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

// One block of the reference file: the settings and samples to start from, the steps to apply in
// order, and the expected bits of each buffer keyed by its name.
struct Case {
  std::string name;
  int16_t count = 0, ha = 0, p3 = 0, p3_after = 0;
  std::vector<std::string> steps;
  std::vector<int16_t> samples;
  std::map<std::string, std::vector<uint32_t>> buffers;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);) out.push_back(item);
  return out;
}

// Each line starts with a key that decides how the rest is read, and a key that is none of the
// known ones is taken as a buffer name. Values are appended, so a buffer or the samples may span
// several lines.
std::vector<Case> read_cases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  Case c;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "case") {
      c = Case{};
      std::string word, steps;
      // `word` swallows the label before each value. The steps must be one comma-joined word,
      // because >> stops at a blank.
      words >> c.name >> word >> c.count >> word >> c.ha >> word >> c.p3 >> word >> steps;
      c.steps = split(steps, ',');
    } else if (key == "samples") {
      for (int v; words >> v;) c.samples.push_back(static_cast<int16_t>(v));
    } else if (key == "p3_after") {
      words >> c.p3_after;
    } else if (key == "end") {
      // A case counts only once its "end" line is reached; a block cut short is dropped.
      cases.push_back(c);
    } else {
      for (std::string hex; words >> hex;) c.buffers[key].push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    }
  }
  return cases;
}

// An unknown name throws from at(), so a misspelt key in the data fails the test instead of being
// skipped.
const Buffer& buffer(const std::string& name) {
  static const std::map<std::string, const Buffer*> all = {{"leads", &leads}, {"xr", &xr}, {"h", &h},
                                                           {"s1", &s1},       {"s2", &s2}, {"s3", &s3},
                                                           {"s4", &s4},       {"dc", &dc}};
  return *all.at(name);
}

TEST(SimReference, BuffersMatchTheIndependentFormulasBitForBit) {
  const std::vector<Case> cases = read_cases(std::string(ECG_TEST_DATA) + "/sim_reference.txt");
  // An unreadable file gives no cases, and this count keeps the loop below from passing on
  // nothing.
  ASSERT_EQ(cases.size(), 3u);
  for (const Case& c : cases) {
    for (const test::PassPath& path : {test::fast_path, test::literal_path}) {
      SCOPED_TRACE(c.name + " " + path.name);
      ASSERT_EQ(c.samples.size(), 230u);
      ASSERT_EQ(c.buffers.size(), 8u);
      // Both paths work in the same global buffers, so the second must not start from what the
      // first left there.
      reset_state();
      ha = c.ha;
      p3 = c.p3;
      load_lead(test::make_record(c.name, c.samples, c.count), 1);
      for (const std::string& step : c.steps) {
        if (step == "noise") add_noise();
        if (step == "filter_step") path.step();
        // The filter code follows the word directly: "pass3" calls path.pass(3).
        if (step.rfind("pass", 0) == 0) path.pass(std::stoi(step.substr(4)));
        if (step == "smooth") smooth();
      }
      EXPECT_EQ(p3, c.p3_after);
      for (const auto& [name, want] : c.buffers) {
        ASSERT_EQ(want.size(), 230u) << name;
        const Buffer& got = buffer(name);
        int wrong = 0;
        for (int k = 0; k < 230; ++k) {
          // Comparing bits tells 0.0 from -0.0, which == on floats would accept as equal.
          if (std::bit_cast<uint32_t>(got[k]) == want[k]) continue;
          // Only the first three mismatches of a buffer are printed; the total is checked after
          // the loop.
          if (++wrong <= 3)
            ADD_FAILURE() << name << "[" << k << "] = " << got[k] << ", expected " << std::bit_cast<float>(want[k]);
        }
        EXPECT_EQ(wrong, 0) << name;
      }
    }
  }
}

}  // namespace
}  // namespace ecg
