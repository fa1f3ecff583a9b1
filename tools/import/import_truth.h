// The truth of an imported recording from its WFDB annotations: for every
// record the importer made, the annotated beats in its window (R time from
// the window's start and the beat type's mnemonic; annotations carry no
// amplitude and no QRS width), for each lead the record has, in the truth
// file format of tools/truth/truth.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/import/annotations.h"
#include "platform/atomic_file.h"
#include "tools/import/import.h"
#include "tools/truth/truth.h"

namespace ecg::import {

struct AnnotationSource {
  std::string header;      // the record's .hea
  std::string annotator;   // "atr"
  std::string path;        // the annotation file: the header's name with the annotator as extension
  double frame_hz = 250;   // the annotations' clock
  std::vector<wfdb::Annotation> annotations;
  bool ended = true;       // false: no end marker, the file may have been cut short
};

// Where the annotations of a file without its end marker stop: the record
// (from 0) holding the last annotation, from which on nothing is annotated.
struct AnnotatedTo {
  double last_s = 0;        // the last annotation's time in the recording
  int64_t first_record = 0; // the first record left out
  int64_t records = 0;      // records made
};

// Finds and reads the annotation file of `input` (a WFDB header, or a
// record name with a .hea beside it) for `annotator`. A usage error for an
// input that is not a WFDB record, a data error for a bad annotation file.
Result<AnnotationSource> open_annotations(const std::string& input, const std::string& annotator);

// The files a truth file must not replace.
std::vector<std::string> annotation_inputs(const AnnotationSource& a);

// Writes the truth of `im` (made with `o`) to `path` and commits it with
// the record file `dat` (whose bytes are `id`) as one. Records from where
// the annotations stop, when the file has no end marker, are marked not
// annotated; `to` then says where (untouched otherwise).
std::optional<Error> write_annotation_truth(const std::string& path, const Options& o, const Imported& im,
                                            const AnnotationSource& a, const truth::FileId& id,
                                            platform::AtomicFile& dat, std::optional<AnnotatedTo>& to);

}  // namespace ecg::import
