#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace tovan {

// Stand-in for the scope of the registration-invitation feature until that feature lands: it keeps
// the key and token of its session and hosts the first screen.
class InvitationFeatureScopeStandIn : public QWidget {
  Q_OBJECT
 public:
  InvitationFeatureScopeStandIn(QString key, std::optional<QString> accessToken, QWidget* parent = nullptr);

  QString key() const { return m_key; }
  std::optional<QString> accessToken() const { return m_accessToken; }
  // A renewed token of the same session.
  void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }
  // Replaces the hosted first screen (the scope takes ownership).
  void setChild(QWidget* child);
  QWidget* child() const { return m_child; }

 private:
  QString m_key;
  std::optional<QString> m_accessToken;
  QWidget* m_child = nullptr;
};

}  // namespace tovan
