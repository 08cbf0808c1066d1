/*
 * Builds the invitation widgets for the details page's body and for the smaller summary section,
 * and paints the ones that need custom drawing. An InvitationDetailsState comes in through
 * setState() or the section's refresh(), which fill the child widgets and then choose a page of a
 * QStackedWidget. Clicks go back out through callbacks, or straight to the view model's retry()
 * for the section's retry buttons. Painted widgets read V4ThemeColors while painting, whereas
 * labels and push buttons hold literal colours in style sheets and must be restyled when the
 * appearance changes.
 */
#include "features/invitations/presentation/widgets/invitation_widgets.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/async/detached.h"
#include "shared/widgets/frame_scheduler.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kGift{QStringLiteral("assets/images/icons/gift.svg")};
const IconGlyph kRefresh{QStringLiteral("assets/images/icons/refresh.svg")};
// One height for the loading panel, the summary card and the failure panel, so these boxes keep
// their size when the section changes page.
constexpr int kSummaryPanelHeight = 76;
// Cap on the loaded column. In a 1000 wide viewport the side margins leave 968, the column takes
// 560 and about 204 stays free on each side.
constexpr int kLoadedMaxWidth = 560;

// The transparent background lets the panel painted behind a label show through.
QString labelStyle(const QColor& color) {
  return QStringLiteral("color: %1; background: transparent;").arg(styleSheetColor(color));
}

// The icon and the style sheet are made from the colours and pixel ratio at the time of the call,
// so neither follows a theme change until this runs again.
void styleRetryButton(QPushButton* button, bool outlined) {
  const V4ThemeColors colors = V4ThemeColors::of(button);
  button->setFont(kitFont(13, QFont::Medium));
  button->setIcon(iconGlyphIcon(kRefresh, colors.accent, 16, button->devicePixelRatioF()));
  button->setIconSize(QSize(16, 16));
  // The QString wrapper gives both branches one type even when string concatenation yields an
  // expression template. "none" is written out so that the native button frame is not drawn.
  const QString border =
      outlined ? QString(QStringLiteral("1px solid ") + styleSheetColor(colors.border)) : QStringLiteral("none");
  // Passing the three strings to one arg() call fills the places in a single pass, so a percent
  // sign inside a colour could not be taken for a place marker.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color:%1; background:transparent; border:%2; border-radius:8px;"
                     " padding:5px 12px; }"
                     "QPushButton:hover, QPushButton:focus { background:%3; }")
          .arg(styleSheetColor(colors.accent), border, styleSheetColor(withOpacity(colors.accent, 0.08))));
}

// The key becomes the object name, which tells the retry buttons apart in a findChild() lookup.
// The button does nothing until the caller connects its clicked signal.
QPushButton* retryButton(const QString& key, bool outlined, QWidget* parent) {
  auto* button = new QPushButton(QStringLiteral("重试"), parent);
  button->setObjectName(key);
  button->setCursor(Qt::PointingHandCursor);
  // The lambda captures the raw button pointer, so it is registered with that same button. It runs
  // once here for the first look and again through followAppearance.
  const auto restyle = [button, outlined] { styleRetryButton(button, outlined); };
  restyle();
  followAppearance(button, restyle);
  return button;
}

// A glyph drawn in a colour role.
class GlyphView : public QWidget {
 public:
  // The colour comes as a function rather than a QColor so that paintEvent can resolve it against
  // the current theme. Mouse events pass through to the widget beneath.
  GlyphView(IconGlyph glyph, int size, std::function<QColor(const V4ThemeColors&)> color, QWidget* parent)
      : QWidget(parent), m_glyph(std::move(glyph)), m_color(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followAppearance(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintIconGlyph(painter, QRectF(rect()), m_glyph, m_color(V4ThemeColors::of(this)));
  }

 private:
  IconGlyph m_glyph;
  std::function<QColor(const V4ThemeColors&)> m_color;
};

}  // namespace

// ---- Progress indicator ----

