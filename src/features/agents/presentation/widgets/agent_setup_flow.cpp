/*
 * Runs the add-agent form: platform choice, pairing code generation, the copy card and the install
 * guide. The view model holds the state; widgets send user actions to it, and its changed signal
 * leads to refresh(), which reads everything again and updates the widgets. Generating is a
 * coroutine that may first ask for confirmation, then awaits the model and reports a refusal
 * through a callback. Because the widget or the model can go away during those waits, both are
 * checked after each one. The buttons and the copy card paint themselves and hold only display
 * state.
 */
#include "features/agents/presentation/widgets/agent_setup_flow.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/async/await_guard.h"
#include "core/async/detached.h"
#include "features/agents/presentation/providers/agent_setup_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_field.h"
#include "features/agents/presentation/widgets/agent_pairing_code_regenerate_confirm_dialog.h"
#include "features/agents/presentation/widgets/manual_install_guide.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

const IconGlyph kAgentSetupPinGlyph{QStringLiteral("assets/images/agent_setup/pin.svg")};
const IconGlyph kAgentSetupQuickGlyph{QStringLiteral("assets/images/agent_setup/quick_access.svg")};
const IconGlyph kAgentSetupManualGlyph{QStringLiteral("assets/images/agent_setup/manual_install.svg")};

// Any name other than "macOS" gets the Windows glyph, so a new platform needs its own case here.
IconGlyph agentSetupPlatformGlyph(const QString& platform) {
  return IconGlyph{platform == QStringLiteral("macOS") ? QStringLiteral("assets/images/agent_setup/macos.svg")
                                                       : QStringLiteral("assets/images/agent_setup/windows.svg")};
}

// A fixed-size glyph in the accent colour.
class AgentSetupGlyphView : public QWidget {
 public:
  AgentSetupGlyphView(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setGlyph(const IconGlyph& glyph) {
    if (m_glyph == glyph) return;
    m_glyph = glyph;
    // The object name carries the icon's file name, for example
    // "agentSetupModeIcon-quick_access.svg", so the shown icon can be told from outside.
    setObjectName(QStringLiteral("agentSetupModeIcon-") + glyph.assetPath.section(QLatin1Char('/'), -1));
    update();
  }
  IconGlyph glyph() const { return m_glyph; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIconGlyph(painter, QRectF(rect()), m_glyph, V4ThemeColors::of(this).accent);
  }

 private:
  IconGlyph m_glyph;
};

// Wraps long texts; font and colour are left to restyle(), as they depend on the appearance.
QLabel* agentSetupLabel(QWidget* parent, const QString& key) {
  auto* label = new QLabel(parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  return label;
}

QString agentSetupTextStyle(const QColor& color) {
  return QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(color));
}

}  // namespace

// ---- GeneratePairingCodeButton ----

GeneratePairingCodeButton::GeneratePairingCodeButton(QWidget* parent)
    : QAbstractButton(parent), m_spin(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("agentSetupGenerateButton"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  m_spin->setStartValue(0.0);
  // The animated value is in degrees here, unlike an animation running from 0 to 1, and is
  // converted when the arc is drawn.
  m_spin->setEndValue(360.0);
  m_spin->setDuration(900);
  m_spin->setLoopCount(-1);
  connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    m_angle = value.toDouble();
    update();
  });
  followAppearance(this);
}

// Disabling the button blocks clicks and keys until the model reports that generating has ended.
void GeneratePairingCodeButton::setGenerating(bool generating) {
  if (m_generating == generating) return;
  m_generating = generating;
  setEnabled(!generating);
  updateSpinner();
  update();
}

// Called when the generating state changes and on show and hide, so the endless animation runs
// only while there is something to see.
void GeneratePairingCodeButton::updateSpinner() {
  if (m_generating && isVisible()) {
    if (m_spin->state() != QAbstractAnimation::Running) m_spin->start();
  } else {
    m_spin->stop();
  }
}

void GeneratePairingCodeButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  updateSpinner();
}

void GeneratePairingCodeButton::hideEvent(QHideEvent* event) {
  // updateSpinner() stops the animation here because isVisible() is already false when the hide
  // event arrives.
  QAbstractButton::hideEvent(event);
  updateSpinner();
}

