/*
 * Draws the outcome badge and lays out a modal card that ends through confirm(). The constructor
 * builds the widgets, opens the card in the overlay and then puts the focus on the button. A click
 * and the Enter keys both lead to confirm(), where a flag lets the close and the callback happen
 * once. Fonts, colours and the message markup are set in restyle(), which needs the message label
 * and the button to exist.
 */
#include "features/agents/presentation/widgets/agent_pairing_alert_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/pairing_alert_colors.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {
namespace {

// The 44 px round badge: a check mark or an exclamation mark on a tint of its colour.
class PairingAlertBadge : public QWidget {
 public:
  PairingAlertBadge(AgentPairingAlertKind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setFixedSize(44, 44);
    setObjectName(QStringLiteral("agentPairingAlertBadge"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool success = m_kind == AgentPairingAlertKind::success;
    const QColor mark = QColor::fromRgba(success ? pairing_alert_colors::kSuccess : pairing_alert_colors::kFailure);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The disc uses the mark's own colour at 12% for success and 10% for failure, so a single
    // colour per outcome is enough.
    painter.setBrush(withAlpha(mark, success ? 0.12 : 0.10));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(QPen(mark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (success) {
      QPainterPath check;
      // The points are fixed for the 44 by 44 size set in the constructor; another size needs new
      // ones.
      check.moveTo(13.5, 22.5);
      check.lineTo(19.5, 28.5);
      check.lineTo(31, 16.5);
      painter.drawPath(check);
    } else {
      painter.drawLine(QPointF(22, 13.5), QPointF(22, 25));
      // The dot is filled without a pen, because the 3 px outline would enlarge it. It spans y 29
      // to 33, clear of the stroke, whose round cap ends at 26.5.
      painter.setBrush(mark);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(22, 31), 2, 2);
    }
  }

 private:
  AgentPairingAlertKind m_kind;
};

}  // namespace

AgentPairingAlertDialog::AgentPairingAlertDialog(OverlayLayer* overlay, AgentPairingAlert alert,
                                                 std::function<void()> onConfirm)
    : ModalCard({.key = QStringLiteral("agentPairingAlertDialog"),
                 .cardKey = QStringLiteral("agentPairingAlertCard"),
                 .minWidth = 260,
                 .maxWidth = 380,
                 .margins = {22, 22, 22, 20},
                 .spacing = 16,
                 .tint = ModalBarrierTint::shadow,
                 .dismissOnBarrier = false,
                 .dismissOnEscape = false}),
      m_alert(std::move(alert)),
      m_onConfirm(std::move(onConfirm)) {
  // Children are made with card() as parent, so they belong to the card inside the overlay.
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  QLabel* title = makeTitle(m_alert.title);
  title->setObjectName(QStringLiteral("agentPairingAlertTitle"));
  head->addWidget(new PairingAlertBadge(m_alert.kind, card()));
  head->addWidget(title, 1);
  m_message = new QLabel(card());
  m_message->setObjectName(QStringLiteral("agentPairingAlertMessage"));
  m_message->setWordWrap(true);
  // Rich text is needed for the line-height markup that restyle() wraps around the message.
  m_message->setTextFormat(Qt::RichText);
  m_confirm = new QPushButton(QStringLiteral("我知道了"), card());
  m_confirm->setObjectName(QStringLiteral("agentPairingAlertConfirmButton"));
  m_confirm->setCursor(Qt::PointingHandCursor);
  connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
  column()->addLayout(head);
  column()->addWidget(m_message);
  column()->addWidget(m_confirm);
  open(overlay);
  m_confirm->setDefault(true);
  // The focus is set after open(), once the card is in the overlay.
  m_confirm->setFocus();
}

// A second click or key press while the card is closing returns at once, so the callback cannot
// run twice.
void AgentPairingAlertDialog::confirm() {
  if (m_closed) return;
  m_closed = true;
  // The card closes before the callback runs, so a callback that opens something else does not
  // find this card still open. The callback member is read after closeCard(), so this object must
  // outlive that call.
  closeCard();
  if (m_onConfirm) m_onConfirm();
}

void AgentPairingAlertDialog::keyPressEvent(QKeyEvent* event) {
  // Return and the keypad's Enter confirm even when the key event comes from a child that did not
  // handle it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    confirm();
    return;
  }
  ModalCard::keyPressEvent(event);
}

void AgentPairingAlertDialog::restyle() {
  ModalCard::restyle();
  const V4ThemeColors colors = V4ThemeColors::of(this);
  // The message is escaped before it goes into the markup, so "a<b" shows as typed and is not read
  // as a tag.
  const QFont font = kitFont(13);
  m_message->setFont(font);
  // Line height 1.45 of the text size.
  m_message->setText(QStringLiteral("<div style=\"line-height:145%\">") + m_alert.message.toHtmlEscaped() +
                     QStringLiteral("</div>"));
  m_message->setStyleSheet(
      QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                     "padding:12px 14px;}")
          .arg(styleSheetColor(colors.secondaryText), styleSheetColor(colors.panel), styleSheetColor(colors.hairline)));
  // Starts from the shared dialog button style and replaces just the background and border with
  // the accent colour.
  AppButtonStyle style = AppDialogActions::buttonStyle(colors.surface, colors);
  style.background = colors.accent;
  style.border = colors.accent;
  style.applyTo(m_confirm);
  m_confirm->setMinimumHeight(44);
}

}  // namespace tovan
