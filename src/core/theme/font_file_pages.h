#pragma once

#include <QtGlobal>

namespace tovan {

// The pages of font files mapped into the process. FreeType maps each face's file whole and reads only the
// tables and glyphs it needs, but every read fault maps the 64 KB around it, so a few dozen scattered glyphs of a
// large face keep megabytes mapped. Once the glyphs of a frame are drawn (and cached by Qt), those pages are no
// longer read; releasing them drops them from this process only: they stay in the system's file cache, and a
// later read maps them again.
class FontFilePages {
 public:
  // Drops the resident pages of every read-only private mapping of a font file (.ttf, .otf, .ttc, .otc) that holds
  // only the file's own pages. A writable mapping, one with pages the process wrote, one of another file, and
  // other platforms are left alone. Returns how many mappings it released.
  static int release();

  // Whether a mapped file's name names a font file.
  static bool isFontFile(const QByteArray& path);
};

}  // namespace tovan
