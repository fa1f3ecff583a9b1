// The one font of ecg-tool's printed pages, DejaVu Sans (Debian package
// fonts-dejavu-core), found through fontconfig for Cairo. Part of the
// ecg-tool program's drawing only.
#pragma once

#include <cairo.h>

#include <string>

namespace ecg::tool {

// DejaVu Sans, regular or bold, or nullptr (with `why`) when fontconfig
// finds another family in its place. The caller destroys the face.
cairo_font_face_t* dejavu(bool bold, std::string& why);

// Both faces a page is drawn with, held while it is drawn; ok() is false
// (with `why`) when either is missing.
class PageFaces {
 public:
  explicit PageFaces(std::string& why);
  ~PageFaces();
  PageFaces(const PageFaces&) = delete;
  PageFaces& operator=(const PageFaces&) = delete;

  bool ok() const { return regular && bold; }
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* bold = nullptr;
};

}  // namespace ecg::tool
