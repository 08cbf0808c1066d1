#include "features/agents/presentation/widgets/agent_pairing_alert_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/pairing_alert_colors.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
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
    painter.setBrush(withAlpha(mark, success ? 0.12 : 0.10));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(QPen(mark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (success) {
      QPainterPath check;
      check.moveTo(13.5, 22.5);
      check.lineTo(19.5, 28.5);
      check.lineTo(31, 16.5);
      painter.drawPath(check);
    } else {
      painter.drawLine(QPointF(22, 13.5), QPointF(22, 25));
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
    : QWidget(nullptr), m_alert(std::move(alert)), m_onConfirm(std::move(onConfirm)) {
  setObjectName(QStringLiteral("agentPairingAlertDialog"));
  setFocusPolicy(Qt::StrongFocus);
  m_card = new QWidget(this);
  m_card->setObjectName(QStringLiteral("agentPairingAlertCard"));
  m_card->setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(m_card);
  column->setContentsMargins(22, 22, 22, 20);
  column->setSpacing(16);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  m_badge = new PairingAlertBadge(m_alert.kind, m_card);
  m_title = new QLabel(m_alert.title, m_card);
  m_title->setObjectName(QStringLiteral("agentPairingAlertTitle"));
  m_title->setWordWrap(true);
  head->addWidget(m_badge);
  head->addWidget(m_title, 1);
  m_message = new QLabel(m_card);
  m_message->setObjectName(QStringLiteral("agentPairingAlertMessage"));
  m_message->setWordWrap(true);
  m_message->setTextFormat(Qt::RichText);
  m_confirm = new QPushButton(QStringLiteral("我知道了"), m_card);
  m_confirm->setObjectName(QStringLiteral("agentPairingAlertConfirmButton"));
  m_confirm->setCursor(Qt::PointingHandCursor);
  connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
  column->addLayout(head);
  column->addWidget(m_message);
  column->addWidget(m_confirm);
  restyle();
  followAppearance(this, [this] {
    restyle();
    layoutCard();
  });
  overlay->installEventFilter(this);
  setGeometry(overlay->rect());
  overlay->insert(this, true);
  layoutCard();
  show();
  raise();
  m_confirm->setDefault(true);
  m_confirm->setFocus();
}

void AgentPairingAlertDialog::confirm() {
  if (m_closed) return;
  m_closed = true;
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  hide();
  deleteLater();
  if (m_onConfirm) m_onConfirm();
}

bool AgentPairingAlertDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutCard();
  }
  return QWidget::eventFilter(watched, event);
}

void AgentPairingAlertDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).shadow, 0.35));
}

// A press outside the card does not close the alert.
void AgentPairingAlertDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

void AgentPairingAlertDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    confirm();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AgentPairingAlertDialog::layoutCard() {
  const int width = std::min(380, std::max(260, this->width() - 48));
  m_card->setFixedWidth(width);
  QLayout* layout = m_card->layout();
  m_card->setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                     : layout->totalSizeHint().height());
  m_card->move((this->width() - width) / 2, (height() - m_card->height()) / 2);
}

void AgentPairingAlertDialog::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_card->setStyleSheet(QStringLiteral("#agentPairingAlertCard{background:%1;border:1px solid %2;border-radius:20px;}")
                            .arg(styleSheetColor(colors.surface), styleSheetColor(colors.border)));
  m_title->setFont(kitFont(18, QFont::DemiBold));
  m_title->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
  const QFont font = kitFont(13);
  m_message->setFont(font);
  // Line height 1.45 of the text size.
  m_message->setText(QStringLiteral("<div style=\"line-height:145%\">") + m_alert.message.toHtmlEscaped() +
                     QStringLiteral("</div>"));
  m_message->setStyleSheet(
      QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                     "padding:12px 14px;}")
          .arg(styleSheetColor(colors.secondaryText), styleSheetColor(colors.panel), styleSheetColor(colors.hairline)));
  AppButtonStyle style = AppDialogActions::buttonStyle(colors.surface, colors);
  style.background = colors.accent;
  style.border = colors.accent;
  style.applyTo(m_confirm);
  m_confirm->setMinimumHeight(44);
}

}  // namespace tovan
