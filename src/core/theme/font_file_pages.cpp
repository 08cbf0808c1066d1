/*
 * Walks the process's own memory map on Linux and asks the kernel to drop the resident pages of
 * font files mapped read-only. A line must pass the permission, path and extension checks before
 * its address range is used; one that fails is passed over and the walk goes on. On other
 * platforms nothing is released and the count is 0.
 */
#include "core/theme/font_file_pages.h"

#include <QByteArray>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace tovan {

bool FontFilePages::isFontFile(const QByteArray& path) {
  const qsizetype dot = path.lastIndexOf('.');
  // A slash after the last dot puts the dot in a directory name: "/a.d/font" has its dot at 2 and
  // a slash at 4, so it has no extension.
  if (dot < 0 || path.indexOf('/', dot) >= 0) return false;
  const QByteArray extension = path.mid(dot + 1).toLower();
  return extension == "ttf" || extension == "otf" || extension == "ttc" || extension == "otc";
}

int FontFilePages::release() {
#ifdef Q_OS_LINUX
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return 0;
  int released = 0;
  // Each line: start-end perms offset device inode path
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6) continue;
    // Only read-only private mappings: their pages are the file's own, never a change of this process's.
    if (fields[1] != "r--p") continue;
    // The path is cut from the raw line, because splitting at spaces would break a path that
    // contains some.
    const qsizetype pathStart = line.indexOf('/');
    if (pathStart < 0) continue;
    const QByteArray path = line.mid(pathStart);
    if (!isFontFile(path)) continue;
    const QList<QByteArray> range = fields[0].split('-');
    if (range.size() != 2) continue;
    bool startOk = false;
    bool endOk = false;
    const quintptr start = range[0].toULongLong(&startOk, 16);
    const quintptr end = range[1].toULongLong(&endOk, 16);
    if (!startOk || !endOk || end <= start) continue;
    if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) ++released;
  }
  return released;
#else
  return 0;
#endif
}

}  // namespace tovan
