#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/widgets/norvi_avatar.h"

class QScrollArea;

namespace tovan {

class V4IconButton;

// What the identity card of a contact profile shows.
struct ContactProfileIdentity {
  QString displayName;
  // Shown only when showNickname is set and the trimmed nickname is not empty.
  QString nickname;
  bool showNickname = false;
  // Shown when its trimmed value is not empty.
  QString account;
  int avatarIndex = 0;
  QString avatarUrl;
  QString fallbackAvatarUrl;
  NorviAvatarShape avatarShape = NorviAvatarShape::circle;
  // Makes the avatar tappable.
  std::function<void()> onAvatarTap;
  std::optional<QString> avatarTooltip;
};

// The parts of a contact profile page. The shell takes ownership of every view given.
struct ContactProfileShellConfig {
  ContactProfileIdentity identity;
  std::function<void()> onBack;
  bool showBackButton = true;
  // The header stays in place and only the content scrolls; otherwise both scroll together.
  bool fixedHeader = false;
  std::optional<QString> title;
  QWidget* headerTrailing = nullptr;
  V4IconButton* identityAction = nullptr;
  QWidget* identityFooter = nullptr;
  QList<QWidget*> sections;
  QWidget* bottomAction = nullptr;
};

// The common layout of every contact profile page: the page background, a small header with a back button,
// the identity card (avatar, name, nickname and account lines) and the page's sections and bottom action.
class ContactProfileShell : public QWidget {
  Q_OBJECT
 public:
  explicit ContactProfileShell(ContactProfileShellConfig config, QWidget* parent = nullptr);

  QWidget* header() const { return m_header; }
  QScrollArea* scrollArea() const { return m_scroll; }

 private:
  QWidget* buildHeader();
  QWidget* buildContent();
  QWidget* buildIdentityCard();

  ContactProfileShellConfig m_config;
  QWidget* m_header = nullptr;
  QScrollArea* m_scroll = nullptr;
};

}  // namespace tovan
