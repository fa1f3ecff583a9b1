// Words to record fields: which of our four leads a signal label names, what
// a header's comments say about the patient, and a diagnosis name cut to the
// record's 29 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/source.h"

namespace ecg::import {

// Our four leads, in record order: II, V1, V4, V6.
inline constexpr int lead_count = 4;
inline constexpr const char* lead_keys[lead_count] = {"ii", "v1", "v4", "v6"};

// The lead (0..3) a signal label names, or nothing. Case does not matter;
// the words "ECG", "EKG" and "lead", and a "ML" (modified lead) prefix are
// dropped: "II", "MLII", "ECG lead II", "ECG_V1" and "MLV1" match; "I",
// "III", "V", "V5", "aVR" and "ECG" alone do not.
std::optional<int> lead_of_label(std::string_view label);

// The lead (0..3) for a --lead key (ii, v1, v4, v6, any case).
std::optional<int> lead_of_key(std::string_view key);

// Patient facts from WFDB header comments (without the '#'):
//   PTB:      "age: 81", "sex: female", "Reason for admission: Myocardial infarction"
//   MIT-BIH:  "69 M 1085 1629 x1" (age and sex lead the first such line)
//   INCART:   "<age>: 25 <sex>: M <diagnoses>: Coronary artery disease"
//   a first comment of one word: "Ventricular_Tachycardia" (underscores read as spaces)
// The first statement of each fact wins.
PatientInfo parse_comments(const std::vector<std::string>& comments);

// Age from text: a whole number 0..150 leading the text ("81", "65 years").
std::optional<int> parse_age(std::string_view text);
// 'M' or 'F' from "M", "male", "F", "female", "w" (any case).
std::optional<char> parse_sex(std::string_view text);

// A diagnosis name for the record: printable ASCII (other characters become
// '?'), runs of blanks made one space, at most 29 characters, cut at the
// last space that fits when there is one past the first 10 characters.
// Empty text gives "Unknown".
std::string fit_name(std::string_view text);

}  // namespace ecg::import
