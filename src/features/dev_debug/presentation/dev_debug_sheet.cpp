/*
 * Loads the settings view model in a coroutine and swaps the page body from a spinner to the
 * content or an error text. start waits for the factory, then hands over to adopt or
 * showLoadError, and both replace the body through setBody. Once adopted, the view model's changed
 * signal reaches the content through a zero-delay timer. The full reset first passes through a
 * confirmation card on the overlay layer, where all ways of closing meet in finish and give one
 * answer.
 */
#include "features/dev_debug/presentation/dev_debug_sheet.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/logging/log_categories.h"
#include "core/theme/appearance.h"
#include "features/dev_debug/presentation/dev_debug_controls.h"
#include "features/dev_debug/presentation/dev_debug_sheet_content.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The confirmation of the full reset: a dimmed barrier over the window with a centred card. Closing it any
// way other than "确认清除" answers no.
class ClearConfirmationDialog : public QWidget {
 public:
  ClearConfirmationDialog(std::function<void(bool)> onClosed, QWidget* parent = nullptr)
      : QWidget(parent), m_onClosed(std::move(onClosed)), m_card(new QWidget(this)) {
    setObjectName(QStringLiteral("devDebugClearConfirmDialog"));
    setFocusPolicy(Qt::StrongFocus);
    m_card->setObjectName(QStringLiteral("devDebugClearConfirmCard"));
    m_card->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    m_title = new QLabel(QStringLiteral("清除所有本地数据"), m_card);
    m_text = new QLabel(QStringLiteral("将清除登录、缓存、附件文件和临时文件，完成后会回到登录页。"), m_card);
    m_text->setWordWrap(true);
    m_actions = new AppDialogActions(
        QStringLiteral("取消"), QStringLiteral("确认清除"), [this] { finish(false); }, [this] { finish(true); },
        AppDialogActionTone::danger, m_card);
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addSpacing(8);
    column->addWidget(m_actions);
    followAppearance(this, [this] { restyle(); });
    restyle();
  }

  void fitTo(const QRect& area) {
    setGeometry(area);
    // The card keeps 24 free on each side within limits of 240 and 400: an area 1000 wide gives
    // 400, 360 gives 312 and 260 gives 240.
    const int width = std::min(400, std::max(240, area.width() - 48));
    m_card->setFixedWidth(width);
    // The text wraps, so the height follows from the width and the width has to be fixed first.
    // heightForWidth returns -1 when a layout has no such dependency, and then the size hint is
    // used.
    const int height = m_card->layout()->heightForWidth(width);
    m_card->setFixedHeight(height > 0 ? height : m_card->sizeHint().height());
    // In an area lower than the card, the top is held at 0 so the title stays in view.
    m_card->move((area.width() - width) / 2, std::max(0, (area.height() - m_card->height()) / 2));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(V4ThemeColors::of(this).scrim, 0.32));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press on a plain part of the card is passed up to this widget as well, so the position
    // decides: only a press on the barrier cancels.
    if (!m_card->geometry().contains(event->position().toPoint())) finish(false);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      finish(false);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  bool event(QEvent* event) override {
    // The dialog is created without a parent and gets one when the overlay takes it in, so the
    // resize filter is installed at that moment and not in the constructor.
    if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
    return QWidget::event(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitTo(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }

 private:
  void finish(bool confirmed) {
    // The first answer wins; a second click or an Escape after it is ignored, so onClosed runs at
    // most once.
    if (m_closed) return;
    m_closed = true;
    // The callback is moved to a local before the dialog is taken down and called last, so it does
    // not depend on the dialog's members during or after removal.
    auto onClosed = std::move(m_onClosed);
    if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) {
      overlay->remove(this);
    } else {
      hide();
      // finish runs inside the dialog's own event handlers, so deletion is put off until control
      // is back in the event loop.
      deleteLater();
    }
    if (onClosed) onClosed(confirmed);
  }

  void restyle() {
    const auto colors = V4ThemeColors::of(this);
    const auto& theme = Appearance::instance().theme();
    m_card->setStyleSheet(QStringLiteral("#devDebugClearConfirmCard { background: %1; border-radius: %2px; }")
                              .arg(devDebugCssColor(theme.components.dialog.background))
                              .arg(theme.components.dialog.radius));
    m_title->setFont(kitFont(18, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(devDebugCssColor(colors.primaryText)));
    m_text->setFont(kitFont(14));
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(devDebugCssColor(colors.secondaryText)));
    // New fonts can change the height of the wrapped text, so the card is measured and centred
    // again.
    if (parentWidget()) fitTo(parentWidget()->rect());
  }

  std::function<void(bool)> m_onClosed;
  QWidget* m_card;
  QLabel* m_title = nullptr;
  QLabel* m_text = nullptr;
  AppDialogActions* m_actions = nullptr;
  bool m_closed = false;
};

}  // namespace

DevDebugSheet::DevDebugSheet(QString resolvedBaseUrl, Callback onLocalDataReset, Callback onLocalDataResetComplete,
                             std::function<void()> onBack, QWidget* parent, ViewModelFactory factory)
    : QWidget(parent), m_resolvedBaseUrl(std::move(resolvedBaseUrl)), m_onBack(std::move(onBack)) {
  setObjectName(QStringLiteral("devDebugThemeSurface"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Several changed signals in one pass of the event loop restart the same zero-delay timer and
  // end in a single refresh.
  m_refreshTimer.setSingleShot(true);
  m_refreshTimer.setInterval(0);
  connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
    if (m_content) m_content->refresh();
  });
  followAppearance(this);

  auto* loading = new DevDebugProgressIndicator();
  loading->setObjectName(QStringLiteral("devDebugLoadingIndicator"));
  auto* centre = new QWidget();
  auto* centreLayout = new QVBoxLayout(centre);
  centreLayout->addWidget(loading, 0, Qt::AlignCenter);
  setBody(centre);

  if (!factory) factory = createDevDebugSettingsViewModel;
  // The coroutine can run to its end within this call if the factory does not suspend, so the
  // layout, the timer and the loading body have to be in place before it.
  runDetached(start(std::move(factory), std::move(onLocalDataReset), std::move(onLocalDataResetComplete)),
              QStringLiteral("Loading the developer settings failed"));
}

DevDebugSheet::~DevDebugSheet() {
  // dispose has to come before the unique_ptr member frees the view model. The content is a child
  // widget and is deleted later, by the base class destructor.
  if (m_viewModel) m_viewModel->dispose();
}

QCoro::Task<void> DevDebugSheet::start(ViewModelFactory factory, Callback onLocalDataReset,
                                       Callback onLocalDataResetComplete) {
  // The guard is taken before the first suspension, because the page may be destroyed while the
  // factory is still working.
  const AwaitGuard guard(this);
  std::unique_ptr<DevDebugSettingsViewModel> viewModel;
  bool failed = false;
  try {
    viewModel = co_await factory(std::move(onLocalDataReset), std::move(onLocalDataResetComplete));
  } catch (const std::exception& error) {
    // The failure is just noted here. Showing it touches the page, which has to wait for the guard
    // check below.
    qCWarning(lcDevDebug).noquote() << "The developer settings could not be loaded:" << error.what();
    failed = true;
  }
  if (!guard) {
    // The page closed meanwhile: the view model ends here.
    if (viewModel) viewModel->dispose();
    co_return;
  }
  // A factory that returns null without throwing is treated like a failed load.
  if (failed || !viewModel) {
    showLoadError();
    co_return;
  }
  adopt(std::move(viewModel));
}

void DevDebugSheet::adopt(std::unique_ptr<DevDebugSettingsViewModel> viewModel) {
  m_viewModel = std::move(viewModel);
  // The connection comes before the content is built, and the timer's handler checks m_content, so
  // an early signal does no harm.
  connect(m_viewModel.get(), &DevDebugSettingsViewModel::changed, this, [this] { m_refreshTimer.start(); });
  m_content =
      new DevDebugSheetContent(m_viewModel.get(), m_resolvedBaseUrl, m_onBack, [this] { confirmClearAllLocalData(); });
  setBody(m_content);
}

void DevDebugSheet::showLoadError() {
  m_loadError = QStringLiteral("加载开发调试配置失败");
  auto* label = new QLabel(*m_loadError);
  label->setObjectName(QStringLiteral("devDebugLoadError"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(kitFont(14));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(devDebugCssColor(V4ThemeColors::of(this).secondaryText)));
  setBody(label);
}

void DevDebugSheet::setBody(QWidget* body) {
  if (m_body) {
    layout()->removeWidget(m_body);
    // The old body is hidden at once, which also stops the spinner's animation, and deleted later,
    // since it may still be handling an event.
    m_body->hide();
    m_body->deleteLater();
  }
  m_body = body;
  layout()->addWidget(body);
}

void DevDebugSheet::confirmClearAllLocalData() {
  if (!m_viewModel) return;
  OverlayLayer* overlay = OverlayLayer::of(this);
  if (!overlay) overlay = new OverlayLayer(window());
  // The dialog lives on the overlay and may outlast this page. The QPointer turns null when the
  // view model is destroyed, and a late confirmation then does nothing.
  QPointer<DevDebugSettingsViewModel> viewModel(m_viewModel.get());
  auto* dialog = new ClearConfirmationDialog([viewModel](bool confirmed) {
    if (confirmed && viewModel) {
      runDetached(viewModel->clearLocalData(), QStringLiteral("Clearing the local data failed"));
    }
  });
  overlay->insert(dialog, true);
  dialog->fitTo(overlay->rect());
  // Without the focus, the dialog's keyPressEvent would not receive Escape.
  dialog->setFocus();
}

void DevDebugSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), V4ThemeColors::of(this).surface);
}

}  // namespace tovan