InvitationProgressIndicator::InvitationProgressIndicator(int size, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("invitationProgressIndicator"));
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The animated value is the fraction of one full turn, which takes 900 ms. The loop count of -1
  // repeats it until stop(), and each step only asks for a repaint. Nothing starts it here;
  // showEvent does.
  m_turn.setStartValue(0.0);
  m_turn.setEndValue(1.0);
  m_turn.setDuration(900);
  m_turn.setLoopCount(-1);
  connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void InvitationProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke is a tenth of the width but at least 2: a size of 32 gives 3.2, and sizes below 20
  // stay at 2.
  const double stroke = qMax(2.0, width() / 10.0);
  QPen pen(V4ThemeColors::of(this).accent, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // A pen is centred on its path, so the arc is moved in by half the stroke; otherwise its outer
  // half would be cut off at the widget's edge.
  const QRectF arc = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // QPainter counts angles in sixteenths of a degree, counter-clockwise, so the negative start
  // turns the arc clockwise. At a value of 0.25 the start is -1440, or -90 degrees; the span stays
  // 270 degrees and leaves a quarter open.
  painter.drawArc(arc, int(-m_turn.currentValue().toDouble() * 360 * 16), 270 * 16);
}

// A QStackedWidget hides the pages that are not current, so the show and hide events also start
// and stop the turning when a page changes. After a stop, start() begins again at 0.
void InvitationProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_turn.start();
}

void InvitationProgressIndicator::hideEvent(QHideEvent* event) {
  m_turn.stop();
  QWidget::hideEvent(event);
}

// ---- Panel and usage bar ----

InvitationPanel::InvitationPanel(QWidget* parent) : QWidget(parent) { followAppearance(this); }

// InvitationMainCard and InvitationCopyFeedbackCard inherit this painting and lay their children
// on top of it.
void InvitationPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  painter.setPen(QPen(colors.hairline, 1));
  painter.setBrush(colors.panel);
  // The half pixel inset puts the 1 wide border on pixel centres, which keeps it sharp and inside
  // the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

InvitationUsageBar::InvitationUsageBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("invitationUsageBar"));
  setFixedHeight(4);
  followAppearance(this);
}

// The casts come before the division, as integer division would give 0 for any partial use. 3 of
// 10 gives 0.3, 12 of 10 is held at 1, and a negative total gives 0 like a zero one.
double InvitationUsageBar::valueOf(const UserInvitation& invitation) {
  if (invitation.totalCount() <= 0) return 0;
  return std::clamp(double(invitation.usedCount()) / double(invitation.totalCount()), 0.0, 1.0);
}

// The value is stored as given, so callers pass the clamped result of valueOf().
void InvitationUsageBar::setValue(double value) {
  // qFuzzyCompare is relative and does not work against 0, so both sides are shifted by 1. An
  // unchanged value, including 0, causes no repaint.
  if (qFuzzyCompare(value + 1, m_value + 1)) return;
  m_value = value;
  update();
}

void InvitationUsageBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const double radius = height() / 2.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.border);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  // At 0 only the track is drawn. Otherwise the fill grows from the left: a 200 wide bar at 0.25
  // gets 50.
  if (m_value <= 0) return;
  painter.setBrush(colors.accent);
  painter.drawRoundedRect(QRectF(0, 0, width() * m_value, height()), radius, radius);
}

// ---- Main card ----

