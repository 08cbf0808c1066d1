/*
 * Shows the current avatar on a full page and lets the user replace it from there. The editor
 * pushes the page with a footer button; a click runs the footer's action, which calls back into
 * the editor's pickLocalAvatar() and closes the page if a picture was taken. The page, the button
 * and the editor can each disappear while the picker is open, so the coroutines hold guards or
 * QPointers and test them after each await. Separate busy flags stop a second run of the button
 * and a second pick in the editor.
 */
#include "features/profile/presentation/widgets/profile_avatar_editor.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/theme/fixed_colors.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/nearest_navigator.h"
#include "shared/widgets/norvi_avatar.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The avatar viewer: the picture as large as fits on black, a back button, and the footer below.
class ProfileAvatarPreviewPage : public QWidget {
 public:
  ProfileAvatarPreviewPage(const AvatarImageSource& source, QWidget* footer) : QWidget(nullptr) {
    setObjectName(QStringLiteral("profileAvatarPreviewPage"));
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, QColor::fromRgba(fixed_colors::kAvatarCropBackground));
    setPalette(shade);
    setFocusPolicy(Qt::StrongFocus);
    const QString address = source.kind == AvatarImageSource::Kind::network ? source.url.toString() : source.assetPath;
    m_image = new NorviAvatar(0, 240, address, avatar_assets::kDefaultUser, NorviAvatarShape::rounded, this);
    m_image->setObjectName(QStringLiteral("profileAvatarPreviewImage"));
    m_back = new V4IconButton(glyphs::arrowBack(), QStringLiteral("返回"), true, this);
    m_back->setObjectName(QStringLiteral("profileAvatarPreviewBack"));
    m_back->setOnPressed([this] { close(); });
    m_footer = footer;
    // The page takes ownership of the footer. This also makes the page the footer's parent, which
    // is how run() finds the viewer.
    m_footer->setParent(this);
  }

  void close() {
    if (Navigator* navigator = nearestNavigator(this)) navigator->pop();
  }

 protected:
  // Places the parts by hand and gives the picture the largest square left between button and
  // footer. At 400x600 with a 40 px button and a 48 px footer, footerTop is 520 and top is 72; the
  // side is min(352, 424) = 352, at (24, 108). The side never drops below 48, even if the parts
  // then overlap.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    m_back->move(16, 16);
    const QSize footer = m_footer->sizeHint();
    const int footerTop = height() - footer.height() - 32;
    m_footer->setGeometry((width() - footer.width()) / 2, footerTop, footer.width(), footer.height());
    const int top = 16 + m_back->sizeHint().height() + 16;
    const int side = std::max(48, std::min(width() - 48, footerTop - 24 - top));
    m_image->setAvatarSize(side);
    m_image->setGeometry((width() - side) / 2, top + (footerTop - 24 - top - side) / 2, side, side);
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Key events go to the focused widget, so the page takes focus for Escape to work straight
    // away.
    setFocus(Qt::OtherFocusReason);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  NorviAvatar* m_image;
  V4IconButton* m_back;
  QWidget* m_footer;
};

// Takes QPointers by value, so the coroutine keeps its own copies and sees either widget go away
// while it waits.
QCoro::Task<void> changeAvatarFromViewer(QPointer<ProfileAvatarEditor> editor, QPointer<QWidget> viewer) {
  if (!editor) co_return;
  const bool changed = co_await editor->pickLocalAvatar();
  if (!changed || !viewer) co_return;
  Navigator* navigator = nearestNavigator(viewer);
  // Pops only if the viewer is still on top; if the user has moved on during the pick, another
  // page would be closed instead.
  if (navigator && navigator->currentPage() == viewer) navigator->pop();
}

}  // namespace

ProfileAvatarPreviewAction::ProfileAvatarPreviewAction(std::function<QCoro::Task<void>(QWidget* viewer)> action,
                                                       QWidget* parent)
    : QWidget(parent), m_action(std::move(action)), m_button(new QPushButton(QStringLiteral("更换头像"), this)) {
  setObjectName(QStringLiteral("profileAvatarPreviewAction"));
  m_button->setObjectName(QStringLiteral("profileAvatarPreviewChange"));
  m_button->setCursor(Qt::PointingHandCursor);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_button);
  connect(m_button, &QPushButton::clicked, this, [this] {
    if (!m_busy) runDetached(run(), QStringLiteral("avatar change"));
  });
  followAppearance(this, [this] { restyle(); });
  restyle();
}

void ProfileAvatarPreviewAction::setBusy(bool busy) {
  m_busy = busy;
  m_button->setText(busy ? QStringLiteral("更换中...") : QStringLiteral("更换头像"));
  m_button->setEnabled(!busy);
}

