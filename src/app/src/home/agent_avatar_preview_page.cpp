/*
 * Shows an agent's avatar at large size and lets the user replace it without leaving the page. The
 * work itself belongs to the profile sheet behind it: the button starts change(), which awaits the
 * sheet's changeAvatar() and pops this page if the new picture was saved. canChange() decides
 * whether the button is live, and restyle() turns that answer into the button's text, colours and
 * enabled state. m_busy covers the whole change, including the time the user spends picking and
 * cropping.
 */
#include "app/src/home/agent_avatar_preview_page.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/src/home/agent_owner_profile_sheet.h"
#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

AgentAvatarPreviewPage::AgentAvatarPreviewPage(const QString& source, const QString& fallback,
                                               QPointer<AgentOwnerProfileSheet> sheet)
    : m_sheet(std::move(sheet)) {
  setObjectName(QStringLiteral("agentAvatarPreviewPage"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 32);
  auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"));
  back->setOnPressed([this] {
    if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
  });
  column->addWidget(back, 0, Qt::AlignLeft);
  column->addStretch(1);
  column->addWidget(new NorviAvatar(5, 240, source, fallback, NorviAvatarShape::circle), 0, Qt::AlignCenter);
  column->addStretch(1);
  m_change = new QPushButton(QStringLiteral("更换头像"), this);
  m_change->setObjectName(QStringLiteral("agentAvatarChangeButton"));
  m_change->setMinimumHeight(44);
  m_change->setCursor(Qt::PointingHandCursor);
  // The coroutine runs detached because a click handler can't await it; change() catches what the
  // sheet throws.
  connect(m_change, &QPushButton::clicked, this,
          [this] { runDetached(change(), QStringLiteral("agent avatar change")); });
  column->addWidget(m_change, 0, Qt::AlignCenter);
  restyle();
  // An appearance change runs restyle() again, which uses m_change, so the button has to exist by
  // now.
  followAppearance(this, [this] { restyle(); });
}

void AgentAvatarPreviewPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
    return;
  }
  QWidget::keyPressEvent(event);
}

// m_sheet turns null when the sheet is deleted, so the button is disabled at the next restyle()
// instead of calling into a dead sheet.
bool AgentAvatarPreviewPage::canChange() const { return m_sheet && !m_sheet->isUploading() && !m_busy; }

void AgentAvatarPreviewPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPalette shade = palette();
  shade.setColor(QPalette::Window, colors.pageBackground);
  setPalette(shade);
  // The enabled state is set first because the icon colour below is read back from it.
  m_change->setEnabled(canChange());
  m_change->setText(m_busy ? QStringLiteral("更换中...") : QStringLiteral("更换头像"));
  const QColor text = m_change->isEnabled() ? colors.surface : colors.tertiaryText;
  m_change->setIcon(iconGlyphIcon(glyphs::photoCamera(), text, 20, devicePixelRatioF()));
  m_change->setFont(kitFont(15));
  m_change->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 22px;"
                                         " padding: 0 24px; }"
                                         "QPushButton:disabled { color: %3; background: %4; }")
                              .arg(styleSheetColor(colors.surface), styleSheetColor(colors.accent),
                                   styleSheetColor(colors.tertiaryText), styleSheetColor(colors.alternatePanel)));
}

QCoro::Task<void> AgentAvatarPreviewPage::change() {
  if (!canChange()) co_return;
  m_busy = true;
  restyle();
  const AwaitGuard guard(this);
  // A local copy is used after the wait, so the sheet can be tested for having gone in the
  // meantime.
  const QPointer<AgentOwnerProfileSheet> sheet = m_sheet;
  bool saved = false;
  try {
    QCoro::Task<bool> changing = sheet->changeAvatar();
    saved = co_await std::move(changing);
  } catch (...) {
    saved = false;
  }
  // If the page was deleted during the wait, no member may be touched, not even m_busy.
  if (!guard) co_return;
  m_busy = false;
  restyle();
  Navigator* navigator = nearestNavigator(this);
  // Popping is limited to the case where this page is still on top. If the user went back or
  // another page was opened meanwhile, pop() would remove the wrong one.
  if (saved && sheet && navigator && navigator->currentPage() == this) navigator->pop();
}

}  // namespace tovan
