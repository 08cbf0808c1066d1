#include "core/memory/mapped_file_pages.h"

#include <QByteArray>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace tovan {
namespace {

// One mapping of /proc/self/smaps: its header line and whether any of its pages is the process's own copy.
struct Mapping {
  quintptr start = 0;
  quintptr end = 0;
  // Read-only or read and execute, private.
  bool readOnlyPrivate = false;
  bool chosen = false;
  bool ownPages = true;
};

// The header line of a mapping ("start-end perms offset device inode [path]"), or an empty mapping for a field line.
Mapping parseHeader(const QByteArray& line, MappedFilePages::Files files, const QByteArray& program) {
  Mapping mapping;
  const qsizetype dash = line.indexOf('-');
  const qsizetype space = line.indexOf(' ');
  if (dash <= 0 || space <= dash) return mapping;
  bool startOk = false;
  bool endOk = false;
  mapping.start = line.left(dash).toULongLong(&startOk, 16);
  mapping.end = line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16);
  if (!startOk || !endOk || mapping.end <= mapping.start) return {};
  const QByteArray permissions = line.mid(space + 1, 4);
  mapping.readOnlyPrivate = permissions == "r--p" || permissions == "r-xp";
  const qsizetype pathStart = line.indexOf('/');
  if (pathStart <= 0) return mapping;
  const QByteArray path = line.mid(pathStart);
  mapping.chosen = MappedFilePages::isFontFile(path) ||
                   (files == MappedFilePages::Files::fontsAndProgram && !program.isEmpty() && path == program);
  return mapping;
}

}  // namespace

bool MappedFilePages::isFontFile(const QByteArray& path) {
  const qsizetype dot = path.lastIndexOf('.');
  if (dot < 0 || path.indexOf('/', dot) >= 0) return false;
  const QByteArray extension = path.mid(dot + 1).toLower();
  return extension == "ttf" || extension == "otf" || extension == "ttc" || extension == "otc";
}

int MappedFilePages::release(Files files) {
#ifdef Q_OS_LINUX
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return 0;
  const QByteArray program = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
  int released = 0;
  // Released only when nothing in it is the process's own: a read-only mapping may still hold pages it wrote
  // before it was made read-only, and those would be lost.
  const auto releaseIfFileOnly = [&released](const Mapping& mapping) {
    if (mapping.end == 0 || !mapping.readOnlyPrivate || !mapping.chosen || mapping.ownPages) return;
    if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0) {
      ++released;
    }
  };
  Mapping current;
  // Line by line into one buffer: the whole file is hundreds of kilobytes, which the heap would keep.
  char buffer[4096 + 256];
  while (true) {
    const qint64 length = smaps.readLine(buffer, sizeof(buffer));
    if (length <= 0) break;
    const QByteArray line = QByteArray::fromRawData(buffer, length).trimmed();
    if (line.startsWith("Anonymous:")) {
      current.ownPages = line.mid(10).trimmed() != "0 kB";
      continue;
    }
    const Mapping header = parseHeader(line, files, program);
    if (header.end == 0) continue;
    releaseIfFileOnly(current);
    current = header;
  }
  releaseIfFileOnly(current);
  return released;
#else
  Q_UNUSED(files);
  return 0;
#endif
}

}  // namespace tovan