QSize GeneratePairingCodeButton::sizeHint() const {
  const QFontMetrics metrics(kitFont(13, QFont::DemiBold));
  // Padding 14, icon 16, gap 6, text, padding 14: a 60 px text gives 110. The height is at least
  // 34 and grows with larger fonts.
  return {14 + 16 + 6 + metrics.horizontalAdvance(text()) + 14, std::max(34, metrics.height() + 14)};
}

void GeneratePairingCodeButton::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = colors.accent;
  // Generating is tested first, so the faded fill wins over the pressed one.
  if (m_generating)
    fill = withAlpha(colors.accent, 0.6);
  else if (isDown())
    fill = alphaBlend(withAlpha(colors.primaryText, 0.12), colors.accent);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // A radius of half the height gives fully round ends at any height.
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QColor foreground = colors.surface;
  const QRectF icon(14, (height() - 16) / 2.0, 16, 16);
  if (m_generating) {
    painter.setPen(QPen(foreground, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Sixteenths of a degree, negative for a clockwise turn: an angle of 90 starts at -1440. The
    // inset of 1 is half the pen width, which keeps the stroke inside the icon box.
    painter.drawArc(icon.adjusted(1, 1, -1, -1), int(-m_angle * 16), 270 * 16);
  } else {
    paintIconGlyph(painter, icon, kAgentSetupPinGlyph, foreground);
  }
  painter.setPen(foreground);
  painter.setFont(kitFont(13, QFont::DemiBold));
  // The text starts at 36, after the icon's right edge at 30 and the gap. At the hinted width of
  // 110 it gets 62 px for a 60 px text, so rounding does not clip it.
  painter.drawText(QRectF(icon.right() + 6, 0, width() - icon.right() - 6 - 12, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
  if (hasFocus()) {
    painter.setPen(QPen(colors.primaryText, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2 - 1, box.height() / 2 - 1);
  }
}

// ---- AgentSetupPlatformButton ----

AgentSetupPlatformButton::AgentSetupPlatformButton(const QString& platform, QWidget* parent)
    : QAbstractButton(parent), m_platform(platform) {
  // The name ends in the platform, which tells the otherwise equal buttons apart.
  setObjectName(QStringLiteral("agentSetupPlatform-") + platform);
  setText(platform);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(44);
  followAppearance(this);
}

// The mark is set from the model's state and not by the click itself, so the buttons cannot
// disagree with the model.
void AgentSetupPlatformButton::setChosen(bool chosen) {
  if (m_chosen == chosen) return;
  m_chosen = chosen;
  update();
}

QSize AgentSetupPlatformButton::sizeHint() const {
  const QFontMetrics metrics(kitFont(14, QFont::Medium));
  return {20 + 8 + metrics.horizontalAdvance(text()) + 32, 44};
}

void AgentSetupPlatformButton::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The chosen border outranks the focus border: a chosen button looks the same with and without
  // focus.
  painter.setPen(
      QPen(m_chosen ? colors.accent : (hasFocus() ? colors.secondaryText : colors.border), m_chosen ? 1.5 : 1));
  QColor fill = m_chosen ? colors.accentSoft : colors.surface;
  if (isDown()) fill = alphaBlend(withAlpha(colors.primaryText, 0.06), fill);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 12, 12);
  const QFont font = kitFont(14, QFont::Medium);
  const int textWidth = QFontMetrics(font).horizontalAdvance(text());
  const double contentWidth = 20 + 8 + textWidth;
  // Centres icon and text together but never starts left of 8. With a width of 160 and a 52 px
  // text the content is 80, the icon starts at 40 and the text at 68; in a narrow button the text
  // runs out on the right instead.
  const double left = std::max(8.0, (width() - contentWidth) / 2);
  const QColor foreground = m_chosen ? colors.accent : colors.primaryText;
  paintIconGlyph(painter, QRectF(left, (height() - 20) / 2.0, 20, 20), agentSetupPlatformGlyph(m_platform), foreground);
  painter.setPen(foreground);
  painter.setFont(font);
  painter.drawText(QRectF(left + 28, 0, width() - left - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- GeneratedSetupCopyCard ----

GeneratedSetupCopyCard::GeneratedSetupCopyCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("agentSetupCopyCard"));
  // The card is a plain widget that acts as a button, so it needs its own accessible name, pointer
  // and focus policy.
  setAccessibleName(QStringLiteral("点击复制"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 14);
  column->setSpacing(8);
  m_heading = new QLabel(QStringLiteral("点击复制"), this);
  // Both labels let the mouse through, so the card itself gets the click wherever it lands.
  m_heading->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("agentSetupCopyText"));
  m_text->setWordWrap(true);
  // Plain text shows the copied content literally; automatic detection could read parts of it as
  // markup.
  m_text->setTextFormat(Qt::PlainText);
  m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(m_heading);
  column->addWidget(m_text);
  restyle();
  followAppearance(this, [this] { restyle(); });
}

void GeneratedSetupCopyCard::setText(const QString& text) {
  if (m_text->text() != text) m_text->setText(text);
}

QString GeneratedSetupCopyCard::text() const { return m_text->text(); }

void GeneratedSetupCopyCard::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_heading->setFont(kitFont(13, QFont::DemiBold));
  m_heading->setStyleSheet(agentSetupTextStyle(colors.accent));
  m_text->setFont(kitFont(13));
  m_text->setStyleSheet(agentSetupTextStyle(colors.primaryText));
  update();
}

void GeneratedSetupCopyCard::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Focus and hover share the accent border, so keyboard users see where they are; the tinted fill
  // is for hover alone.
  painter.setPen(QPen(hasFocus() || m_hovered ? colors.accent : colors.border, 1));
  painter.setBrush(m_hovered ? alphaBlend(withAlpha(colors.accent, 0.05), colors.panel) : colors.panel);
  painter.drawRoundedRect(box, 12, 12);
}

void GeneratedSetupCopyCard::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release and only inside the card, so dragging off before letting go cancels the copy.
  // Without a handler the event goes to the base class.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onCopy) {
    m_onCopy();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void GeneratedSetupCopyCard::keyPressEvent(QKeyEvent* event) {
  // The standard copy shortcut works as well as the usual activation keys, since copying is all
  // the card does.
  if (m_onCopy && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space ||
                   event->matches(QKeySequence::Copy))) {
    m_onCopy();
    return;
  }
  QWidget::keyPressEvent(event);
}

