#pragma once

#include <QString>

namespace tovan {

// The folders in which the client keeps its own files. Every feature that writes files uses these two, and
// the local data reset removes exactly them: no folder shared with other programs or with the user's own
// files is ever written to or emptied.
class AppLocalPaths {
 public:
  // The application's per-user data folder (it holds the key-value store as well).
  static QString dataDirectory();
  // The folder name of the attachments inside the data folder.
  static QString attachmentsFolderName() { return QStringLiteral("attachments"); }
  // Downloaded and prepared attachment files: "attachments" inside the data folder.
  static QString attachmentsDirectory();
  // The application's own folder for temporary files inside the system's temporary folder, named per OS user
  // where the temporary folder is shared between users.
  static QString temporaryDirectory();
  // Creates the temporary folder when missing, readable by its owner only. Returns its path, or an empty text
  // when it cannot be had as a plain folder (for example when a link stands in its place).
  static QString ensureTemporaryDirectory();
};

}  // namespace tovan
