/*
 * Lays out the framed input area, decides when a send is allowed and turns clicks and keys into
 * signals. The text is not kept here: the controller's valueChanged refreshes the send button, and
 * a click or Enter asks isSendable again before sendRequested goes out. Colours come from the
 * theme in two ways, through style sheets set in restyle and through direct painting of the frame,
 * so a change of appearance has to renew both.
 */
#include "features/chat/presentation/composer/chat_composer_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer_icon_button.h"
#include "features/chat/presentation/composer/chat_composer_text_field.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

constexpr int kComposerBarRadius = 14;

// Keeps the alpha channel, which the translucent colours of the disabled button need: red at alpha
// 128 becomes "#80ff0000".
QString composerBarColor(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

ChatComposerBar::ChatComposerBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chat-composer-bar"));
  setAttribute(Qt::WA_TranslucentBackground, false);
  auto* column = new QVBoxLayout(this);
  // The 1 px margins keep the children off the border that paintEvent draws along the edge.
  column->setContentsMargins(1, 1, 1, 6);
  column->setSpacing(0);

  auto* fieldRow = new QHBoxLayout();
  fieldRow->setContentsMargins(4, 2, 6, 0);
  fieldRow->setSpacing(0);
  m_field = new ChatComposerTextField(this);
  fieldRow->addWidget(m_field, 1);
  m_cancel = new ChatComposerIconButton(ChatComposerIconButton::Icon::stopCircle, QStringLiteral("取消智能体任务"),
                                        QStringLiteral("chat-composer-cancel-button"), this);
  m_cancel->setFocusPolicy(Qt::NoFocus);  // part of the field's tap region: the field keeps the focus
  m_cancel->hide();
  fieldRow->addWidget(m_cancel, 0, Qt::AlignTop);
  column->addLayout(fieldRow);

  m_divider = new QWidget(this);
  m_divider->setFixedHeight(1);
  column->addWidget(m_divider);
  column->addSpacing(4);

  m_buttonRow = new QHBoxLayout();
  m_buttonRow->setContentsMargins(6, 0, 8, 0);
  m_buttonRow->setSpacing(2);
  m_attachment = new ChatComposerIconButton(ChatComposerIconButton::Icon::plus, QStringLiteral("发送附件"),
                                            QStringLiteral("chat-composer-attachment-button"), this);
  m_emoji = new ChatComposerIconButton(ChatComposerIconButton::Icon::smile, QStringLiteral("表情"),
                                       QStringLiteral("chat-composer-emoji-button"), this);
  m_voice = new ChatComposerIconButton(ChatComposerIconButton::Icon::microphone, QStringLiteral("语音输入（开发中）"),
                                       QStringLiteral("chat-composer-voice-button"), this);
  m_send = new QPushButton(QStringLiteral("发送"), this);
  m_send->setObjectName(QStringLiteral("chat-composer-send-button"));
  m_send->setMinimumSize(56, 32);
  m_send->setCursor(Qt::PointingHandCursor);
  m_buttonRow->addWidget(m_attachment);
  m_buttonRow->addWidget(m_emoji);
  m_buttonRow->addStretch(1);
  m_buttonRow->addWidget(m_voice);
  m_buttonRow->addSpacing(4);
  m_buttonRow->addWidget(m_send);
  column->addLayout(m_buttonRow);

  connect(m_attachment, &QAbstractButton::clicked, this, &ChatComposerBar::attachmentRequested);
  connect(m_emoji, &QAbstractButton::clicked, this, &ChatComposerBar::emojiRequested);
  connect(m_voice, &QAbstractButton::clicked, this, &ChatComposerBar::voiceRequested);
  connect(m_cancel, &QAbstractButton::clicked, this, &ChatComposerBar::cancelTaskRequested);
  connect(m_send, &QPushButton::clicked, this, [this] {
    if (isSendable()) Q_EMIT sendRequested();
  });
  connect(m_field, &ChatComposerTextField::enterPressed, this, &ChatComposerBar::onEnter);
  connect(m_field, &ChatComposerTextField::textEdited, this, &ChatComposerBar::textEdited);
  connect(m_field, &ChatComposerTextField::tapped, this, &ChatComposerBar::fieldTapped);
  restyle();
  followAppearance(this, [this] { restyle(); });
  // Without a controller or attachments the send button starts disabled.
  refreshSendable();
}

