/*
 * Builds the scrolling settings list, where a click on a row runs a callback from m_actions, and
 * keeps two row subtitles in step with the display preferences. The controller's changed signal
 * leads to refreshSummaries, which the constructor also calls once after the tiles exist. Logout
 * takes a longer path: its row opens a modal card, confirming closes the card and starts a
 * detached coroutine, and that coroutine turns a failure into a toast. Because the page can be
 * destroyed while the session is ending, the coroutine works with a guarded pointer and its own
 * copy of the callback.
 */
#include "features/home/presentation/profile_settings_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/network/api_exception.h"
#include "features/display_settings/domain/display_preferences_controller.h"
#include "features/display_settings/domain/translation_engine.h"
#include "features/display_settings/domain/translation_language.h"
#include "features/home/presentation/me_tab.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/modal_card.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_continuous_panel.h"
#include "shared/widgets/v4_divider.h"
#include "shared/widgets/v4_header.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// Joins the folder, the bare name and the extension: "about" becomes
// assets/images/profile_settings/about.svg.
IconGlyph settingsIcon(const char* name) {
  return IconGlyph{QStringLiteral("assets/images/profile_settings/") + QLatin1String(name) + QStringLiteral(".svg")};
}

// The logout confirmation: a dimming barrier over the window and a centred card. A press on the barrier does
// not close it.
class ProfileLogoutDialog : public ModalCard {
 public:
  // Fills the card first and then opens itself on the overlay, so creating the object is enough to
  // show it.
  ProfileLogoutDialog(OverlayLayer* overlay, std::function<void()> onConfirm)
      : ModalCard({.key = QStringLiteral("profileLogoutDialog"),
                   .cardKey = QStringLiteral("profileLogoutDialogCard"),
                   .maxWidth = 340,
                   .dismissOnBarrier = false}) {
    QLabel* title = makeTitle(QStringLiteral("确认退出？"));
    QLabel* text = makeText(QStringLiteral("退出后会回到登录页，当前登录状态会重置。"));
    auto* actions = new AppDialogActions(
        QStringLiteral("取消"), QStringLiteral("退出"), [this] { dismissed(); },
        [this, onConfirm = std::move(onConfirm)] {
          // The card closes before the logout begins, so the question is not left standing over
          // what follows.
          dismissed();
          onConfirm();
        },
        AppDialogActionTone::danger, card());
    actions->cancelButton()->setObjectName(QStringLiteral("profileLogoutCancel"));
    actions->confirmButton()->setObjectName(QStringLiteral("profileLogoutConfirm"));
    column()->addWidget(title);
    column()->addWidget(text);
    column()->addSpacing(10);
    column()->addWidget(actions);
    open(overlay);
    // Keyboard focus starts on cancel, so a hasty Space press backs out instead of ending the
    // session.
    actions->cancelButton()->setFocus();
  }

 protected:
  // The flag lets closeCard run once, however many times the card is asked to close.
  void dismissed() override {
    if (m_closed) return;
    m_closed = true;
    closeCard();
  }

 private:
  bool m_closed = false;
};

// Both parameters are taken by value because they must live in the coroutine frame: the dialog
// that started the logout is already closing and the page may be gone when co_await resumes. The
// QPointer turns null if the page is destroyed, which the handlers test before showing a toast.
QCoro::Task<void> endSessionFrom(QPointer<QWidget> context, std::function<QCoro::Task<void>()> endSession) {
  try {
    co_await endSession();
  } catch (const ApiException& error) {
    if (context && context->isVisible()) AppToast::showWithContext(context, error.message());
  } catch (...) {
    // Keeping the chat cache failed before the logout started: the user is still signed in.
    if (context && context->isVisible()) AppToast::showWithContext(context, QStringLiteral("退出登录失败，请稍后重试"));
  }
}

}  // namespace

// Without an overlay or a callback nothing opens, so the user is not asked a question whose answer
// could have no effect.
void confirmProfileLogout(QWidget* context, std::function<QCoro::Task<void>()> endSession) {
  OverlayLayer* overlay = OverlayLayer::of(context);
  if (!overlay || !endSession) return;
  const QPointer<QWidget> page(context);
  new ProfileLogoutDialog(overlay, [page, endSession = std::move(endSession)] {
    // A click handler cannot await, so the task runs detached. Failures are handled inside
    // endSessionFrom, not returned to the page.
    runDetached(endSessionFrom(page, endSession), QStringLiteral("Logging out failed"));
  });
}

