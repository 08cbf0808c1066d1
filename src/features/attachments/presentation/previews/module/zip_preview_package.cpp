/*
 * Reads single parts of a zip archive into memory under a byte cap. open hands the libzip handle
 * to the object, which keeps it until destruction; read looks a part up by name, unpacks it in
 * chunks and reports how that went.
 */
#include "features/attachments/presentation/previews/module/zip_preview_package.h"

#include <zip.h>

#include <QFile>
#include <algorithm>

namespace tovan {

std::unique_ptr<ZipPreviewPackage> ZipPreviewPackage::open(const QString& path) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
  if (!archive) return nullptr;
  return std::unique_ptr<ZipPreviewPackage>(new ZipPreviewPackage(archive));
}

// The archive is only read, so it is closed without writing anything back.
ZipPreviewPackage::~ZipPreviewPackage() { zip_discard(m_zip); }

PreviewPackage::Part ZipPreviewPackage::read(const char* name, qint64 maxBytes, QByteArray& bytes) {
  bytes.clear();
  const zip_int64_t index = zip_name_locate(m_zip, name, 0);
  if (index < 0) return Part::missing;
  // A negative cap would turn into a huge unsigned number, so it becomes 0, which admits only an
  // empty part.
  const zip_uint64_t allowed = zip_uint64_t(std::max<qint64>(maxBytes, 0));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) != 0) return Part::failed;
  // An honest header saves the unpacking of a part that is too large.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > allowed) return Part::tooLarge;
  zip_file_t* file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
  if (!file) return Part::failed;
  QByteArray chunk(64 * 1024, Qt::Uninitialized);
  Part result = Part::read;
  for (;;) {
    const zip_int64_t got = zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()));
    if (got < 0) {
      result = Part::failed;
      break;
    }
    if (got == 0) break;
    // The size in the header may lie: the cap holds for what really comes out.
    if (zip_uint64_t(bytes.size() + got) > allowed) {
      result = Part::tooLarge;
      break;
    }
    bytes.append(chunk.constData(), qsizetype(got));
  }
  zip_fclose(file);
  // Callers get a whole part or no bytes, not a truncated one.
  if (result != Part::read) bytes.clear();
  return result;
}

}  // namespace tovan
