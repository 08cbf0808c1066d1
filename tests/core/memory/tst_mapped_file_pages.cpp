#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/memory/mapped_file_pages.h"

using namespace tovan;

namespace {

// The resident size in KB of the mapping that starts at `address`, from /proc/self/smaps.
qint64 residentKb(const void* address) {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return -1;
  bool inMapping = false;
  for (const QByteArray& line : smaps.readAll().split('\n')) {
    if (!line.isEmpty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.contains('-')) {
      const QByteArray first = line.left(line.indexOf('-'));
      inMapping = first.toULongLong(nullptr, 16) == reinterpret_cast<quintptr>(address);
      continue;
    }
    if (inMapping && line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

// The resident size in KB of this program's executable mapping.
qint64 programCodeResidentKb() {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return -1;
  const QByteArray program = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
  bool inMapping = false;
  for (const QByteArray& line : smaps.readAll().split('\n')) {
    if (!line.isEmpty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.contains('-')) {
      inMapping = line.contains(" r-xp ") && line.endsWith(program);
      continue;
    }
    if (inMapping && line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

}  // namespace

class MappedFilePagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void namesFontFiles_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("font");
    QTest::newRow("collection") << QByteArray("/usr/share/fonts/NotoSansCJK-Regular.ttc") << true;
    QTest::newRow("upper case") << QByteArray("/fonts/Face.OTF") << true;
    QTest::newRow("truetype") << QByteArray("/fonts/DejaVuSans.ttf") << true;
    QTest::newRow("other file") << QByteArray("/usr/lib/libQt6Gui.so.6") << false;
    QTest::newRow("dot in a folder") << QByteArray("/fonts.ttf/readme") << false;
    QTest::newRow("deleted file") << QByteArray("/fonts/Face.ttf (deleted)") << false;
  }
  void namesFontFiles() {
    QFETCH(QByteArray, path);
    QFETCH(bool, font);
    QCOMPARE(MappedFilePages::isFontFile(path), font);
  }

  // Only the pages of read-only font mappings are released; they read the same afterwards. A private mapping
  // the process wrote to (writable still or made read-only since) keeps its change, and a mapping of another file
  // keeps its pages.
  void releasesOnlyReadOnlyFontMappings_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("use");
    QTest::addColumn<bool>("released");
    QTest::newRow("font, read-only") << QStringLiteral("face.ttc") << QStringLiteral("read") << true;
    QTest::newRow("font, writable") << QStringLiteral("face.ttf") << QStringLiteral("write") << false;
    QTest::newRow("font, written then read-only")
        << QStringLiteral("face.otf") << QStringLiteral("write, protect") << false;
    QTest::newRow("other file") << QStringLiteral("data.bin") << QStringLiteral("read") << false;
  }
  void releasesOnlyReadOnlyFontMappings() {
    QFETCH(QString, name);
    QFETCH(QString, use);
    QFETCH(bool, released);
    const bool writes = use.startsWith(QStringLiteral("write"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    const qint64 size = 64 * pageSize;
    QByteArray content(size, '\0');
    for (qint64 i = 0; i < size; ++i) content[i] = char(i * 7 % 251);
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(content), size);
    QVERIFY(file.flush());
    void* address =
        ::mmap(nullptr, size_t(size), writes ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE, file.handle(), 0);
    QVERIFY(address != MAP_FAILED);
    auto* bytes = static_cast<char*>(address);
    if (writes) bytes[pageSize] = 'x';
    if (use.endsWith(QStringLiteral("protect"))) QCOMPARE(::mprotect(address, size_t(size), PROT_READ), 0);
    volatile char sum = 0;
    for (qint64 i = 0; i < size; i += pageSize) sum = char(sum + bytes[i]);
    QCOMPARE(residentKb(address), size / 1024);

    MappedFilePages::release(MappedFilePages::Files::fontsAndProgram);

    if (released) {
      QCOMPARE(residentKb(address), 0);
    } else {
      QCOMPARE(residentKb(address), size / 1024);
    }
    QByteArray expected = content;
    if (writes) expected[pageSize] = 'x';
    QVERIFY(QByteArray::fromRawData(bytes, size) == expected);
    ::munmap(address, size_t(size));
  }

  // The program's own code pages are released only when asked for; what runs afterwards maps its pages again.
  void releasesTheProgramOnlyWhenAsked() {
    // Once first, so that the code of the release and of the count is mapped before the count starts.
    MappedFilePages::release(MappedFilePages::Files::fonts);
    const qint64 before = programCodeResidentKb();
    QVERIFY(before > 0);
    MappedFilePages::release(MappedFilePages::Files::fonts);
    // A page mapped again meanwhile, or one the kernel takes back under load, is not what is asked here.
    const qint64 kept = programCodeResidentKb();
    QVERIFY2(kept * 10 >= before * 9, qPrintable(QStringLiteral("%1 KB before, %2 KB after").arg(before).arg(kept)));
    MappedFilePages::release(MappedFilePages::Files::fontsAndProgram);
    const qint64 after = programCodeResidentKb();
    QVERIFY2(after < before, qPrintable(QStringLiteral("%1 KB before, %2 KB after").arg(before).arg(after)));
  }
};

QTEST_GUILESS_MAIN(MappedFilePagesTest)
#include "tst_mapped_file_pages.moc"
