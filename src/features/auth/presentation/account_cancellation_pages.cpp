/*
 * Walks a signed-in user through closing an account: a notice, a choice of contact with code entry
 * and acknowledgement, a last yes-or-no dialog, then the request itself. The flow coordinator
 * creates the one view model and the inner navigator, and both pages work on that shared model.
 * User input goes into the model through its methods, and its changed signal brings the result
 * back through each page's refresh. The request is sent only after the dialog returns a yes. The
 * success page stands apart from the coordinator and is built from a finished result.
 */
#include "features/auth/presentation/account_cancellation_pages.h"

#include <qcoro/qcorosignal.h>
#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "core/theme/appearance.h"
#include "features/auth/presentation/account_page_kit.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/navigator.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_icon_button.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The page classes call this from their initialiser lists. That works because their QWidget base
// is already built by then and can act as the parent.
AccountPage* cancellationPage(const QString& title, const QString& backKey, QWidget* owner) {
  auto* page = new AccountPage(title, backKey, owner);
  // AccountCancellationConfirmationPage::relayout repeats these figures, as 48 for both side
  // margins and 680 for the width cap. Change them together, or its breakpoints no longer match
  // the real content width.
  page->setContentMargins(24, 12, 24);
  page->setMaxContentWidth(680);
  fillWithAccountPage(owner, page);
  return page;
}

double currentTextScale() { return Appearance::instance().textScale(); }

}  // namespace

// ---- action bar ----

AccountCancellationActionBar::AccountCancellationActionBar(const QString& secondaryLabel, const QString& primaryLabel,
                                                           const QString& secondaryKey, const QString& primaryKey,
                                                           bool danger, QWidget* parent)
    : QWidget(parent), m_danger(danger) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // The primary button is made and added first, so it sits on top and comes first in the tab
  // order, although the constructor takes the secondary label and key first.
  m_primary = new QPushButton(primaryLabel, this);
  m_primary->setObjectName(primaryKey);
  m_secondary = new QPushButton(secondaryLabel, this);
  m_secondary->setObjectName(secondaryKey);
  for (QPushButton* button : {m_primary, m_secondary}) {
    button->setFixedHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    column->addWidget(button);
  }
  // Later appearance changes go through the callback; the direct call below gives the first look.
  followAppearance(this, [this] { restyle(); });
  restyle();
}

// Colours are fetched on each call, so running it again is enough to follow a theme change. The
// radius of 24 is half the fixed button height of 48, which gives fully round ends; a new height
// needs a new radius.
void AccountCancellationActionBar::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_primary->setFont(kitFont(16, QFont::DemiBold));
  m_primary->setStyleSheet(account_style::filledButton(m_danger ? colors.danger : colors.accent, colors, 24));
  m_secondary->setFont(kitFont(16));
  m_secondary->setStyleSheet(account_style::outlinedButton(colors, colors.primaryText, 24));
}

// ---- risk card ----