// The controller may be null; the list then still works, with fallback summaries. Both tile
// members must be set before refreshSummaries runs at the end.
ProfileSettingsPage::ProfileSettingsPage(MeTabActions actions, DisplayPreferencesController* displayPreferences,
                                         bool pushed, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_displayPreferences(displayPreferences), m_pushed(pushed) {
  setObjectName(QStringLiteral("profileSettingsPage"));
  // A QWidget subclass does not paint a style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground, true);
  // The id selector keeps the colour on the page itself instead of spreading it to the child
  // widgets. The function is registered for appearance changes and also called directly for the
  // first colour.
  const auto paintBackground = [this] {
    setStyleSheet(QStringLiteral("#profileSettingsPage { background: %1; }")
                      .arg(styleSheetColor(V4ThemeColors::of(this).pageBackground)));
  };
  followAppearance(this, paintBackground);
  paintBackground();
  auto* header = new V4Header(QStringLiteral("设置"), this);
  header->setLevel(V4HeaderLevel::page);
  // Only a pushed page has something to return to; keyPressEvent uses the same condition for
  // Escape.
  if (pushed) {
    auto* back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true);
    back->setObjectName(QStringLiteral("profileSettingsBack"));
    back->setOnPressed([this] { pop(); });
    header->setLeading(back);
  }

  auto* tiles = new QWidget();
  auto* tileColumn = new QVBoxLayout(tiles);
  tileColumn->setContentsMargins(0, 4, 0, 4);
  tileColumn->setSpacing(0);
  const auto addTile = [&](ProfileActionTile* tile, const char* key, bool divider) {
    tile->setObjectName(QLatin1String(key));
    tileColumn->addWidget(tile);
    if (divider) tileColumn->addWidget(new V4Divider(54, tiles));
  };
  // The action is looked up in m_actions at the click, through run, so an empty opener is ignored.
  addTile(new ProfileActionTile(
              settingsIcon("security"), QStringLiteral("账号安全"), std::nullopt,
              [this] { run(m_actions.openAccountSecurity); }, tiles),
          "profileSettingsSecurity", true);
  // This tile and the translation tile are kept as members because refreshSummaries rewrites their
  // subtitles later.
  m_display = new ProfileActionTile(
      settingsIcon("format_size"), QStringLiteral("显示与字体"), std::nullopt,
      [this] { run(m_actions.openDisplaySettings); }, tiles);
  addTile(m_display, "profileSettingsDisplay", true);
  m_translation = new ProfileActionTile(
      settingsIcon("translate"), QStringLiteral("翻译"), std::nullopt,
      [this] { run(m_actions.openTranslationSettings); }, tiles);
  addTile(m_translation, "profileSettingsTranslation", true);
  addTile(new ProfileActionTile(
              settingsIcon("about"), QStringLiteral("关于Tovan"), std::nullopt, [this] { run(m_actions.openAbout); },
              tiles),
          "profileSettingsAbout", true);
  // This row skips run because endSession returns a task; confirmProfileLogout makes the check for
  // an empty callback itself. As the last row it gets no divider.
  addTile(new ProfileActionTile(
              settingsIcon("logout"), QStringLiteral("退出登录"), std::nullopt,
              [this] { confirmProfileLogout(this, m_actions.endSession); }, tiles),
          "profileSettingsLogout", false);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, which fits with the horizontal scroll bar being
  // switched off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area and its content are made transparent so that the page colour set above shows
  // through.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* list = new QWidget();
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(16, 8, 16, 24);
  listColumn->addWidget(new V4ContinuousPanel(tiles, 18, list));
  // The stretch takes up spare height, keeping the panel at the top of a tall window instead of
  // stretching it.
  listColumn->addStretch(1);
  scroll->setWidget(list);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  column->addWidget(scroll, 1);

  if (m_displayPreferences) {
    // Passing this as the context object ends the connection with the page, so the lambda cannot
    // run on a destroyed page.
    connect(m_displayPreferences, &DisplayPreferencesController::changed, this, [this] { refreshSummaries(); });
  }
  refreshSummaries();
}

// Gives, for example, "在线 · engine · source → target". With online translation off only the first
// part changes to "已关闭"; the engine and languages are still listed.
QString ProfileSettingsPage::translationSettingsSummary(const DisplayPreferencesController* controller) {
  // A controller that exists but has not loaded yet is treated like a missing one, so unloaded
  // values are not presented as the user's choice.
  if (!controller || !controller->isLoaded()) return QStringLiteral("未就绪");
  const DisplayPreferences& preferences = controller->preferences();
  const QString separator = QStringLiteral(" · ");
  return (preferences.onlineTranslationEnabled() ? QStringLiteral("在线") : QStringLiteral("已关闭")) + separator +
         labelOf(preferences.translationEngine()) + separator + labelOf(preferences.translationSourceLanguage()) +
         QStringLiteral(" → ") + labelOf(preferences.translationTargetLanguage());
}

// The controller is held by a QPointer and may have become null. The display row then loses its
// subtitle, while the translation row says "未就绪".
void ProfileSettingsPage::refreshSummaries() {
  m_display->setSubtitle(m_displayPreferences ? std::optional(m_displayPreferences->summaryLabel()) : std::nullopt);
  m_translation->setSubtitle(translationSettingsSummary(m_displayPreferences));
}

// Climbs the parent chain and pops the nearest Navigator only, so an outer one is left alone. With
// no Navigator above, nothing happens.
void ProfileSettingsPage::pop() {
  for (QWidget* at = parentWidget(); at; at = at->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(at)) {
      navigator->pop();
      return;
    }
  }
}

void ProfileSettingsPage::keyPressEvent(QKeyEvent* event) {
  // Escape is consumed only on a pushed page. In the wide pane it goes on to the base class, which
  // leaves it for a parent widget to handle.
  if (event->key() == Qt::Key_Escape && m_pushed) {
    pop();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovan
