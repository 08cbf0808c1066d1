/*
 * Builds a read-only page once from a UserProfile: rowsFor() supplies the texts, the constructor
 * turns them into rows in a panel and hands that panel to the profile shell. The page keeps no
 * copy of the user, so later profile changes do not reach it. The shell's back action and the
 * Escape key both end in back().
 */
#include "features/home/presentation/current_user_profile_page.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "shared/utils/avatar_sources.h"
#include "shared/widgets/contact_profile_shell.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/profile_detail_info_row.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"

namespace tovan {
namespace {

QString orUnset(const QString& value) { return value.isEmpty() ? QStringLiteral("未设置") : value; }

IconGlyph icon(const char* name) {
  return IconGlyph{QStringLiteral("assets/images/icons/") + QLatin1String(name) + QStringLiteral(".svg")};
}

}  // namespace

// Blank account and signature show the unset text, while a blank name falls back to the display
// name as it is.
QList<CurrentUserProfilePage::Row> CurrentUserProfilePage::rowsFor(const UserProfile& user) {
  const QString name = user.name.trimmed();
  return {
      {QStringLiteral("账号"), orUnset(user.account.trimmed())},
      {QStringLiteral("昵称"), name.isEmpty() ? user.displayName : name},
      {QStringLiteral("签名"), orUnset(user.signature.trimmed())},
  };
}

CurrentUserProfilePage::CurrentUserProfilePage(const UserProfile& user, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), m_onBack(std::move(onBack)) {
  setObjectName(QStringLiteral("currentUserProfilePage"));
  // Lets the page take keyboard focus, which keyPressEvent() needs to see Escape.
  setFocusPolicy(Qt::StrongFocus);

  auto* rows = new QWidget();
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 4, 0, 4);
  rowColumn->setSpacing(0);
  const QList<Row> values = rowsFor(user);
  // Matched to the rows by position, so a row added, removed or moved in rowsFor() needs the same
  // change here.
  const char* icons[] = {"alternate_email", "badge", "notes"};
  for (int i = 0; i < values.size(); ++i) {
    auto* row =
        new ProfileDetailInfoRow(icon(icons[i]), values.at(i).label, values.at(i).value, std::nullopt, {}, rows);
    row->setObjectName(QStringLiteral("currentUserProfileRow%1").arg(i));
    rowColumn->addWidget(row);
    // Dividers stand between rows only: three rows get two.
    if (i + 1 < values.size()) rowColumn->addWidget(new V4Divider(54, rows));
  }
  auto* section = new QWidget();
  auto* sectionColumn = new QVBoxLayout(section);
  sectionColumn->setContentsMargins(16, 8, 16, 0);
  sectionColumn->addWidget(new V4ContinuousPanel(rows, 18, section));

  ContactProfileShellConfig config;
  config.identity.displayName = user.displayName;
  config.identity.nickname = user.name.trimmed();
  config.identity.showNickname = true;
  config.identity.account = user.account.trimmed();
  config.identity.avatarIndex = user.avatarIndex;
  config.identity.avatarUrl = user.avatarUrl;
  config.identity.fallbackAvatarUrl = avatar_assets::kDefaultUser;
  config.identity.avatarShape = NorviAvatarShape::rounded;
  config.onBack = [this] { back(); };
  config.sections = {section};
  auto* shell = new ContactProfileShell(std::move(config), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(shell);
}

// A given callback replaces the pop entirely, so it has to leave the page itself. Without a
// callback or a navigator nothing happens.
void CurrentUserProfilePage::back() {
  if (m_onBack) {
    m_onBack();
    return;
  }
  if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
}

void CurrentUserProfilePage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    back();
    event->accept();
    return;
  }
  // Other keys keep the default handling, which lets them travel on to the parent widget.
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