AccountCancellationRiskCard::AccountCancellationRiskCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("accountCancellationRiskCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new AccountPanel(18, 20, this);
  layout->addWidget(panel);
  auto* heading = new QLabel(QStringLiteral("七天后将不可恢复"), panel);
  panel->column()->addWidget(heading);
  panel->column()->addSpacing(12);
  const QStringList lines{QStringLiteral("账号将进入 7 天待注销流程。"),
                          QStringLiteral("7 天内登录原账号会取消账号正式注销流程。"),
                          QStringLiteral("7 天后正式注销，历史聊天保留并脱敏。"),
                          QStringLiteral("进入注销冷静期后，你拥有的 Agent 将立即解绑并停止可用。"),
                          QStringLiteral("正式注销后，旧账号的邀请码不再用于新的注册准入。")};
  // Bullets and sentences share one list so that they get the same font and padding. Otherwise a
  // dot would not line up with the first line of its sentence.
  QList<QLabel*> texts;
  for (const QString& line : lines) {
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    auto* bullet = new QLabel(QStringLiteral("•"), panel);
    // The fixed column makes a hanging indent: wrapped lines start under the sentence, not under
    // the dot.
    bullet->setFixedWidth(18);
    bullet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* text = new QLabel(line, panel);
    text->setWordWrap(true);
    row->addWidget(bullet, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    panel->column()->addLayout(row);
    texts << bullet << text;
  }
  // The list and pointers are captured by value because the lambda outlives this constructor. The
  // labels live inside this card, which is also the object the callback is registered with.
  const auto restyle = [heading, texts, this] {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    heading->setFont(kitFont(21, QFont::DemiBold));
    heading->setStyleSheet(account_style::label(colors.primaryText));
    for (QLabel* text : texts) {
      text->setFont(kitFont(14));
      text->setStyleSheet(account_style::label(colors.secondaryText) + QStringLiteral(" QLabel { padding: 3px 0; }"));
    }
  };
  followAppearance(this, restyle);
  restyle();
}

// ---- notice page ----

AccountCancellationNoticePage::AccountCancellationNoticePage(AccountCancellationViewModel* viewModel,
                                                             std::function<void()> onCancel,
                                                             std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_page(
          cancellationPage(QStringLiteral("注销账号"), QStringLiteral("accountCancellationNoticeBackButton"), this)) {
  setObjectName(QStringLiteral("accountCancellationNoticePage"));
  // The header's back action and the cancel button below run the same callback, so both leave in
  // the same way.
  m_page->setBackAction(onCancel);
  QVBoxLayout* column = m_page->column();
  column->addWidget(new AccountCancellationRiskCard());
  m_loading = accountProgressIndicator(QMargins(0, 20, 0, 20));
  column->addWidget(m_loading);
  // Built without a parent, like the gap below; adding it to the column gives it one.
  m_error = new QWidget();
  auto* errorColumn = new QVBoxLayout(m_error);
  errorColumn->setContentsMargins(0, 20, 0, 20);
  errorColumn->setSpacing(8);
  m_errorText = new QLabel(m_error);
  m_errorText->setObjectName(QStringLiteral("accountCancellationNoticeError"));
  m_errorText->setAlignment(Qt::AlignCenter);
  m_errorText->setWordWrap(true);
  m_retry = new QPushButton(QStringLiteral("重试"), m_error);
  m_retry->setObjectName(QStringLiteral("accountCancellationNoticeRetryButton"));
  m_retry->setCursor(Qt::PointingHandCursor);
  errorColumn->addWidget(m_errorText);
  errorColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
  column->addWidget(m_error);
  // Space between the card and the buttons for the plain state only. The progress indicator and
  // the error block bring 20 pixels above and below themselves, so refresh hides this while either
  // is shown.
  m_gap = new QWidget();
  m_gap->setFixedHeight(18);
  column->addWidget(m_gap);
  // Not styled as dangerous, since continuing from here submits nothing.
  m_actions = new AccountCancellationActionBar(QStringLiteral("取消"), QStringLiteral("继续注销"),
                                               QStringLiteral("accountCancellationNoticeCancelButton"),
                                               QStringLiteral("accountCancellationNoticeContinueButton"), false);
  column->addWidget(m_actions);
  column->addStretch(1);
  connect(m_actions->secondary(), &QPushButton::clicked, this, [onCancel] {
    if (onCancel) onCancel();
  });
  connect(m_actions->primary(), &QPushButton::clicked, this, [onContinue] {
    if (onContinue) onContinue();
  });
  // Retry only starts the load again. The loading, error and ready states all arrive through the
  // changed signal connected below.
  connect(m_retry, &QPushButton::clicked, this, [this] {
    if (m_viewModel) runDetached(m_viewModel->loadCredentials(), QStringLiteral("Loading credentials failed"));
  });
  connect(viewModel, &AccountCancellationViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  // Has to come after the widgets are in the column: setVisible(true) on a widget without a parent
  // would open it as a window of its own.
  refresh();
}

// Maps the model's state to one of three looks: loading, error, or neither. Loading wins, so an
// error left from an earlier attempt stays hidden while a retry runs.
void AccountCancellationNoticePage::refresh() {
  if (!m_viewModel) return;
  const AccountCancellationState& state = m_viewModel->state();
  m_loading->setVisible(state.isLoading);
  m_error->setVisible(!state.isLoading && state.errorMessage.has_value());
  m_gap->setVisible(!state.isLoading && !state.errorMessage);
  m_errorText->setText(state.errorMessage.value_or(QString()));
  // Going on needs a selected contact type, so the button stays disabled when loading ends without
  // one.
  m_actions->primary()->setEnabled(!state.isLoading && state.selectedType.has_value());
}

void AccountCancellationNoticePage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_errorText->setFont(kitFont(14));
  m_errorText->setStyleSheet(account_style::label(colors.danger));
  m_retry->setFont(kitFont(14, QFont::Medium));
  m_retry->setStyleSheet(account_style::textButton(colors));
}

// ---- credential card ----

AccountCancellationCredentialCard::AccountCancellationCredentialCard(const QString& cardLabel, QWidget* parent)
    : QAbstractButton(parent), m_cardLabel(cardLabel) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // No callback is passed because paintEvent fetches its fonts and colours on each paint.
  followAppearance(this);
}

// Takes a copy of the entry and derives the look from it. The page calls this on each refresh, so
// it has to give the same result when repeated with the same values.
void AccountCancellationCredentialCard::setEntry(const AccountCancellationMethodState& entry, bool selected,
                                                 bool submitting) {
  m_entry = entry;
  // An unbound contact is never shown as selected, even if the model names its type.
  m_selected = selected && entry.bound;
  // A disabled button emits no clicked signal, so an unbound card, or either card during
  // submission, cannot change the selection.
  setEnabled(entry.bound && !submitting);
  setCheckable(true);
  setChecked(m_selected);
  // The texts are painted by hand, so a screen reader learns the label and value only from this
  // name.
  setAccessibleName(m_cardLabel + QStringLiteral("，") + entry.value);
  update();
}

// Reserves two label lines, a gap of 6 and one value line between paddings of 14. With a label
// line of 15 and a value line of 19 that is 14 + 30 + 6 + 19 + 14 = 83. The floor of 60 matters
// only for very small fonts.
QSize AccountCancellationCredentialCard::sizeHint() const {
  const int height = 14 + QFontMetrics(kitFont(12)).height() * 2 + 6 + QFontMetrics(kitFont(15)).height() + 14;
  return {200, std::max(60, height)};
}

// The minimum height equals the preferred one, so a layout may narrow the card but not cut off its
// value line.
QSize AccountCancellationCredentialCard::minimumSizeHint() const { return {120, sizeHint().height()}; }

// Draws from m_entry and m_selected, not from the button's own checked flag. Order matters: the
// fill goes first, then the border, the focus ring, the round mark and the texts.
void AccountCancellationCredentialCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainterPath path;
  // The half-pixel inset keeps the outline inside the widget, where its outer half would otherwise
  // be clipped.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  // Unbound is tested first and gets the muted fill; only a bound card can show the selected one.
  const QColor fill = !m_entry.bound ? colors.alternatePanel : m_selected ? colors.accentSoft : colors.panel;
  painter.fillPath(path, fill);
  painter.setPen(QPen(m_selected ? withOpacity(colors.accent, 0.52) : colors.border, m_selected ? 1.4 : 1));
  painter.drawPath(path);
  if (hasFocus()) {
    painter.setPen(QPen(colors.accent, 1.4));
    painter.drawPath(path);
  }
  const QRect inner = rect().adjusted(14, 12, -14, -12);
  const int mark = 18;
  const QRectF markBox(inner.right() - mark, inner.top(), mark, mark);
  // During submission the selected card is disabled: it keeps its inner dot, but in the muted
  // colour.
  const QColor markColor = m_selected && isEnabled() ? colors.accent : colors.tertiaryText;
  painter.setPen(QPen(markColor, 1.6));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(markBox.adjusted(1.5, 1.5, -1.5, -1.5));
  if (m_selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(markColor);
    painter.drawEllipse(markBox.adjusted(5, 5, -5, -5));
  }
  const QFont labelFont = kitFont(12);
  const QFontMetrics labelMetrics(labelFont);
  // Leaves room for the mark and a gap of 8. A card 200 wide has 172 inside its paddings, so the
  // label gets 172 - 18 - 8 = 146.
  const int labelWidth = inner.width() - mark - 8;
  // Eliding at twice the line width approximates two full lines, 292 pixels in the example above.
  // The text is then wrapped into a box two lines high.
  const QString label = labelMetrics.elidedText(m_cardLabel, Qt::ElideRight, labelWidth * 2);
  const QRect labelRect = labelMetrics.boundingRect(
      QRect(inner.left(), inner.top(), labelWidth, labelMetrics.height() * 2), Qt::TextWordWrap, label);
  painter.setFont(labelFont);
  painter.setPen(colors.tertiaryText);
  painter.drawText(QRect(inner.left(), inner.top(), labelWidth, labelMetrics.height() * 2), Qt::TextWordWrap, label);
  const QFont valueFont = kitFont(15);
  const QFontMetrics valueMetrics(valueFont);
  painter.setFont(valueFont);
  painter.setPen(m_entry.bound ? colors.primaryText : colors.tertiaryText);
  // The value starts below whichever reaches lower, label or mark. With label lines of 15, a
  // single line ends at 26 and the mark at 30, so the value starts at 36; two label lines end at
  // 41 and move it to 47.
  const int top = std::max(labelRect.bottom(), static_cast<int>(markBox.bottom())) + 6;
  painter.drawText(QRect(inner.left(), top, inner.width(), valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   valueMetrics.elidedText(m_entry.value, Qt::ElideRight, inner.width()));
}

// ---- confirmation page ----

AccountCancellationConfirmationPage::AccountCancellationConfirmationPage(AccountCancellationViewModel* viewModel,
                                                                         std::function<void()> onExit,
                                                                         std::function<QCoro::Task<void>()> onSubmit,
                                                                         QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_onExit(std::move(onExit)),
      m_onSubmit(std::move(onSubmit)),
      m_page(
          cancellationPage(QStringLiteral("确认注销"), QStringLiteral("accountCancellationHeaderBackButton"), this)) {
  setObjectName(QStringLiteral("accountCancellationConfirmationPage"));
  // Leaves the whole flow and does not return to the notice page. The state is checked here as
  // well as in refresh, so leaving stays blocked during submission even if the action runs without
  // the header button.
  m_page->setBackAction([this] {
    if (m_onExit && m_viewModel && !m_viewModel->state().isSubmitting) m_onExit();
  });
  QVBoxLayout* column = m_page->column();

  m_submittingNotice = new QWidget();
  auto* noticeRow = new QHBoxLayout(m_submittingNotice);
  noticeRow->setContentsMargins(0, 0, 0, 14);
  m_submittingText = new QLabel(QStringLiteral("正在进入注销冷静期..."), m_submittingNotice);
  m_submittingText->setObjectName(QStringLiteral("accountCancellationSubmittingNotice"));
  m_submittingText->setAccessibleName(m_submittingText->text());
  noticeRow->addWidget(m_submittingText, 0, Qt::AlignHCenter);
  column->addWidget(m_submittingNotice);

  auto* choices = new QWidget();
  // The direction here is only a start value; relayout sets it from the width and text scale on
  // each resize.
  m_choicesLayout = new QBoxLayout(QBoxLayout::LeftToRight, choices);
  m_choicesLayout->setContentsMargins(0, 0, 0, 0);
  m_choicesLayout->setSpacing(10);
  m_email = new AccountCancellationCredentialCard(QStringLiteral("邮箱接收"), choices);
  m_email->setObjectName(QStringLiteral("accountCancellationEmailMethod"));
  m_phone = new AccountCancellationCredentialCard(QStringLiteral("手机号接收"), choices);
  m_phone->setObjectName(QStringLiteral("accountCancellationPhoneMethod"));
  m_choicesLayout->addWidget(m_email, 1);
  m_choicesLayout->addWidget(m_phone, 1);
  column->addWidget(choices);
  column->addSpacing(14);

  auto* codeRow = new QWidget();
  m_codeLayout = new QBoxLayout(QBoxLayout::LeftToRight, codeRow);
  m_codeLayout->setContentsMargins(0, 0, 0, 0);
  m_codeLayout->setSpacing(10);
  m_code = new QLineEdit(codeRow);
  m_code->setObjectName(QStringLiteral("accountCancellationCodeField"));
  m_code->setPlaceholderText(QStringLiteral("输入 6 位注销验证码"));
  m_code->setAccessibleName(QStringLiteral("验证码"));
  m_code->setInputMethodHints(Qt::ImhDigitsOnly);
  m_code->setFixedHeight(56);
  m_send = new QPushButton(codeRow);
  m_send->setObjectName(QStringLiteral("accountCancellationSendCodeButton"));
  m_send->setFixedHeight(56);
  m_send->setCursor(Qt::PointingHandCursor);
  m_codeLayout->addWidget(m_code, 1);
  m_codeLayout->addWidget(m_send);
  column->addWidget(codeRow);
  column->addSpacing(14);

  m_banner = new QLabel();
  m_banner->setObjectName(QStringLiteral("accountCancellationStatusBanner"));
  m_banner->setWordWrap(true);
  column->addWidget(m_banner);

  auto* acknowledgement = new QWidget();
  auto* ackRow = new QHBoxLayout(acknowledgement);
  ackRow->setContentsMargins(0, 12, 0, 0);
  ackRow->setSpacing(8);
  m_acknowledge = new QCheckBox(acknowledgement);
  m_acknowledge->setObjectName(QStringLiteral("accountCancellationAcknowledgement"));
  m_acknowledgeText = new QLabel(
      QStringLiteral("我已知晓账号将进入 7 天待注销流程，所有 Agent 将立即解绑，7 天内登录会取消账号正式注销。"),
      acknowledgement);
  m_acknowledgeText->setWordWrap(true);
  // The check box has no text of its own, because a QCheckBox label does not wrap. The sentence
  // sits in a separate label, so its text is handed over as the accessible name.
  m_acknowledge->setAccessibleName(m_acknowledgeText->text());
  // A plain label does not react to clicks; eventFilter makes it act as part of the check box.
  m_acknowledgeText->installEventFilter(this);
  ackRow->addWidget(m_acknowledge, 0, Qt::AlignTop);
  ackRow->addWidget(m_acknowledgeText, 1);
  column->addWidget(acknowledgement);
  column->addSpacing(18);

  m_actions = new AccountCancellationActionBar(QStringLiteral("返回账号安全"), QStringLiteral("确认注销"),
                                               QStringLiteral("accountCancellationBackToSecurityButton"),
                                               QStringLiteral("accountCancellationConfirmButton"), true);
  column->addWidget(m_actions);
  column->addStretch(1);

  connect(m_email, &QAbstractButton::clicked, this, [this] {
    if (m_viewModel) m_viewModel->selectCredential(QStringLiteral("email"));
  });
  connect(m_phone, &QAbstractButton::clicked, this, [this] {
    if (m_viewModel) m_viewModel->selectCredential(QStringLiteral("phone"));
  });
  // textEdited fires for user input only, not for setText, so the write in syncCode does not come
  // back here. The explicit syncCode also covers an edit the model turns down without emitting
  // changed.
  connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (m_viewModel) m_viewModel->updateCode(text);
    syncCode();
  });
  connect(m_send, &QPushButton::clicked, this, [this] {
    if (m_viewModel) runDetached(m_viewModel->sendCode(), QStringLiteral("Requesting a cancellation code failed"));
  });
  connect(m_acknowledge, &QCheckBox::toggled, this, [this](bool checked) {
    if (m_viewModel) m_viewModel->setAcknowledged(checked);
  });
  connect(m_actions->secondary(), &QPushButton::clicked, this, [this] {
    if (m_onExit && m_viewModel && !m_viewModel->state().isSubmitting) m_onExit();
  });
  // The button does not submit directly; requestConfirmation asks in the dialog first.
  connect(m_actions->primary(), &QPushButton::clicked, this,
          [this] { runDetached(requestConfirmation(), QStringLiteral("Confirming the cancellation failed")); });
  // Enter goes through the button, so it obeys the same conditions that refresh applied to it.
  connect(m_code, &QLineEdit::returnPressed, this, [this] {
    if (m_actions->primary()->isEnabled()) m_actions->primary()->click();
  });
  connect(viewModel, &AccountCancellationViewModel::changed, this, [this] { refresh(); });
  followAppearance(this, [this] { restyle(); });
  restyle();
  refresh();
}

// Makes the field show the code the model holds, which may differ from what was typed.
void AccountCancellationConfirmationPage::syncCode() {
  if (!m_viewModel) return;
  const QString code = m_viewModel->state().code;
  // Stops here when nothing differs, because setText would throw the caret to the end while the
  // user is editing in the middle of the code.
  if (m_code->text() == code) return;
  const QSignalBlocker block(m_code);
  m_code->setText(code);
  m_code->setCursorPosition(static_cast<int>(code.size()));
}

// Rewrites each state-dependent part of the page from the model, so it can run at any time and in
// any number. While submitting, all inputs and both ways out are disabled.
void AccountCancellationConfirmationPage::refresh() {
  if (!m_viewModel) return;
  const AccountCancellationState& state = m_viewModel->state();
  const bool submitting = state.isSubmitting;
  m_submittingNotice->setVisible(submitting);
  // The notice becomes visible without taking focus, so assistive tools have to be told about it.
  // The check skips the work when none is active.
  if (submitting && QAccessible::isActive()) {
    QAccessibleEvent event(m_submittingText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  m_page->setBackEnabled(!submitting);
  m_email->setEntry(state.email, state.selectedType == state.email.type, submitting);
  m_phone->setEntry(state.phone, state.selectedType == state.phone.type, submitting);
  syncCode();
  m_code->setEnabled(!submitting);
  // Sending wins over the countdown, and the countdown over the plain label. With 42 seconds left
  // the button reads "42s".
  if (state.isSending) {
    m_send->setText(QStringLiteral("发送中"));
  } else if (state.resendSeconds >= 1) {
    m_send->setText(QString::number(state.resendSeconds) + QStringLiteral("s"));
  } else {
    m_send->setText(QStringLiteral("发送"));
  }
  // A code can be requested only with a contact selected, no request under way and the countdown
  // at exactly 0.
  m_send->setEnabled(state.selectedType && !state.isSending && !submitting && state.resendSeconds == 0);
  // An empty message counts as no error, so the banner falls back to the hint instead of showing
  // an empty red box. restyle uses the same test for the colours.
  const bool hasError = state.errorMessage && !state.errorMessage->isEmpty();
  m_banner->setObjectName(hasError ? QStringLiteral("accountCancellationCodeError")
                                   : QStringLiteral("accountCancellationStatusBanner"));
  if (hasError) {
    m_banner->setText(*state.errorMessage);
  } else {
    m_banner->setText(state.selectedType == QStringLiteral("phone") ? QStringLiteral("验证码将发送到当前选择的手机号。")
                                                                    : QStringLiteral("验证码将发送到当前选择的邮箱。"));
  }
  {
    // Without the blocker, setChecked would emit toggled and write the value back into the model
    // in the middle of a refresh.
    const QSignalBlocker block(m_acknowledge);
    m_acknowledge->setChecked(state.isAcknowledged);
  }
  m_acknowledge->setEnabled(!submitting);
  m_actions->secondary()->setEnabled(!submitting);
  m_actions->primary()->setText(submitting ? QStringLiteral("处理中") : QStringLiteral("确认注销"));
  // m_dialogOpen keeps the button off while the dialog waits, even if the model changes meanwhile
  // and triggers another refresh.
  m_actions->primary()->setEnabled(state.canRequestConfirmation() && !m_dialogOpen);
  // The field border, field background and banner colours depend on the state as well as the
  // theme, so they are redone here.
  restyle();
}

// Runs on appearance changes and at the end of each refresh, so it must not call refresh itself.
void AccountCancellationConfirmationPage::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const bool verificationError = m_viewModel && m_viewModel->state().hasVerificationError;
  const bool submitting = m_viewModel && m_viewModel->state().isSubmitting;
  m_code->setFont(kitFont(15));
  QString input = account_style::input(colors, 18, verificationError);
  // Appended after the base sheet so that, between equally specific rules, this later background
  // wins.
  if (submitting) input += QStringLiteral("QLineEdit { background: %1; }").arg(styleSheetColor(colors.alternatePanel));
  // Setting a style sheet makes Qt restyle the widget even when the text is the same. The
  // comparison spares the field that work on refreshes that do not change its look.
  if (m_code->styleSheet() != input) m_code->setStyleSheet(input);
  m_send->setFont(kitFont(14));
  m_send->setStyleSheet(account_style::outlinedButton(colors, colors.accent, 18));
  const bool hasError =
      m_viewModel && m_viewModel->state().errorMessage && !m_viewModel->state().errorMessage->isEmpty();
  const QColor tone = hasError ? colors.danger : colors.success;
  m_banner->setFont(kitFont(13));
  m_banner->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 16px;"
                     " padding: 12px 14px; }")
          .arg(styleSheetColor(tone), styleSheetColor(alphaBlend(withOpacity(tone, 0.10), colors.panel)),
               styleSheetColor(withOpacity(tone, 0.18))));
  m_acknowledgeText->setFont(kitFont(13));
  m_acknowledgeText->setStyleSheet(account_style::label(colors.secondaryText));
  m_acknowledge->setStyleSheet(
      QStringLiteral("QCheckBox { background: transparent; padding-top: 2px; }"
                     "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %1; border-radius: 4px;"
                     " background: %2; }"
                     "QCheckBox::indicator:checked { border-color: %3; background: %3; }"
                     "QCheckBox::indicator:disabled { background: %4; }")
          .arg(styleSheetColor(colors.tertiaryText), styleSheetColor(colors.panel), styleSheetColor(colors.accent),
               styleSheetColor(colors.alternatePanel)));
  // Taken from the light theme on purpose of a fixed look: the notice keeps the same dark pill
  // whichever theme is active.
  const QColor pill = withOpacity(V4ThemeColors::light().primaryText, 0.88);
  m_submittingText->setFont(kitFont(13));
  m_submittingText->setStyleSheet(
      QStringLiteral("QLabel { color: %2; background: %1; border-radius: 18px; padding: 10px 18px; }")
          .arg(styleSheetColor(pill), styleSheetColor(colors.onToast)));
}

