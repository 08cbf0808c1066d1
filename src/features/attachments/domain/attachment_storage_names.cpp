/*
 * Builds the names under which attachments and cached images are stored, from ids, file names and
 * MIME types. The id and file name functions share the reserved character test and the final
 * shortening, but differ in how they treat runs, blanks and inner dots. Both shorten last, after
 * replacements and prefixes have settled the length.
 */
#include "features/attachments/domain/attachment_storage_names.h"

#include <QRegularExpression>

namespace tovan {
namespace {

// Characters that no stored file name keeps.
bool isReservedInFileName(QChar c) {
  static const QString kReserved = QStringLiteral("\\/:*?\"<>|");
  return c.unicode() < 0x20 || c.unicode() == 0x7f || kReserved.contains(c);
}

// Also true for an empty text, since the loop then finds nothing to reject.
bool onlyUnderscores(const QString& text) {
  for (QChar c : text) {
    if (c != QLatin1Char('_')) return false;
  }
  return true;
}

// File systems take 255 bytes per name; Chinese text takes three bytes a character in UTF-8.
constexpr qsizetype kMaxStoredNameCharacters = 80;

QString shortenKeepingExtension(const QString& name) {
  // Eighty UTF-16 units take at most 240 bytes in UTF-8, which stays below the 255 byte limit.
  if (name.size() <= kMaxStoredNameCharacters) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const qsizetype extensionLength = dot > 0 ? name.size() - dot : 0;
  // The length includes the dot. A 100 character name ending in ".pdf" keeps its first 76
  // characters plus those 4, giving 80; a longer tail than 16 is treated as part of the name and
  // cut.
  if (extensionLength > 0 && extensionLength <= 16) {
    return name.left(kMaxStoredNameCharacters - extensionLength) + name.mid(dot);
  }
  return name.left(kMaxStoredNameCharacters);
}

}  // namespace

QString safeAttachmentId(const QString& attachmentId) {
  const QString id = attachmentId.trimmed();
  QString safe;
  safe.reserve(id.size());
  bool inRun = false;
  for (QChar c : id) {
    if (isReservedInFileName(c) || c.isSpace()) {
      // Only the first character of a run writes an underscore, so "a/ b" becomes "a_b".
      if (!inRun) safe += QLatin1Char('_');
      inRun = true;
    } else {
      safe += c;
      inRun = false;
    }
  }
  qsizetype leading = 0;
  while (leading < safe.size() && safe.at(leading) == QLatin1Char('.')) ++leading;
  safe.remove(0, leading);
  static const QRegularExpression kDots(QStringLiteral("\\.+"));
  // Leading dots are already gone, so they leave no underscore: "..a/ b..c" ends as "a_b_c". No
  // dot survives, so the shortening below is a plain cut at 80.
  safe.replace(kDots, QStringLiteral("_"));
  if (safe.isEmpty() || onlyUnderscores(safe)) return {};
  return shortenKeepingExtension(safe);
}

QString safeAttachmentFileName(const QString& fileName) {
  QString name = fileName.trimmed();
  if (name.isEmpty()) return QStringLiteral("attachment");
  for (QChar& c : name) {
    if (isReservedInFileName(c)) c = QLatin1Char('_');
  }
  // Recorded before the dots are stripped, because the prefix below depends on it.
  const bool beganWithDot = name.startsWith(QLatin1Char('.'));
  qsizetype leading = 0;
  while (leading < name.size() && name.at(leading) == QLatin1Char('.')) ++leading;
  QString rest = name.mid(leading);
  if (rest.isEmpty() || onlyUnderscores(rest)) return QStringLiteral("attachment");
  // An underscore already in front is not doubled: "./x" has become "._x" and ends as "_x".
  if (beganWithDot && !rest.startsWith(QLatin1Char('_'))) rest.prepend(QLatin1Char('_'));
  return shortenKeepingExtension(rest);
}

QString attachmentImageCacheExtension(const QString& fileName, const QString& mimeType) {
  const QString mime = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (mime == QLatin1StringView("image/jpeg")) return QStringLiteral("jpg");
  if (mime == QLatin1StringView("image/png")) return QStringLiteral("png");
  if (mime == QLatin1StringView("image/gif")) return QStringLiteral("gif");
  QString segment = fileName.trimmed();
  // With one kind of separator, the last segment can be cut out of a Windows path too, and a dot
  // in a folder name is not taken for the start of an extension.
  segment.replace(QLatin1Char('\\'), QLatin1Char('/'));
  segment = segment.mid(segment.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    const QString extension = segment.mid(dot + 1).toLower();
    static const QRegularExpression kExtension(QStringLiteral("^[a-z0-9]{1,10}$"));
    if (kExtension.match(extension).hasMatch()) return extension;
  }
  return QStringLiteral("img");
}

}  // namespace tovan
