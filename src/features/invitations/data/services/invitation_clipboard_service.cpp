/*
 * Puts a code on the system clipboard and reports the outcome as a result value. copyCode() looks
 * up the clipboard and fills it; a ClipboardPlatformError goes to classify(), which sorts it by
 * words found in its code and message.
 */
#include "features/invitations/data/services/invitation_clipboard_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tovan {

InvitationClipboardWriteResult SystemInvitationClipboardService::classify(const ClipboardPlatformError& error) {
  const QString text = (error.code() + QLatin1Char(' ') + error.message().value_or(QString())).toLower();
  const auto mentions = [&text](std::initializer_list<const char*> words) {
    for (const char* word : words) {
      if (text.contains(QLatin1StringView(word))) return true;
    }
    return false;
  };
  // The order matters when both groups match: "unavailable: access denied" contains "denied" and
  // ends here as permissionDenied.
  if (mentions({"permission", "denied", "not allowed", "not_allowed", "security"})) {
    return InvitationClipboardWriteResult::permissionDenied;
  }
  if (mentions({"unavailable", "not available", "unsupported", "unimplemented"})) {
    return InvitationClipboardWriteResult::unavailable;
  }
  return InvitationClipboardWriteResult::failure;
}

QCoro::Task<InvitationClipboardWriteResult> SystemInvitationClipboardService::copyCode(QString code) {
  // The clipboard belongs to the GUI application object; with a plain QCoreApplication, or none,
  // the cast gives null.
  QClipboard* clipboard =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (!clipboard) co_return InvitationClipboardWriteResult::unavailable;
  try {
    // Plain text only: no rich text or other formats ride along with the code.
    auto* data = new QMimeData();
    data->setText(code);
    // The clipboard takes ownership of data, so it must not be deleted here.
    clipboard->setMimeData(data);
  } catch (const ClipboardPlatformError& error) {
    co_return classify(error);
  }
  co_return InvitationClipboardWriteResult::success;
}

}  // namespace tovan