// Turns a mouse release on the sentence into a toggle of the check box. toggle emits toggled, so
// the model is updated by the same path as a click on the box itself.
bool AccountCancellationConfirmationPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_acknowledgeText && event->type() == QEvent::MouseButtonRelease && m_acknowledge->isEnabled()) {
    m_acknowledge->toggle();
    // The release is consumed here; with the box disabled it falls through to the normal handling.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void AccountCancellationConfirmationPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// Chooses between rows and columns for the contact cards and the code line. The two have separate
// limits, so they may switch at different sizes.
void AccountCancellationConfirmationPage::relayout() {
  const double scale = currentTextScale();
  // A page 400 wide leaves 352, so both groups are rows. At 360 it is 312: the cards stack, the
  // code line does not. At 340 it is 292 and both stack.
  const int available = std::min(680, width()) - 48;
  m_choicesLayout->setDirection(available >= 340 && scale <= 1.3 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  const bool stacked = available < 300 || scale > 1.5;
  m_codeLayout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // setFixedWidth sets both the minimum and the maximum, so both have to be released before the
  // button can fill a stacked row.
  if (stacked) {
    m_send->setMinimumWidth(0);
    m_send->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    m_send->setFixedWidth(96);
  }
}

// Asks once more in a dialog and submits only on a clear yes. The button state is not relied on:
// the conditions are tested again on entry, and m_dialogOpen rules out a second dialog.
QCoro::Task<void> AccountCancellationConfirmationPage::requestConfirmation() {
  if (m_dialogOpen || !m_viewModel || !m_viewModel->state().canRequestConfirmation()) co_return;
  // Made before the first suspension, while the page certainly exists. After the wait it tells
  // whether the page was destroyed in the meantime.
  const AwaitGuard guard(this);
  m_dialogOpen = true;
  refresh();
  std::optional<bool> answer;
  // A failure to show the dialog counts as no answer, so the code below still clears m_dialogOpen
  // and the button can be enabled again.
  try {
    answer = co_await AccountCancellationConfirmDialog::show(this);
  } catch (...) {
    answer.reset();
  }
  // Must come before any member is touched, since the page may be gone.
  if (!guard) co_return;
  m_dialogOpen = false;
  refresh();
  // Both false and an empty answer stop here. So does a page that was hidden while the dialog was
  // open.
  if (answer != true || !isVisible() || !m_onSubmit) co_return;
  // The copy lives in the coroutine, so the callable survives even if the page and its m_onSubmit
  // are destroyed during the request.
  const std::function<QCoro::Task<void>()> submit = m_onSubmit;
  co_await submit();
}

// ---- confirmation dialog ----

AccountCancellationConfirmDialog::AccountCancellationConfirmDialog(OverlayLayer* overlay)
    : ModalCard({.key = QStringLiteral("accountCancellationConfirmDialog"),
                 .cardKey = QStringLiteral("accountCancellationConfirmDialogCard"),
                 .margins = {22, 24, 22, 22},
                 .spacing = 0}) {
  m_title = new QLabel(QStringLiteral("确认注销账号"), card());
  m_title->setAlignment(Qt::AlignCenter);
  m_text =
      new QLabel(QStringLiteral("将会立即进入注销冷静期，所有 Agent 立即解绑，账号将会在七天后正式注销。"), card());
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setWordWrap(true);
  QVBoxLayout* column = this->column();
  column->addWidget(m_title);
  column->addSpacing(10);
  column->addWidget(m_text);
  column->addSpacing(18);
  auto* buttons = new QWidget(card());
  m_buttons = new QBoxLayout(QBoxLayout::LeftToRight, buttons);
  m_buttons->setContentsMargins(0, 0, 0, 0);
  m_buttons->setSpacing(10);
  m_cancel = new QPushButton(QStringLiteral("取消"), buttons);
  m_cancel->setObjectName(QStringLiteral("accountCancellationDialogCancelButton"));
  m_confirm = new QPushButton(QStringLiteral("确认注销"), buttons);
  m_confirm->setObjectName(QStringLiteral("accountCancellationDialogConfirmButton"));
  for (QPushButton* button : {m_cancel, m_confirm}) {
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    m_buttons->addWidget(button, 1);
  }
  column->addWidget(buttons);
  connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
  connect(m_confirm, &QPushButton::clicked, this, [this] { answer(true); });
  // Opened only after all labels and buttons exist, because restyle and layoutCard use them.
  open(overlay);
  // Cancel gets the focus, so a stray key press does not confirm the closing of the account.
  m_cancel->setFocus();
}

// Returns true for confirm, false for cancel, and empty when there was no overlay or no choice.
// The dialog opens in its constructor, and the wait begins before control returns to the event
// loop, so no click is missed.
QCoro::Task<std::optional<bool>> AccountCancellationConfirmDialog::show(QWidget* context) {
  OverlayLayer* overlay = OverlayLayer::of(context);
  if (!overlay) co_return std::nullopt;
  auto* dialog = new AccountCancellationConfirmDialog(overlay);
  const int value = co_await qCoro(dialog, &AccountCancellationConfirmDialog::answered);
  if (value < 0) co_return std::nullopt;
  co_return value == 1;
}

// Closes the dialog with a result; an empty value means it ended without a choice.
void AccountCancellationConfirmDialog::answer(std::optional<bool> value) {
  if (m_closed) return;
  // Set before the signal, so a second click or a call made while the signal is handled does
  // nothing.
  m_closed = true;
  // The signal carries an int: 1 for yes, 0 for no, -1 for no choice. show turns it back, so both
  // places must agree.
  Q_EMIT answered(value ? (*value ? 1 : 0) : -1);
  closeCard();
}

void AccountCancellationConfirmDialog::restyle() {
  // The base styling goes first so that the card style set below replaces it.
  ModalCard::restyle();
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // The id selector keeps the background off the card's children. It repeats the cardKey from the
  // constructor, so the two have to change together.
  card()->setStyleSheet(QStringLiteral("#accountCancellationConfirmDialogCard { background: %1; border-radius: 18px; }")
                            .arg(styleSheetColor(colors.panel)));
  m_title->setFont(kitFont(19, QFont::DemiBold));
  m_title->setStyleSheet(account_style::label(colors.primaryText));
  m_text->setFont(kitFont(14));
  m_text->setStyleSheet(account_style::label(colors.secondaryText));
  m_cancel->setFont(kitFont(15, QFont::Medium));
  m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 22px;"
                                         " padding: 0 16px; }")
                              .arg(styleSheetColor(colors.alternatePanel), styleSheetColor(colors.primaryText)));
  m_confirm->setFont(kitFont(15, QFont::Medium));
  m_confirm->setStyleSheet(account_style::filledButton(colors.danger, colors, 22));
}