InvitationMainCard::InvitationMainCard(std::function<void()> onCopy, QWidget* parent)
    : InvitationPanel(parent),
      m_title(new QLabel(QStringLiteral("邀请码"), this)),
      m_code(new QLabel(this)),
      m_bar(new InvitationUsageBar(this)),
      m_usage(new QLabel(this)),
      m_copy(new QPushButton(QStringLiteral("复制邀请码"), this)) {
  setObjectName(QStringLiteral("invitationMainCard"));
  m_code->setObjectName(QStringLiteral("invitationCode"));
  // The code can also be selected by hand, which still works when the clipboard cannot be written.
  m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_usage->setObjectName(QStringLiteral("invitationUsage"));
  m_copy->setObjectName(QStringLiteral("copyInvitationButton"));
  m_copy->setMinimumHeight(48);
  m_copy->setCursor(Qt::PointingHandCursor);
  m_copy->setAccessibleName(QStringLiteral("复制邀请码"));
  // The callback moves into the connection and lives as long as it does. It is tested first
  // because calling an empty std::function throws.
  connect(m_copy, &QPushButton::clicked, this, [onCopy = std::move(onCopy)] {
    if (onCopy) onCopy();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  // With no layout spacing, the gaps are just the explicit ones below: 8, 16, 8 and 18.
  column->setSpacing(0);
  column->addWidget(m_title);
  column->addSpacing(8);
  column->addWidget(m_code);
  column->addSpacing(16);
  column->addWidget(m_bar);
  column->addSpacing(8);
  column->addWidget(m_usage);
  column->addSpacing(18);
  column->addWidget(m_copy);
  followAppearance(this, [this] { restyle(); });
  restyle();
}

// Sets all the parts that depend on data on each call, so a call with copying false after a copy
// also enables the button again and restores its spoken name.
void InvitationMainCard::setInvitation(const UserInvitation& invitation, bool copying) {
  m_code->setText(invitation.code());
  m_usage->setText(invitation.usageLabel());
  m_bar->setValue(InvitationUsageBar::valueOf(invitation));
  // While copying the button ignores taps and says so.
  m_copy->setEnabled(!copying);
  m_copy->setAccessibleName(copying ? QStringLiteral("正在复制邀请码") : QStringLiteral("复制邀请码"));
}

void InvitationMainCard::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_title->setFont(kitFont(14, QFont::Medium));
  m_title->setStyleSheet(labelStyle(colors.secondaryText));
  m_code->setFont(kitFont(32, QFont::DemiBold));
  m_code->setStyleSheet(labelStyle(colors.primaryText));
  m_usage->setFont(kitFont(13));
  m_usage->setStyleSheet(labelStyle(colors.secondaryText));
  m_copy->setFont(kitFont(15, QFont::Medium));
  // When two of these rules with equal weight match, the later one wins, so the disabled
  // background takes over from the hover one. The focus rule adds a border and leaves the
  // background alone.
  m_copy->setStyleSheet(
      QStringLiteral("QPushButton { color:%1; background:%2; border:none; border-radius:12px; padding:0 16px; }"
                     "QPushButton:hover { background:%3; }"
                     "QPushButton:focus { border:2px solid %4; }"
                     "QPushButton:disabled { background:%5; }")
          .arg(styleSheetColor(colors.surface), styleSheetColor(colors.accent),
               styleSheetColor(withOpacity(colors.accent, 0.88)),
               styleSheetColor(withOpacity(colors.primaryText, 0.35)),
               styleSheetColor(withOpacity(colors.accent, 0.55))));
}

// ---- Refresh notice ----

InvitationRefreshNotice::InvitationRefreshNotice(std::function<void()> onRetry, const QString& retryKey,
                                                 QWidget* parent)
    : QWidget(parent),
      m_text(new QLabel(QStringLiteral("刷新失败，显示上次数据"), this)),
      m_retry(retryButton(retryKey, false, this)) {
  setObjectName(QStringLiteral("invitationRefreshNotice"));
  // Copies the label's text, so m_text must already hold it; the initialiser list has set it.
  setAccessibleName(m_text->text());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 6, 0, 6);
  row->setSpacing(6);
  row->addWidget(new GlyphView(
      glyphs::errorOutline(), 18, [](const V4ThemeColors& c) { return c.danger; }, this));
  row->addWidget(m_text, 1);
  row->addWidget(m_retry);
  connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
    if (onRetry) onRetry();
  });
  followAppearance(this, [this] { restyle(); });
  restyle();
  // Hidden by an explicit call because a child that was never hidden is shown along with its
  // parent. setFlags() later compares against this state.
  setVisible(false);
}

void InvitationRefreshNotice::setFlags(bool isRefreshing, bool hasRefreshError) {
  const bool shown = isShownFor(isRefreshing, hasRefreshError);
  // isHidden() is the notice's own flag, while isVisible() would also be false whenever a parent
  // is hidden. Returning on no change keeps repeated state updates from announcing the same
  // failure again. A retry hides the notice while it refreshes, so a second failure is announced
  // anew.
  if (shown == !isHidden()) return;
  setVisible(shown);
  if (shown) {
    // A live region: the failure is announced when it appears.
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
}

// The glyph and the retry button are not touched here; each registers itself for appearance
// changes.
void InvitationRefreshNotice::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_text->setFont(kitFont(13));
  m_text->setStyleSheet(labelStyle(colors.secondaryText));
}

// The notice draws nothing of its own, so the surface behind it shows between its children.
void InvitationRefreshNotice::paintEvent(QPaintEvent*) {}

// ---- Copy feedback ----

QString InvitationCopyFeedbackCard::titleOf(InvitationCopyStatus status) {
  // Any status but success gets the failure title, idle and copying included, so callers must
  // filter those two out before showing the card.
  return status == InvitationCopyStatus::success ? QStringLiteral("复制成功") : QStringLiteral("复制失败");
}

QString InvitationCopyFeedbackCard::detailOf(InvitationCopyStatus status) {
  // There is no default branch, so a compiler that checks enum switches can warn when a new status
  // lacks a text. idle and copying have no detail and fall through to the empty return.
  switch (status) {
    case InvitationCopyStatus::success: return QStringLiteral("复制内容仅包含邀请码本身。");
    case InvitationCopyStatus::permissionDenied: return QStringLiteral("系统未允许写入剪贴板，请手动记录邀请码。");
    case InvitationCopyStatus::unavailable: return QStringLiteral("当前环境无法使用剪贴板，请手动记录邀请码。");
    case InvitationCopyStatus::failure: return QStringLiteral("复制失败，请重试。");
    case InvitationCopyStatus::idle:
    case InvitationCopyStatus::copying: break;
  }
  return {};
}

InvitationCopyFeedbackCard::InvitationCopyFeedbackCard(QWidget* parent)
    : InvitationPanel(parent), m_title(new QLabel(this)), m_detail(new QLabel(this)) {
  setObjectName(QStringLiteral("invitationCopyFeedbackCard"));
  m_title->setObjectName(QStringLiteral("invitationCopyFeedbackTitle"));
  m_detail->setObjectName(QStringLiteral("invitationCopyFeedbackDetail"));
  m_detail->setWordWrap(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(4);
  column->addWidget(m_title);
  column->addWidget(m_detail);
  followAppearance(this, [this] { restyle(); });
  // Fills both labels and, through setStatus(), applies the first styling, so no separate
  // restyle() call is needed here.
  setStatus(InvitationCopyStatus::success);
}

void InvitationCopyFeedbackCard::setStatus(InvitationCopyStatus status) {
  // Stored before restyle() runs, because the title's colour is chosen from m_status.
  m_status = status;
  m_title->setText(titleOf(status));
  m_detail->setText(detailOf(status));
  setAccessibleName(titleOf(status) + QStringLiteral("。") + detailOf(status));
  restyle();
  if (isVisible()) {
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
}

// Runs both when the status changes and when the appearance does, which is why the status is kept
// in a member.
void InvitationCopyFeedbackCard::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_title->setFont(kitFont(15, QFont::DemiBold));
  m_title->setStyleSheet(labelStyle(m_status == InvitationCopyStatus::success ? colors.success : colors.danger));
  m_detail->setFont(kitFont(13));
  m_detail->setStyleSheet(labelStyle(colors.secondaryText));
}

// ---- Details content ----

InvitationDetailsContent::InvitationDetailsContent(std::function<void()> onRetry, std::function<void()> onCopy,
                                                   QWidget* parent)
    : QWidget(parent), m_pages(new QStackedWidget(this)) {
  setObjectName(QStringLiteral("invitationDetailsContent"));
  auto* progressPage = new QWidget(m_pages);
  auto* progressLayout = new QVBoxLayout(progressPage);
  progressLayout->addWidget(new InvitationProgressIndicator(32, progressPage), 0, Qt::AlignCenter);

  auto* failurePage = new QWidget(m_pages);
  failurePage->setObjectName(QStringLiteral("invitationLoadFailure"));
  auto* failureLayout = new QVBoxLayout(failurePage);
  failureLayout->setSpacing(12);
  // One part of stretch above and two below put the message a third of the way down the free
  // height: of 300 spare, 100 goes above and 200 below.
  failureLayout->addStretch(1);
  failureLayout->addWidget(new GlyphView(
                               kGift, 48, [](const V4ThemeColors& c) { return c.tertiaryText; }, failurePage),
                           0, Qt::AlignHCenter);
  auto* failureText = new QLabel(QStringLiteral("邀请码暂不可用"), failurePage);
  failureText->setObjectName(QStringLiteral("invitationLoadFailureText"));
  failureText->setAlignment(Qt::AlignHCenter);
  failureLayout->addWidget(failureText);
  QPushButton* retryLoad = retryButton(QStringLiteral("retryInvitationLoadButton"), true, failurePage);
  // onRetry is captured by copy, not moved, because the refresh notice further down takes it as
  // well.
  connect(retryLoad, &QPushButton::clicked, this, [onRetry] {
    if (onRetry) onRetry();
  });
  failureLayout->addWidget(retryLoad, 0, Qt::AlignHCenter);
  failureLayout->addStretch(2);
  const auto restyleFailure = [failureText] {
    failureText->setFont(kitFont(15));
    failureText->setStyleSheet(labelStyle(V4ThemeColors::of(failureText).secondaryText));
  };
  restyleFailure();
  followAppearance(failureText, restyleFailure);

  auto* scroll = new QScrollArea(m_pages);
  scroll->setObjectName(QStringLiteral("invitationLoadedContent"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the content follow the viewport's width. Without it the content would keep its own size
  // and the column could not be centred.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  // Created without a parent; setWidget() below takes ownership of it.
  auto* loaded = new QWidget();
  loaded->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(loaded);
  centre->setContentsMargins(16, 16, 16, 24);
  auto* column = new QWidget(loaded);
  column->setMaximumWidth(kLoadedMaxWidth);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(12);
  m_card = new InvitationMainCard(onCopy, column);
  m_notice = new InvitationRefreshNotice(onRetry, QStringLiteral("retryInvitationRefreshButton"), column);
  m_feedback = new InvitationCopyFeedbackCard(column);
  m_feedback->setVisible(false);
  columnLayout->addWidget(m_card);
  columnLayout->addWidget(m_notice);
  columnLayout->addWidget(m_feedback);
  // Takes up the spare height so the cards stay together at the top.
  columnLayout->addStretch(1);
  // The stretches on both sides have factor 0 and the column has 1, so the column grows first and
  // the sides share what is left once it reaches its maximum width.
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  scroll->setWidget(loaded);
  // Applied after setWidget(), which turns autoFillBackground on for the widget it takes. The
  // sheet on the content has no selector and so reaches its descendants too; the copy button keeps
  // its background because its own sheet takes precedence.
  const auto clearScroll = [scroll, loaded] {
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    loaded->setStyleSheet(QStringLiteral("background: transparent;"));
  };
  clearScroll();

  // The order of these calls sets the indices that setState() uses and shownPage() returns: 0
  // progress, 1 failure, 2 loaded.
  m_pages->addWidget(progressPage);
  m_pages->addWidget(failurePage);
  m_pages->addWidget(scroll);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pages);
}

int InvitationDetailsContent::shownPage() const { return m_pages->currentIndex(); }

// The early returns leave the loaded page's widgets untouched, so they keep their last data while
// another page is shown.
void InvitationDetailsContent::setState(const InvitationDetailsState& state) {
  switch (state.status) {
    case InvitationDetailsStatus::idle:
    case InvitationDetailsStatus::loading: m_pages->setCurrentIndex(0); return;
    case InvitationDetailsStatus::failure: m_pages->setCurrentIndex(1); return;
    case InvitationDetailsStatus::loaded: break;
  }
  // A loaded status without an invitation is shown as a failure; this also guards the dereference
  // below.
  if (!state.invitation) {
    m_pages->setCurrentIndex(1);
    return;
  }
  m_card->setInvitation(*state.invitation, state.copyStatus == InvitationCopyStatus::copying);
  m_notice->setFlags(state.isRefreshing, state.hasRefreshError);
  // True for success, permissionDenied, unavailable and failure, the statuses that end a copy. For
  // idle and copying the card is hidden and its old text stays as it was.
  const bool feedback =
      state.copyStatus != InvitationCopyStatus::idle && state.copyStatus != InvitationCopyStatus::copying;
  if (feedback) m_feedback->setStatus(state.copyStatus);
  m_feedback->setVisible(feedback);
  // Switched last, so the page opens with its children already filled.
  m_pages->setCurrentIndex(2);
}

// ---- Summary card ----

InvitationSummaryCard::InvitationSummaryCard(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("invitationSummaryCard"));
  setCursor(Qt::PointingHandCursor);
  // StrongFocus accepts focus by Tab as well as by click, which the keyboard needs to reach the
  // card.
  setFocusPolicy(Qt::StrongFocus);
  // QAbstractButton does not draw its text; paintEvent() reads it back through text() as the
  // title.
  setText(QStringLiteral("我的邀请码"));
  // Asks for a repaint when the pointer enters or leaves, without which the hover tint in
  // paintEvent() could appear late or linger.
  setAttribute(Qt::WA_Hover, true);
  followAppearance(this);
}

void InvitationSummaryCard::setInvitation(const UserInvitation& invitation) {
  m_line = invitation.code() + QStringLiteral(" · ") + invitation.usageLabel();
  m_tag = invitation.availabilityLabel();
  m_available = invitation.isAvailable();
  // Built after m_line and m_tag are set, since it joins both into the one spoken name for text
  // that is only painted.
  setAccessibleName(QStringLiteral("我的邀请码，") + m_line + QStringLiteral("，") + m_tag);
  update();
}

QSize InvitationSummaryCard::sizeHint() const { return {280, kSummaryPanelHeight}; }

// Paints from back to front: panel, hover or press tint, icon, tag, then text. The tag is measured
// before the text because the text gets the width left between icon and tag.
void InvitationSummaryCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(hasFocus() ? withOpacity(colors.accent, 0.6) : colors.hairline, hasFocus() ? 1.5 : 1));
  painter.setBrush(colors.panel);
  painter.drawRoundedRect(box, 16, 16);
  // The tint lies over the panel but under the content, so the text keeps its full colour.
  // Pressing doubles the hover strength from 0.03 to 0.06.
  if (isDown() || underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors.primaryText, isDown() ? 0.06 : 0.03));
    painter.drawRoundedRect(box, 16, 16);
  }
  const int left = 16;
  // Centred vertically: at a height of 76 the square starts at 16. The inset of 11 on each side
  // then leaves 22 for the glyph.
  const QRectF iconSquare(left, (height() - 44) / 2.0, 44, 44);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.accentSoft);
  painter.drawRoundedRect(iconSquare, 12, 12);
  paintIconGlyph(painter, iconSquare.adjusted(11, 11, -11, -11), kGift, colors.accent);

  const QColor tagColor = m_available ? colors.accent : colors.danger;
  const QFont tagFont = kitFont(12, QFont::Medium);
  const QFontMetrics tagMetrics(tagFont);
  // The 16 is 8 of padding on each side. A text 40 wide gives a tag of 56, which in a 280 wide
  // card starts at 208.
  const int tagWidth = tagMetrics.horizontalAdvance(m_tag) + 16;
  const QRectF tagBox(width() - 16 - tagWidth, (height() - 22) / 2.0, tagWidth, 22);
  painter.setBrush(withOpacity(tagColor, 0.12));
  painter.drawRoundedRect(tagBox, 11, 11);
  painter.setFont(tagFont);
  painter.setPen(tagColor);
  painter.drawText(tagBox, Qt::AlignCenter, m_tag);

  // QRectF::right() is the true edge, here 60, not one less as with QRect, so the text starts at
  // 72.
  const int textLeft = int(iconSquare.right()) + 12;
  // With the tag at 208 this leaves 126, keeping a gap of 10. In a very narrow card the difference
  // turns negative and is held at 0.
  const int textWidth = std::max(0, int(tagBox.left()) - 10 - textLeft);
  const QFont titleFont = kitFont(15, QFont::Medium);
  const QFont lineFont = kitFont(13);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics lineMetrics(lineFont);
  // Centres the two lines and the gap of 4 as one block. With line heights of 20 and 17 in a
  // height of 76, the title starts at 17 and the second line at 41.
  int y = (height() - titleMetrics.height() - 4 - lineMetrics.height()) / 2;
  painter.setFont(titleFont);
  painter.setPen(colors.primaryText);
  painter.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
  y += titleMetrics.height() + 4;
  painter.setFont(lineFont);
  painter.setPen(colors.secondaryText);
  painter.drawText(QRect(textLeft, y, textWidth, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(m_line, Qt::ElideRight, textWidth));
}

// ---- Summary section ----

InvitationSummarySection::InvitationSummarySection(InvitationDetailsViewModel* viewModel,
                                                   std::function<void()> onOpenDetails, QWidget* parent)
    : QWidget(parent), m_onOpenDetails(std::move(onOpenDetails)), m_pages(new QStackedWidget(this)) {
  setObjectName(QStringLiteral("invitationSummarySection"));
  auto* loading = new InvitationPanel(m_pages);
  loading->setObjectName(QStringLiteral("invitationSummaryLoadingPanel"));
  loading->setFixedHeight(kSummaryPanelHeight);
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->addWidget(new InvitationProgressIndicator(22, loading), 0, Qt::AlignCenter);

  auto* cardPage = new QWidget(m_pages);
  auto* cardLayout = new QVBoxLayout(cardPage);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(4);
  m_card = new InvitationSummaryCard(cardPage);
  m_card->setFixedHeight(kSummaryPanelHeight);
  connect(m_card, &QAbstractButton::clicked, this, [this] {
    if (m_onOpenDetails) m_onOpenDetails();
  });
  m_notice = new InvitationRefreshNotice(
      [this] {
        // Reads m_viewModel at the time of the click, so a retry goes to the current view model
        // after a swap. The QPointer turns null if the view model is destroyed, and the click then
        // does nothing.
        if (m_viewModel) runDetached(m_viewModel->retry(), QStringLiteral("Reloading the invitation failed"));
      },
      QStringLiteral("retryInvitationRefreshButton"), cardPage);
  cardLayout->addWidget(m_card);
  cardLayout->addWidget(m_notice);

  auto* failure = new InvitationPanel(m_pages);
  failure->setObjectName(QStringLiteral("invitationSummaryFailurePanel"));
  failure->setFixedHeight(kSummaryPanelHeight);
  auto* failureRow = new QHBoxLayout(failure);
  failureRow->setContentsMargins(16, 0, 12, 0);
  auto* failureText = new QLabel(QStringLiteral("邀请码暂不可用"), failure);
  failureRow->addWidget(failureText, 1);
  QPushButton* retry = retryButton(QStringLiteral("retryInvitationSummaryButton"), false, failure);
  connect(retry, &QPushButton::clicked, this, [this] {
    if (m_viewModel) runDetached(m_viewModel->retry(), QStringLiteral("Reloading the invitation failed"));
  });
  failureRow->addWidget(retry);
  const auto restyleFailure = [failureText] {
    failureText->setFont(kitFont(14));
    failureText->setStyleSheet(labelStyle(V4ThemeColors::of(failureText).secondaryText));
  };
  restyleFailure();
  followAppearance(failureText, restyleFailure);

  // The indices here are 0 loading, 1 card and 2 failure, which differs from
  // InvitationDetailsContent, where failure is 1. refresh() relies on this order.
  m_pages->addWidget(loading);
  m_pages->addWidget(cardPage);
  m_pages->addWidget(failure);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pages);
  // Comes last because it calls refresh(), which uses m_pages, m_card and m_notice.
  setViewModel(viewModel);
}

int InvitationSummarySection::shownPage() const { return m_pages->currentIndex(); }

void InvitationSummarySection::setViewModel(InvitationDetailsViewModel* viewModel) {
  // The same view model is skipped only while its connection is alive. On the first call there is
  // no connection yet, so even a null view model goes on to refresh() and sets the first page.
  if (viewModel == m_viewModel && m_connection) return;
  // Cuts the old view model off before the new one is stored, so its later changes no longer reach
  // this section.
  disconnect(m_connection);
  m_viewModel = viewModel;
  if (viewModel) m_connection = connect(viewModel, &InvitationDetailsViewModel::changed, this, [this] { refresh(); });
  refresh();
  scheduleStaleRefresh();
}

void InvitationSummarySection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scheduleStaleRefresh();
}

void InvitationSummarySection::scheduleStaleRefresh() {
  // One refresh per appearance: the first frame, a new view model and the show of the same turn ask once, for the
  // view model shown by then.
  if (!m_viewModel || m_refreshScheduled) return;
  m_refreshScheduled = true;
  FrameScheduler::instance().afterNextFrame(this, [this] {
    // Cleared before the checks, so a request dropped because the section is hidden does not block
    // the one made by the next showEvent().
    m_refreshScheduled = false;
    // Checked again because the section may have been hidden, or the view model removed or
    // destroyed, while waiting for the frame.
    if (!isVisible() || !m_viewModel) return;
    runDetached(m_viewModel->refreshIfStale(), QStringLiteral("Refreshing the invitation failed"));
  });
}

void InvitationSummarySection::refresh() {
  // Without a view model, a default state is shown instead.
  const InvitationDetailsState state = m_viewModel ? m_viewModel->state() : InvitationDetailsState{};
  if (state.status == InvitationDetailsStatus::idle || state.status == InvitationDetailsStatus::loading) {
    m_pages->setCurrentIndex(0);
  } else if (state.status == InvitationDetailsStatus::loaded && state.invitation) {
    // The card and the notice are filled before their page is brought up.
    m_card->setInvitation(*state.invitation);
    m_notice->setFlags(state.isRefreshing, state.hasRefreshError);
    m_pages->setCurrentIndex(1);
  } else {
    // Reached for a failure and also for a loaded status that carries no invitation.
    m_pages->setCurrentIndex(2);
  }
}

}  // namespace tovan