void GeneratedSetupCopyCard::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QWidget::enterEvent(event);
}

void GeneratedSetupCopyCard::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QWidget::leaveEvent(event);
}

// ---- AgentSetupFlow ----

AgentSetupFlow::AgentSetupFlow(AgentSetupViewModel* viewModel, CopyAction onCopy, BlockedAction onGenerateBlocked,
                               QWidget* parent)
    : QWidget(parent),
      m_viewModel(viewModel),
      m_onCopy(std::move(onCopy)),
      m_onGenerateBlocked(std::move(onGenerateBlocked)) {
  setObjectName(QStringLiteral("agentSetupFlow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The field has its own connection to the same model, so refresh() does not touch the nickname.
  m_nicknameField = new AgentNicknameField(viewModel, this);
  column->addWidget(m_nicknameField);
  column->addSpacing(14);

  // Platforms.
  m_platforms = new QWidget(this);
  m_platforms->setObjectName(QStringLiteral("agentSetupPlatformSelector"));
  auto* platformColumn = new QVBoxLayout(m_platforms);
  // The gap below belongs to the selector's own margin, so it disappears together with the
  // selector when that is hidden.
  platformColumn->setContentsMargins(0, 0, 0, 14);
  platformColumn->setSpacing(8);
  m_platformCaption = agentSetupLabel(m_platforms, QStringLiteral("agentSetupPlatformCaption"));
  m_platformCaption->setText(QStringLiteral("选择安装平台"));
  platformColumn->addWidget(m_platformCaption);
  auto* platformRow = new QHBoxLayout;
  platformRow->setSpacing(10);
  // The buttons are made once for the fixed list; refresh() later shows or hides the selector as a
  // whole.
  for (const QString& platform : AgentSetupViewModel::kPlatforms) {
    auto* button = new AgentSetupPlatformButton(platform, m_platforms);
    // The platform is captured by value, because the loop variable is gone by the time of a click.
    connect(button, &QAbstractButton::clicked, this, [this, platform] {
      if (m_viewModel) m_viewModel->selectPlatform(platform);
    });
    platformRow->addWidget(button, 1);
    m_platformButtons.append(button);
  }
  platformColumn->addLayout(platformRow);
  m_platformMissing = agentSetupLabel(m_platforms, QStringLiteral("agentSetupPlatformMissing"));
  m_platformMissing->setText(QStringLiteral("请选择安装平台"));
  platformColumn->addWidget(m_platformMissing);
  column->addWidget(m_platforms);

  // Header: icon, title, generate button.
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* icon = new AgentSetupGlyphView(24, this);
  // Stored under a general widget type, as the glyph class is local to this .cpp; refresh() casts
  // it back, so nothing else may be assigned to it.
  m_modeIcon = icon;
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("agentSetupTitle"));
  m_generate = new GeneratePairingCodeButton(this);
  connect(m_generate, &QAbstractButton::clicked, this,
          [this] { runDetached(generate(), QStringLiteral("pairing code")); });
  header->addWidget(icon, 0, Qt::AlignVCenter);
  header->addWidget(m_title, 1, Qt::AlignVCenter);
  header->addWidget(m_generate, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addSpacing(10);

  m_description = agentSetupLabel(this, QStringLiteral("agentSetupDescription"));
  column->addWidget(m_description);
  column->addSpacing(6);
  m_note = agentSetupLabel(this, QStringLiteral("agentSetupValidityNote"));
  m_note->setText(kValidityNote);
  column->addWidget(m_note);
  m_error = agentSetupLabel(this, QStringLiteral("agentSetupGenerationError"));
  m_error->setContentsMargins(0, 6, 0, 0);
  column->addWidget(m_error);

  m_copyCard = new GeneratedSetupCopyCard(this);
  // Reads the text from the model at the moment of the click instead of from the label. Both the
  // text and its success message must be present, or nothing is copied.
  m_copyCard->setOnCopy([this] {
    if (!m_viewModel || !m_onCopy) return;
    const std::optional<QString> text = m_viewModel->copyText();
    const std::optional<QString> message = m_viewModel->copySuccessMessage();
    if (text && message) m_onCopy(*text, *message);
  });
  column->addSpacing(12);
  column->addWidget(m_copyCard);

  // A fixed place in the column for a guide that comes and goes; it can be swapped without
  // touching the rest of the layout.
  m_guideSlot = new QWidget(this);
  auto* guideLayout = new QVBoxLayout(m_guideSlot);
  guideLayout->setContentsMargins(0, 12, 0, 0);
  column->addWidget(m_guideSlot);

  // Connected before the first refresh() at the end, which fills in the state the model already
  // has.
  if (viewModel) connect(viewModel, &AgentSetupViewModel::changed, this, [this] { refresh(); });
  restyle();
  followAppearance(this, [this] { restyle(); });
  refresh();
}

// Derives every widget from the model's present state, so it can run any number of times and in
// any order of changes. Once the model is gone it returns and leaves the last state on display.
void AgentSetupFlow::refresh() {
  AgentSetupViewModel* model = m_viewModel;
  if (!model) return;
  const bool manual = model->mode() == AgentSetupMode::manualInstall;
  m_platforms->setVisible(!model->availablePlatforms().isEmpty());
  for (AgentSetupPlatformButton* button : std::as_const(m_platformButtons)) {
    // Compares an optional with a string: with no platform selected, no button matches and none is
    // marked.
    button->setChosen(model->platform() == button->platform());
  }
  m_platformMissing->setVisible(model->isPlatformMissing());
  static_cast<AgentSetupGlyphView*>(m_modeIcon)->setGlyph(manual ? kAgentSetupManualGlyph : kAgentSetupQuickGlyph);
  m_title->setText(model->title());
  m_generate->setText(model->generateButtonLabel());
  m_generate->setGenerating(model->isGenerating());
  // The label may have changed length, so the layout must ask for the size hint again.
  m_generate->updateGeometry();
  m_description->setText(model->description());
  const std::optional<QString> error = model->generationError();
  m_error->setText(error.value_or(QString()));
  m_error->setVisible(error.has_value());
  const std::optional<QString> copyText = model->copyText();
  // The card needs a code, a text and a success message; with one of them absent it is hidden and
  // keeps its old text.
  const bool showCard = model->hasCode() && copyText && model->copySuccessMessage();
  if (showCard) m_copyCard->setText(*copyText);
  m_copyCard->setVisible(showCard);
  const std::optional<QString> platform = model->platform();
  // The guide is rebuilt only when the platform differs. Going from macOS to Windows replaces it,
  // while a change of code or error leaves the same guide and whatever state it holds.
  if (!platform) {
    // deleteLater() waits for the event loop, so the old guide is not destroyed in the middle of
    // the current call.
    if (m_guide) m_guide->deleteLater();
    // Cleared by hand because the guide still exists until then, and the next refresh() would take
    // it for the current one.
    m_guide.clear();
  } else if (!m_guide || m_guide->platform() != *platform) {
    if (m_guide) m_guide->deleteLater();
    m_guide = new ManualInstallGuide(*platform, m_guideSlot);
    m_guideSlot->layout()->addWidget(m_guide);
  }
  m_guideSlot->setVisible(platform.has_value());
}

// Sets fonts and colours only; texts and visibility belong to refresh(), so the two can run
// independently.
void AgentSetupFlow::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_platformCaption->setFont(kitFont(13, QFont::Medium));
  m_platformCaption->setStyleSheet(agentSetupTextStyle(colors.secondaryText));
  m_platformMissing->setFont(kitFont(12));
  m_platformMissing->setStyleSheet(agentSetupTextStyle(colors.danger));
  m_title->setFont(kitFont(16, QFont::DemiBold));
  m_title->setStyleSheet(agentSetupTextStyle(colors.primaryText));
  m_description->setFont(kitFont(13));
  m_description->setStyleSheet(agentSetupTextStyle(colors.secondaryText));
  m_note->setFont(kitFont(12));
  m_note->setStyleSheet(agentSetupTextStyle(colors.accent));
  m_error->setFont(kitFont(12.5));
  m_error->setStyleSheet(agentSetupTextStyle(colors.danger));
  // The button paints its own text and measures it in sizeHint(), so the layout is told to ask
  // again.
  m_generate->updateGeometry();
  update();
}

// Runs in up to two waits: the question, then the generation. Success needs no report here, as the
// model's changed signal brings the new code into view.
QCoro::Task<void> AgentSetupFlow::generate() {
  AgentSetupViewModel* model = m_viewModel;
  // isGenerating() is still false while the question is open, so m_confirming covers that time and
  // a second click cannot open a second dialog.
  if (!model || model->isGenerating() || m_confirming) co_return;
  // Tells after each wait whether this widget still exists; from then on members are reached
  // through the guard.
  AwaitGuard<AgentSetupFlow> guard(this);
  // Asks only when a shown code would really be replaced. If the model cannot generate now, the
  // question is skipped and the call below yields the refusal to report.
  if (model->hasCode() && model->canGenerateCode()) {
    m_confirming = true;
    const bool confirmed = co_await showAgentPairingCodeRegenerateConfirmDialog(this);
    if (!guard) co_return;
    // Reset before the answer is looked at, so cancelling leaves the button usable for another
    // try.
    guard->m_confirming = false;
    if (!confirmed || !guard->m_viewModel) co_return;
  }
  // A weak pointer of its own, since the model may be destroyed during the wait while this widget
  // lives on.
  const QPointer<AgentSetupViewModel> target = guard->m_viewModel;
  const bool created = co_await target->generateCode();
  if (!guard || created || !target) co_return;
  QString message = AgentNicknameField::kMissingText;
  // The first match wins: with both nickname and platform missing, the nickname is reported and
  // the platform comes up on the next try.
  if (target->isNicknameMissing()) {
    message = AgentNicknameField::kMissingText;
  } else if (target->isPlatformMissing()) {
    message = QStringLiteral("请选择安装平台");
  } else if (const std::optional<QString> error = target->generationError()) {
    message = *error;
  }
  if (guard->m_onGenerateBlocked) guard->m_onGenerateBlocked(message);
}

}  // namespace tovan