// Based on the light theme's text colour in each theme, so the backdrop stays dark in dark mode
// too.
QColor AccountCancellationConfirmDialog::barrierColor() const {
  return withOpacity(V4ThemeColors::light().primaryText, 0.35);
}

// Sizes and centres the card within this widget. The locals hide the widget's own width(),
// height() and card(), hence the explicit this->.
void AccountCancellationConfirmDialog::layoutCard() {
  const int width = std::max(0, std::min(420, this->width() - 56));
  // A window 360 wide gives a card of 304 with the buttons side by side; at 330 it is 274 and they
  // stack. The direction is set before measuring because it changes the height needed.
  const bool sideBySide = width >= 280 && currentTextScale() <= 1.3;
  m_buttons->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  QWidget* card = this->card();
  card->setFixedWidth(width);
  card->adjustSize();
  // Capped to leave 24 pixels above and below, but the next line never goes under the card's
  // minimum. In a very low window the card may therefore reach past the bottom, while its top
  // stays at 24 or lower.
  const int height = std::min(card->sizeHint().height(), std::max(0, this->height() - 48));
  card->setFixedHeight(std::max(height, card->minimumSizeHint().height()));
  card->move((this->width() - width) / 2, std::max(24, (this->height() - card->height()) / 2));
}

// ---- coordinator ----

