#pragma once

#include <QString>

namespace tovan {

// The signed-in user's own registration invitation code and how often it was used.
class UserInvitation {
 public:
  UserInvitation(QString code, int usedCount, int totalCount)
      : m_code(std::move(code)), m_usedCount(usedCount), m_totalCount(totalCount) {}

  const QString& code() const { return m_code; }
  int usedCount() const { return m_usedCount; }
  int totalCount() const { return m_totalCount; }

  // "已使用 1/5".
  QString usageLabel() const {
    return QStringLiteral("已使用 ") + QString::number(m_usedCount) + QLatin1Char('/') + QString::number(m_totalCount);
  }
  // Whether others can still register with the code; a code without a limit always can.
  bool isAvailable() const { return m_totalCount < 1 || m_usedCount < m_totalCount; }
  // "可邀请" or "已用完".
  QString availabilityLabel() const { return isAvailable() ? QStringLiteral("可邀请") : QStringLiteral("已用完"); }

  friend bool operator==(const UserInvitation&, const UserInvitation&) = default;

 private:
  QString m_code;
  int m_usedCount;
  int m_totalCount;
};

}  // namespace tovan
