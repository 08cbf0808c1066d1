#pragma once

#include <QByteArray>

namespace tovan {

// Resident pages of files mapped into the process that are no longer read. FreeType maps each font face's file
// whole and reads only the tables and glyphs it needs, and the loader maps the program whole, of which the start
// runs code no later step runs; every read fault maps the 64 KB around it. Once a screen's first frame is drawn
// (its glyphs cached by Qt), most of those pages are not read again. Releasing them drops them from this process
// only: they stay in the system's file cache, and a later read maps them again.
class MappedFilePages {
 public:
  enum class Files {
    fonts,            // font files (.ttf, .otf, .ttc, .otc)
    fontsAndProgram,  // those and the program's own file
  };

  // Drops the resident pages of every read-only private mapping of the given files that holds only the file's own
  // pages. A writable mapping, one with pages the process wrote (a loader's relocated data, a debugger's
  // breakpoint), one of another file, and other platforms are left alone. Returns how many mappings it released.
  static int release(Files files);

  // Whether a mapped file's name names a font file.
  static bool isFontFile(const QByteArray& path);
};

}  // namespace tovan