AccountCancellationFlowCoordinator::AccountCancellationFlowCoordinator(
    std::shared_ptr<AuthRepository> repository, std::function<void()> onExit,
    std::function<QCoro::Task<void>(AccountCancellationResult)> onCompleted, Clock* clock, QWidget* parent)
    : QWidget(parent),
      m_onExit(std::move(onExit)),
      m_onCompleted(std::move(onCompleted)),
      m_viewModel(new AccountCancellationViewModel(std::move(repository), clock, this)),
      m_routes(new Navigator(this)) {
  setObjectName(QStringLiteral("accountCancellationFlow"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_routes);
  // Uses the member m_onExit, as the parameter was already moved from.
  m_routes->setFirstRoute(new AccountCancellationNoticePage(m_viewModel, m_onExit, [this] { pushConfirmation(); }));
  // Started after the notice page exists, so that page is already listening when the model reports
  // progress.
  runDetached(m_viewModel->loadCredentials(), QStringLiteral("Loading credentials failed"));
}

// Runs before the base class deletes the child widgets, so the model is told to stop while the
// pages still exist.
AccountCancellationFlowCoordinator::~AccountCancellationFlowCoordinator() { m_viewModel->dispose(); }

// Keeps the outer navigator from popping the flow while a request is being submitted.
void AccountCancellationFlowCoordinator::attachTo(Navigator* outer) {
  // The blocker is stored outside this object and may be asked after the model is gone. The weak
  // pointer then reads as null and the pop is not blocked.
  const QPointer<AccountCancellationViewModel> model(m_viewModel);
  outer->setPopBlocker(this, [model] { return model && model->state().isSubmitting; });
}

void AccountCancellationFlowCoordinator::pushConfirmation() {
  // A depth above 1 means the confirmation page is already there, so a second click on continue
  // adds nothing.
  if (m_routes->depth() > 1) return;
  m_routes->pushPage(new AccountCancellationConfirmationPage(m_viewModel, m_onExit, [this] { return submit(); }));
}

// Runs the request and hands a result to the completion callback. An empty result ends it quietly
// here; the page shows whatever the model reports.
QCoro::Task<void> AccountCancellationFlowCoordinator::submit() {
  const AwaitGuard guard(this);
  const std::optional<AccountCancellationResult> result = co_await m_viewModel->submit();
  if (!guard || !result || !m_onCompleted) co_return;
  // Callback and result are held in the coroutine, because completing may remove this coordinator
  // while the callback is still running.
  const std::function<QCoro::Task<void>(AccountCancellationResult)> completed = m_onCompleted;
  const AccountCancellationResult done = *result;
  co_await completed(done);
}

// ---- success page ----

QString AccountCancellationSuccessPage::formatDate(const QDateTime& finalizeAt) {
  // Converted to local time first, since the day can differ: 20:00 UTC on 4 March is already 5
  // March at UTC+8. Month and day are not padded, so that gives 3月5日.
  const QDate date = finalizeAt.toLocalTime().date();
  return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

// Shows the final date and one way on, back to the login page. The body reads m_result, as the
// parameter was moved into it.
AccountCancellationSuccessPage::AccountCancellationSuccessPage(AccountCancellationResult result,
                                                               std::function<void()> onReturnToLogin, QWidget* parent)
    : QWidget(parent), m_result(std::move(result)) {
  setObjectName(QStringLiteral("accountCancellationSuccessPage"));
  AccountPage* page =
      cancellationPage(QStringLiteral("注销申请已提交"), QStringLiteral("accountCancellationSuccessBack"), this);
  auto* summary = new AccountPanel(8, 22);
  summary->setObjectName(QStringLiteral("accountCancellationSummary"));
  auto* icon = new QLabel(summary);
  icon->setFixedSize(56, 56);
  auto* heading = new QLabel(QStringLiteral("账号已进入注销流程"), summary);
  auto* date = new QLabel(QStringLiteral("正式注销日期：") + formatDate(m_result.finalizeAt), summary);
  date->setObjectName(QStringLiteral("accountCancellationFinalizeDate"));
  auto* note = new QLabel(QStringLiteral("在此日期前重新登录会取消正式注销。已解绑的 Agent 不会自动恢复。"), summary);
  note->setWordWrap(true);
  for (QLabel* label : {heading, date, note}) label->setAlignment(Qt::AlignCenter);
  QVBoxLayout* column = summary->column();
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(14);
  column->addWidget(heading);
  column->addSpacing(14);
  column->addWidget(date);
  column->addSpacing(16);
  column->addWidget(note);
  page->column()->addWidget(summary);
  page->column()->addSpacing(24);
  auto* back = new QPushButton(QStringLiteral("回到登录页"));
  back->setObjectName(QStringLiteral("accountCancellationReturnButton"));
  back->setFixedHeight(48);
  back->setCursor(Qt::PointingHandCursor);
  page->column()->addWidget(back);
  page->column()->addStretch(1);
  connect(back, &QPushButton::clicked, this, [onReturnToLogin = std::move(onReturnToLogin)] {
    if (onReturnToLogin) onReturnToLogin();
  });
  // Both icons are pixmaps with the colour painted in, so they have to be drawn again on each
  // appearance change, unlike text that only needs a new style.
  const auto restyle = [this, icon, heading, date, note, back] {
    const V4ThemeColors colors = V4ThemeColors::of(this);
    icon->setPixmap(
        accountGlyphPixmap(this, QSize(56, 56), QRectF(9, 9, 38, 38), account_icons::schedule(), colors.warning));
    heading->setFont(kitFont(20, QFont::DemiBold));
    heading->setStyleSheet(account_style::label(colors.primaryText));
    date->setFont(kitFont(15));
    date->setStyleSheet(account_style::label(colors.primaryText));
    note->setFont(kitFont(14));
    note->setStyleSheet(account_style::label(colors.secondaryText));
    back->setFont(kitFont(15, QFont::Medium));
    back->setStyleSheet(account_style::outlinedButton(colors, colors.primaryText, 14));
    // The pixmap is made in device pixels but painted in logical ones: at a ratio of 2 it holds 40
    // by 40 pixels, while the glyph is still drawn in a 20 by 20 box.
    const qreal iconDpr = back->devicePixelRatioF();
    QPixmap login(QSize(20, 20) * iconDpr);
    login.setDevicePixelRatio(iconDpr);
    login.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the pixmap is copied into the icon.
      QPainter painter(&login);
      paintIconGlyph(painter, QRectF(0, 0, 20, 20), account_icons::login(), colors.primaryText);
    }
    back->setIcon(QIcon(login));
  };
  followAppearance(this, restyle);
  restyle();
}

}  // namespace tovan
