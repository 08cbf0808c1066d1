#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/errors/error.h"

namespace tovan {

// Why photo access was needed; tells the permission dialog which text to show.
enum class AttachmentPermissionScenario { chatImagePick, profileAvatarPick, agentAvatarPick, saveImageToGallery };

enum class AttachmentPermissionStatus { notDetermined, authorized, limited, denied, restricted };

// "AttachmentPermissionScenario.chatImagePick", "AttachmentPermissionStatus.denied", ...
QString attachmentPermissionScenarioText(AttachmentPermissionScenario scenario);
QString attachmentPermissionStatusText(AttachmentPermissionStatus status);

struct AttachmentPermissionResult {
  AttachmentPermissionStatus status = AttachmentPermissionStatus::notDetermined;
};

// An error of the platform's picker or permission service, with its code (such as "photo_access_denied").
class PlatformPermissionError : public Error {
 public:
  PlatformPermissionError(QString code, QString message = {})
      : Error(code.toStdString()), m_code(std::move(code)), m_message(std::move(message)) {}
  const QString& code() const { return m_code; }
  const QString& message() const { return m_message; }
  // "PlatformPermissionError(code, message)".
  QString toString() const;

 private:
  QString m_code;
  QString m_message;
};

// Photo access was not granted.
class AttachmentPermissionException : public Error {
 public:
  AttachmentPermissionException(AttachmentPermissionScenario scenario, AttachmentPermissionStatus status,
                                std::exception_ptr cause = nullptr);

  AttachmentPermissionScenario scenario() const { return m_scenario; }
  AttachmentPermissionStatus status() const { return m_status; }
  const std::exception_ptr& cause() const { return m_cause; }
  // "AttachmentPermissionException(<scenario>, <status>[, <cause>])".
  QString toString() const;
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  AttachmentPermissionScenario m_scenario;
  AttachmentPermissionStatus m_status;
  std::exception_ptr m_cause;
  std::string m_what;
};

// A gallery picker was refused access by the platform.
class GalleryImagePickerPermissionException : public Error {
 public:
  GalleryImagePickerPermissionException() : Error("GalleryImagePickerPermissionException") {}
  QString toString() const { return QStringLiteral("GalleryImagePickerPermissionException"); }
  const char* what() const noexcept override { return "GalleryImagePickerPermissionException"; }
};

// The system gallery refused to take a picture for lack of access.
class ImageGalleryAccessDeniedError : public Error {
 public:
  explicit ImageGalleryAccessDeniedError(const QString& detail)
      : Error(QStringLiteral("ImageGalleryAccessDeniedError: ") + detail) {}
};

}  // namespace tovan