ChatComposerBar::~ChatComposerBar() = default;

// Null is allowed: the text then counts as empty, and Enter is ignored even if attachments are
// waiting. Returning early for the same controller avoids a second connection to it.
void ChatComposerBar::setController(MentionTextEditingController* controller) {
  if (controller == m_controller) return;
  // Otherwise edits in the previous controller would go on refreshing this bar.
  if (m_controllerConnection) disconnect(m_controllerConnection);
  m_controller = controller;
  if (controller) {
    m_controllerConnection =
        connect(controller, &MentionTextEditingController::valueChanged, this, &ChatComposerBar::refreshSendable);
  }
  m_field->setController(controller);
  refreshSendable();
}

void ChatComposerBar::setHintText(const QString& hint) { m_field->setPlaceholderText(hint); }

void ChatComposerBar::setHasPendingAttachments(bool pending) {
  m_hasPendingAttachments = pending;
  refreshSendable();
}

void ChatComposerBar::setShowCancelTask(bool show) { m_cancel->setVisible(show); }

void ChatComposerBar::setTranslationControl(QWidget* control) {
  if (control == m_translationControl) return;
  // The pointer is guarded, so a control already deleted elsewhere reads as null here and is not
  // deleted twice.
  if (m_translationControl) m_translationControl->deleteLater();
  m_translationControl = control;
  if (control) {
    control->setParent(this);
    control->setFocusPolicy(Qt::NoFocus);  // part of the field's tap region
    // The row holds attachment (0), emoji (1) and the stretch (2), so index 2 places the control
    // right after the emoji button, on the left side. Adding a button before the stretch means
    // changing this index.
    m_buttonRow->insertWidget(2, control);
    // Changing a widget's parent hides it, so it has to be shown again.
    control->show();
  }
}

// Text of three spaces and a line break trims to nothing and cannot be sent alone, but with one
// pending image it can.
bool ChatComposerBar::isSendable() const {
  if (m_hasPendingAttachments) return true;
  return m_controller && !trimWhitespace(m_controller->text()).isEmpty();
}

void ChatComposerBar::refreshSendable() { m_send->setEnabled(isSendable()); }

void ChatComposerBar::onEnter(bool shift) {
  if (!m_controller) return;
  if (shift) {
    // The line break goes in through the controller at the caret, replacing a selection. This path
    // emits textEdited itself, so that the composer's mention check learns of the new text.
    insertTextAtSelection(*m_controller, QStringLiteral("\n"));
    Q_EMIT textEdited(m_controller->text());
    return;
  }
  // With nothing to send, plain Enter has no effect; it does not fall back to a line break.
  if (isSendable()) Q_EMIT sendRequested();
}

void ChatComposerBar::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(composerBarColor(colors.hairline)));
  m_send->setFont(kitFont(14, QFont::Medium));
  // The five colours are filled in by number, not by order of appearance: %5 is the normal text
  // colour and %4 the disabled one. darker(110) divides the brightness by 1.1, so a value of 220
  // becomes 200 on hover.
  m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %5; border: none; border-radius: 8px;"
                                       " padding: 0 14px; }"
                                       "QPushButton:hover { background: %2; }"
                                       "QPushButton:disabled { background: %3; color: %4; }")
                            .arg(composerBarColor(colors.accent), composerBarColor(colors.accent.darker(110)),
                                 composerBarColor(withOpacity(colors.accent, 0.35)),
                                 composerBarColor(withOpacity(colors.onAccent, 0.9)),
                                 composerBarColor(colors.onAccent)));
  // The frame's panel and border colours are read in paintEvent, so they change only with a
  // repaint.
  update();
}

void ChatComposerBar::paintEvent(QPaintEvent*) {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.border, 1));
  painter.setBrush(colors.panel);
  // A 1 px pen is centred on its path, hence the half-pixel inset: on a bar 300 px wide the path
  // runs from 0.5 to 299.5 and the stroke fills exactly the outermost pixel on each side.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kComposerBarRadius, kComposerBarRadius);
}

}  // namespace tovan
