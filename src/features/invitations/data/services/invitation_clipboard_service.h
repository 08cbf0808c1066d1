#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <optional>

namespace tovan {

enum class InvitationClipboardWriteResult { success, permissionDenied, unavailable, failure };

// Puts an invitation code on the clipboard.
class InvitationClipboardService {
 public:
  virtual ~InvitationClipboardService() = default;
  virtual QCoro::Task<InvitationClipboardWriteResult> copyCode(QString code) = 0;
};

// A failure of the platform clipboard, by its code and message.
class ClipboardPlatformError : public std::exception {
 public:
  ClipboardPlatformError(QString code, std::optional<QString> message)
      : m_code(std::move(code)), m_message(std::move(message)) {}
  const QString& code() const { return m_code; }
  const std::optional<QString>& message() const { return m_message; }
  const char* what() const noexcept override { return "clipboard platform error"; }

 private:
  QString m_code;
  std::optional<QString> m_message;
};

// Writes only the code, as plain text, to the system clipboard. Without a clipboard (no display) it answers
// unavailable.
class SystemInvitationClipboardService final : public InvitationClipboardService {
 public:
  QCoro::Task<InvitationClipboardWriteResult> copyCode(QString code) override;

  // What a platform error means: permission words first, then unavailability words, else failure.
  static InvitationClipboardWriteResult classify(const ClipboardPlatformError& error);
};

}  // namespace tovan
