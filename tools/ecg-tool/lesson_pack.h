// `ecg-tool lesson pack`: a lesson folder and the built web edition as one
// SCORM content package (1.2, or 2004 4th Edition), a zip a learning
// platform (Moodle, Canvas, Blackboard) imports and runs offline. The package
// holds the site's files, the lesson under lesson/ with its record files and
// pictures, and an imsmanifest.xml laid out as IMS Content Packaging with
// ADL's SCORM extensions (one organization, one item, one sco resource
// launching the page on the lesson, every file listed). The page itself
// finds the platform's run-time API and reports to it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/ecg-tool/commands.h"

namespace CLI {
class App;
}

namespace ecg::tool {

// Where the package puts the lesson, and the page it launches with the
// query that opens the lesson.
inline constexpr const char* pack_lesson_dir = "lesson";
inline constexpr const char* pack_page = "index.html";
inline constexpr const char* pack_query = "?lesson=lesson/lesson.txt";

// The built site `lesson pack` takes without --site: build-web/site of the
// source tree this program was built from.
std::string default_site();

// SCORM 1.2, or SCORM 2004 4th Edition.
enum class Scorm { v1_2, v2004 };

struct PackManifest {
  std::string identifier;          // an xs:ID: a letter first, then letters, digits, '-', '_', '.'
  std::string title;               // any UTF-8
  std::vector<std::string> files;  // every file of the package but the manifest, '/'-separated
};
// The imsmanifest.xml of a package holding `m.files`, launching the page on
// the lesson: in 1.2 the resource's href holds the query, in 2004 the
// item's parameters do.
std::string scorm_manifest(const PackManifest& m, Scorm version);

struct PackOptions {
  std::string dir;     // the lesson folder: lesson.txt, its record files, its pictures
  std::string output;  // the .zip to write
  Scorm scorm = Scorm::v1_2;
  std::string site;    // the built web edition; empty: default_site()
};
int run_lesson_pack(const PackOptions& o, std::ostream& out, std::ostream& err);

void add_lesson_pack(CLI::App* lesson, const Streams& io);

}  // namespace ecg::tool
