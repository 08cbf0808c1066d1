/*
 * Composes the exception's text in one helper, used both for the base class at construction and
 * for toString later, so the two agree.
 */
#include "core/network/payload_protection_exception.h"

namespace tovan {
namespace {

QString describe(const QString& message, const QString& causeText) {
  QString text = QStringLiteral("PayloadProtectionException: ") + message;
  if (!causeText.isEmpty()) text += QStringLiteral(" (") + causeText + QLatin1Char(')');
  return text;
}

}  // namespace

// The base is initialised before the members, so describe reads causeText before it is moved away.
PayloadProtectionException::PayloadProtectionException(const QString& message, QString causeText,
                                                       std::exception_ptr cause)
    : Error(describe(message, causeText).toStdString()),
      m_message(message),
      m_causeText(std::move(causeText)),
      m_cause(std::move(cause)) {}

QString PayloadProtectionException::toString() const { return describe(m_message, m_causeText); }

}  // namespace tovan
