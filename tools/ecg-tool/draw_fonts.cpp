/*
 * Asks fontconfig for DejaVu Sans and wraps the matching pattern in a Cairo face. Fontconfig
 * substitutes another family when the wanted one is missing, so the name of the match is compared
 * before it is accepted. PageFaces loads the regular face first and skips the bold one if that
 * fails, which keeps the first reason in why.
 */
#include "tools/ecg-tool/draw_fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cstring>

namespace ecg::tool {

cairo_font_face_t* dejavu(bool bold, std::string& why) {
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "DejaVu Sans:bold" : "DejaVu Sans"));
  if (!want) {
    why = "fontconfig cannot parse a font name";
    return nullptr;
  }
  FcConfigSubstitute(nullptr, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, want, &result);
  FcPatternDestroy(want);
  FcChar8* family = nullptr;
  if (!match || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") != 0) {
    // family points into match, so the pattern is released only after the comparison.
    if (match) FcPatternDestroy(match);
    why = "no DejaVu Sans font (Debian package fonts-dejavu-core)";
    return nullptr;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);  // the face holds its own reference
  // Cairo reports failure through an error face, not a null pointer, hence the status test.
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    why = "cannot load DejaVu Sans";
    return nullptr;
  }
  return face;
}

PageFaces::PageFaces(std::string& why) {
  regular = dejavu(false, why);
  if (regular) bold = dejavu(true, why);
}

PageFaces::~PageFaces() {
  if (bold) cairo_font_face_destroy(bold);
  if (regular) cairo_font_face_destroy(regular);
}

}  // namespace ecg::tool