QCoro::Task<void> ProfileAvatarPreviewAction::run() {
  const AwaitGuard<ProfileAvatarPreviewAction> guard(this);
  // Copied so that the callable outlives this widget if it is destroyed during the await.
  const std::function<QCoro::Task<void>(QWidget*)> action = m_action;
  // Looked up at each run because the footer gets its parent only after construction. A footer
  // that is its own window has no viewer.
  QWidget* viewer = window() == this ? nullptr : parentWidget();
  setBusy(true);
  std::exception_ptr failure;
  try {
    if (action) co_await action(viewer);
  } catch (...) {
    failure = std::current_exception();
  }
  // The button is released before a failure is passed on, so the user can try again.
  if (guard) guard->setBusy(false);
  if (failure) std::rethrow_exception(failure);
}

void ProfileAvatarPreviewAction::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QColor white = QColor::fromRgba(fixed_colors::kAvatarCropForeground);
  AppButtonStyle style = AppDialogActions::buttonStyle(white, colors);
  // The accent colours replace those of the dialog style, so these lines have to follow
  // buttonStyle().
  style.background = colors.accent;
  style.border = colors.accent;
  style.overlay = withOpacity(white, 0.12);
  style.minimumSize = QSize(200, 48);
  style.radius = 24;
  style.applyTo(m_button);
  // Drawn at the screen's pixel density: at ratio 2 the pixmap has 40x40 pixels but is still
  // painted in 20x20 logical units.
  QPixmap icon(QSize(20, 20) * devicePixelRatioF());
  icon.setDevicePixelRatio(devicePixelRatioF());
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  paintIconGlyph(painter, QRectF(0, 0, 20, 20), glyphs::photoCamera(), white);
  // Painting has to end before the pixmap is copied into the icon.
  painter.end();
  m_button->setIcon(QIcon(icon));
  m_button->setIconSize(QSize(20, 20));
}

ProfileAvatarEditor::ProfileAvatarEditor(int avatarIndex, const QString& avatarUrl,
                                         std::function<void(ProfileAvatarDraft)> onChanged, PickAvatar onPickAvatar,
                                         QWidget* parent)
    : QWidget(parent),
      m_avatarIndex(avatarIndex),
      m_avatarUrl(avatarUrl),
      m_onChanged(std::move(onChanged)),
      m_onPickAvatar(std::move(onPickAvatar)) {
  setObjectName(QStringLiteral("profileAvatarEditor"));
  setToolTip(QStringLiteral("查看头像"));
}

// Only a valid http or https address is loaded from the network. Blank text, the default avatar
// names, relative paths and other schemes all give the default picture.
AvatarImageSource ProfileAvatarEditor::previewSource(const QString& avatarUrl) {
  const QString address = avatarUrl.trimmed();
  const AvatarImageSource fallback = AvatarImageSource::asset(avatar_assets::kDefaultUser);
  if (address.isEmpty() || address == avatar_assets::kDefaultUser || address == QLatin1StringView("default_avatar") ||
      address == QLatin1StringView("default_avatar.png")) {
    return fallback;
  }
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https"))) return fallback;
  return AvatarImageSource::network(url);
}

void ProfileAvatarEditor::openAvatarPreview() {
  Navigator* navigator = nearestNavigator(this);
  if (!navigator) return;
  const QPointer<ProfileAvatarEditor> self(this);
  auto* footer = new ProfileAvatarPreviewAction(
      [self](QWidget* viewer) { return changeAvatarFromViewer(self, QPointer<QWidget>(viewer)); });
  navigator->pushPage(new ProfileAvatarPreviewPage(previewSource(m_avatarUrl), footer));
}

// Returns true only when a new address was adopted. A pick already running, a missing or failing
// picker, a blank result and a destroyed editor all give false, and an exception from the picker
// goes no further.
QCoro::Task<bool> ProfileAvatarEditor::pickLocalAvatar() {
  if (m_busy) co_return false;
  const AwaitGuard<ProfileAvatarEditor> guard(this);
  const PickAvatar pick = m_onPickAvatar;
  m_busy = true;
  std::optional<QString> picked;
  try {
    if (pick) picked = co_await pick();
  } catch (...) {
    if (guard) guard->m_busy = false;
    co_return false;
  }
  if (!guard) co_return false;
  // Cleared before the result is looked at, so a cancelled pick does not block the next one.
  guard->m_busy = false;
  const QString address = picked.value_or(QString()).trimmed();
  if (address.isEmpty()) co_return false;
  // A picked picture resets the index to 0. Both members are set before the callback, so a handler
  // that looks at the editor sees the new avatar.
  guard->m_avatarIndex = 0;
  guard->m_avatarUrl = address;
  if (guard->m_onChanged) guard->m_onChanged(ProfileAvatarDraft{0, address});
  co_return true;
}

}  // namespace tovan
