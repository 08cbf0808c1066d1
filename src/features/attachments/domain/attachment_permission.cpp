/*
 * Builds readable text for permission errors, mainly for logs and what().
 * AttachmentPermissionException joins the names of its scenario and status and, when it has a
 * cause, that cause's description. Describing a cause that is itself such an exception goes back
 * through toString, so a chain of causes is written out nested.
 */
#include "features/attachments/domain/attachment_permission.h"

namespace tovan {
namespace {

// The text form of an error that may be the cause of a permission exception.
QString describe(const std::exception_ptr& error) {
  // An exception_ptr can only be inspected by rethrowing it. The specific types come before
  // std::exception so that their fuller toString() is used; for a platform error that includes the
  // message, while its base is given just the code. The pointer must not be null, which toString
  // checks first.
  try {
    std::rethrow_exception(error);
  } catch (const PlatformPermissionError& platform) {
    return platform.toString();
  } catch (const AttachmentPermissionException& permission) {
    return permission.toString();
  } catch (const GalleryImagePickerPermissionException& picker) {
    return picker.toString();
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

QString attachmentPermissionScenarioText(AttachmentPermissionScenario scenario) {
  switch (scenario) {
    case AttachmentPermissionScenario::chatImagePick:
      return QStringLiteral("AttachmentPermissionScenario.chatImagePick");
    case AttachmentPermissionScenario::profileAvatarPick:
      return QStringLiteral("AttachmentPermissionScenario.profileAvatarPick");
    case AttachmentPermissionScenario::agentAvatarPick:
      return QStringLiteral("AttachmentPermissionScenario.agentAvatarPick");
    case AttachmentPermissionScenario::saveImageToGallery:
      return QStringLiteral("AttachmentPermissionScenario.saveImageToGallery");
  }
  // Reached only for a value outside the enumerators. Without a default label the compiler can
  // warn when a new enumerator has no case here.
  return {};
}

QString attachmentPermissionStatusText(AttachmentPermissionStatus status) {
  switch (status) {
    case AttachmentPermissionStatus::notDetermined: return QStringLiteral("AttachmentPermissionStatus.notDetermined");
    case AttachmentPermissionStatus::authorized: return QStringLiteral("AttachmentPermissionStatus.authorized");
    case AttachmentPermissionStatus::limited: return QStringLiteral("AttachmentPermissionStatus.limited");
    case AttachmentPermissionStatus::denied: return QStringLiteral("AttachmentPermissionStatus.denied");
    case AttachmentPermissionStatus::restricted: return QStringLiteral("AttachmentPermissionStatus.restricted");
  }
  return {};
}

QString PlatformPermissionError::toString() const {
  return QStringLiteral("PlatformPermissionError(") + m_code + QStringLiteral(", ") + m_message + QLatin1Char(')');
}

// The full text is stored because what() returns a pointer that must stay valid as long as the
// exception. It is built by toString(), which reads the scenario, status and cause, so m_what must
// stay declared after those members: initialization follows declaration order.
AttachmentPermissionException::AttachmentPermissionException(AttachmentPermissionScenario scenario,
                                                             AttachmentPermissionStatus status,
                                                             std::exception_ptr cause)
    : Error("AttachmentPermissionException"),
      m_scenario(scenario),
      m_status(status),
      m_cause(std::move(cause)),
      m_what(toString().toStdString()) {}

QString AttachmentPermissionException::toString() const {
  QString text = QStringLiteral("AttachmentPermissionException(") + attachmentPermissionScenarioText(m_scenario) +
                 QStringLiteral(", ") + attachmentPermissionStatusText(m_status);
  // Without a cause the text ends after the status, as in
  // "AttachmentPermissionException(AttachmentPermissionScenario.saveImageToGallery,
  // AttachmentPermissionStatus.denied)".
  if (m_cause) text += QStringLiteral(", ") + describe(m_cause);
  return text + QLatin1Char(')');
}

}  // namespace tovan
