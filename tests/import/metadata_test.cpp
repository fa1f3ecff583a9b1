// Labels to leads, header comments to patient facts, names cut to fit.
#include "tools/import/metadata.h"

#include <gtest/gtest.h>

#include <array>

namespace ecg::import {
namespace {

// Case, outer spaces, underscores, hyphens and prefixes such as ECG, EKG, lead and ML may vary,
// but what remains has to be exactly one of the four leads. So "EKG-II" gives 0, while "III",
// "V1R" and "II-V1" give no lead at all.
TEST(LeadLabels, MatchOurFourLeadsOnly) {
  struct Case {
    const char* label;
    int lead;  // -1: none
  };
  // The size must track the rows: an extra row fails to compile, but a missing one leaves a zeroed
  // Case whose null label would break the string built in the loop.
  const std::array<Case, 34> cases{{
      {"ii", 0},        {"II", 0},       {"MLII", 0},       {"mlii", 0},   {"ECG lead II", 0},
      {"Lead II", 0},   {"ECG II", 0},   {"ECG_II", 0},     {"EKG-II", 0}, {" II ", 0},
      {"v1", 1},        {"V1", 1},       {"MLV1", 1},       {"ECG V1", 1}, {"lead v1", 1},
      {"v4", 2},        {"V4", 2},       {"ECG lead V4", 2},
      {"v6", 3},        {"V6", 3},       {"MLV6", 3},
      {"i", -1},        {"I", -1},       {"III", -1},       {"MLIII", -1}, {"V", -1},
      {"V5", -1},       {"aVR", -1},     {"ECG", -1},       {"ml", -1},    {"PLETH", -1},
      {"II-V1", -1},    {"V1R", -1},     {"", -1},
  }};
  for (const Case& c : cases) {
    // The quotes keep the empty label and the padded " II " readable in a failure message.
    SCOPED_TRACE(std::string("'") + c.label + "'");
    auto lead = lead_of_label(c.label);
    // The streamed *lead is evaluated only when the expectation fails, which is when lead holds a
    // value, so an empty optional is never dereferenced.
    if (c.lead < 0) EXPECT_FALSE(lead) << *lead;
    else EXPECT_EQ(lead, c.lead);
  }
  EXPECT_EQ(lead_of_key("V6"), 3);
  EXPECT_FALSE(lead_of_key("MLII"));  // keys are the four names, nothing looser
}

TEST(HeaderComments, GiveNameAgeAndSexWhereTheySayThem) {
  struct Case {
    const char* what;
    std::vector<std::string> comments;
    // nullopt in these three fields demands that the parser leave the fact unset, not that the
    // test skips it.
    std::optional<std::string> name;
    std::optional<int> age;
    std::optional<char> sex;
  };
  // A lone word names the patient only as the first comment, with underscores turned to spaces;
  // "Bradycardia" after "69 M" is ignored. Sex comes out as a capital whatever the input, and an
  // age of 200 is dropped rather than clamped.
  const std::array<Case, 12> cases{{
      {"PTB",
       {"age: 81", "sex: female", "ECG date: 01/10/1990", "", "Diagnose:",
        "Reason for admission: Myocardial infarction",
        "Additional diagnoses: Diabetes mellitus"},
       "Myocardial infarction", 81, 'F'},
      {"PTB, unknown age", {"age: n/a", "sex: male", "Reason for admission: Healthy control"}, "Healthy control",
       std::nullopt, 'M'},
      {"MIT-BIH", {"69 M 1085 1629 x1", "Aldomet, Inderal"}, std::nullopt, 69, 'M'},
      {"MIT-BIH, unknown age and sex", {"? ? 1085 1629 x1"}, std::nullopt, std::nullopt, std::nullopt},
      {"INCART",
       {"<age>: 65 <sex>: F <diagnoses>: Coronary artery disease, arterial hypertension"},
       "Coronary artery disease, arterial hypertension", 65, 'F'},
      {"INCART, unknown age", {"<age>: ? <sex>: M <diagnoses>: Sinus node dysfunction"}, "Sinus node dysfunction",
       std::nullopt, 'M'},
      {"alarm record", {"Ventricular_Tachycardia", "False alarm"}, "Ventricular Tachycardia", std::nullopt,
       std::nullopt},
      {"one word not first", {"69 M", "Bradycardia"}, std::nullopt, 69, 'M'},
      {"a number is not a name", {"12345"}, std::nullopt, std::nullopt, std::nullopt},
      {"first statement wins", {"age: 40", "age: 50", "sex: f", "sex: m"}, std::nullopt, 40, 'F'},
      {"no comments", {}, std::nullopt, std::nullopt, std::nullopt},
      {"age out of range", {"age: 200", "sex: x"}, std::nullopt, std::nullopt, std::nullopt},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PatientInfo p = parse_comments(c.comments);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.age, c.age);
    EXPECT_EQ(p.sex, c.sex);
  }
}

TEST(Names, FitTwentyNineCharactersAtAWordBoundary) {
  struct Case {
    const char* text;
    const char* name;
  };
  // The long diagnosis reaches 29 characters inside "arterial", so it falls back to the previous
  // word and loses its comma. "Short Super..." is cut mid-word instead, since backing up would
  // leave just "Short". The two-byte \xc3\x9f becomes a single "?", as does the stray \xb0.
  const std::array<Case, 10> cases{{
      {"Myocardial infarction", "Myocardial infarction"},
      {"Coronary artery disease, arterial hypertension", "Coronary artery disease"},
      {"12345678901234567890123456789", "12345678901234567890123456789"},
      {"123456789012345678901234567890", "12345678901234567890123456789"},
      {"Supercalifragilisticexpialidocious", "Supercalifragilisticexpialido"},
      {"Short Supercalifragilisticexpialidocious", "Short Supercalifragilisticexp"},
      {"  Left   bundle\tbranch block  ", "Left bundle branch block"},
      {"Stra\xc3\x9f" "e \xb0", "Stra?e ?"},
      {"", "Unknown"},
      {" \x01\x02 ", "Unknown"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string n = fit_name(c.text);
    EXPECT_EQ(n, c.name);
    // Checks the table as well: an expected name typed too long could satisfy the equality but not
    // this limit.
    EXPECT_LE(n.size(), 29u);
  }
}

}  // namespace
}  // namespace ecg::import
