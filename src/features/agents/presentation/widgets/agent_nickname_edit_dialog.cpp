#include "features/agents/presentation/widgets/agent_nickname_edit_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/agents/presentation/providers/agent_nickname_edit_view_model.h"
#include "features/agents/presentation/widgets/agent_nickname_input.h"
#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_toast.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/overlay_layer.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

AgentNicknameEditDialog::AgentNicknameEditDialog(OverlayLayer* overlay, const QString& nickname,
                                                 OneShot<std::optional<QString>> answer)
    : QWidget(nullptr), m_answer(std::move(answer)), m_viewModel(new AgentNicknameEditViewModel(nickname, this)) {
  setObjectName(QStringLiteral("agentNicknameEditDialog"));
  setFocusPolicy(Qt::StrongFocus);
  m_card = new QWidget(this);
  m_card->setObjectName(QStringLiteral("agentNicknameEditDialog-card"));
  m_card->setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(m_card);
  column->setContentsMargins(24, 22, 24, 20);
  column->setSpacing(14);
  m_title = new QLabel(QStringLiteral("修改智能体昵称"), m_card);
  m_input = new AgentNicknameInput(m_card);
  m_input->lineEdit()->setText(m_viewModel->nickname());
  auto* actions = new AppDialogActions(
      QStringLiteral("取消"), QStringLiteral("保存"), [this] { cancel(); }, [this] { submit(); },
      AppDialogActionTone::primary, m_card);
  actions->cancelButton()->setObjectName(QStringLiteral("agentNicknameEditDialog-cancel"));
  actions->confirmButton()->setObjectName(QStringLiteral("agentNicknameEditDialog-save"));
  column->addWidget(m_title);
  column->addWidget(m_input);
  column->addWidget(actions);
  connect(m_input->lineEdit(), &QLineEdit::textChanged, this,
          [this](const QString& text) { m_viewModel->updateNickname(text); });
  connect(m_input->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(m_viewModel, &AgentNicknameEditViewModel::changed, this, [this] { syncFromViewModel(); });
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
  m_input->lineEdit()->setFocus();
  m_input->lineEdit()->selectAll();
}

AgentNicknameEditDialog::~AgentNicknameEditDialog() { m_answer.complete(std::nullopt); }

void AgentNicknameEditDialog::submit() {
  if (m_closed) return;
  const std::optional<QString> nickname = m_viewModel->submit();
  if (!nickname) {
    AppToast::showWithContext(this, AgentNicknameEditViewModel::kEmptyError);
    m_input->lineEdit()->setFocus();
    return;
  }
  finish(nickname);
}

void AgentNicknameEditDialog::finish(std::optional<QString> nickname) {
  if (m_closed) return;
  m_closed = true;
  m_answer.complete(std::move(nickname));
  if (auto* overlay = qobject_cast<OverlayLayer*>(parentWidget())) overlay->remove(this);
  deleteLater();
}

void AgentNicknameEditDialog::syncFromViewModel() {
  m_input->setErrorText(m_viewModel->showsEmptyError() ? AgentNicknameEditViewModel::kEmptyError : QString());
  layoutCard();
}

bool AgentNicknameEditDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutCard();
  }
  return QWidget::eventFilter(watched, event);
}

void AgentNicknameEditDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), withAlpha(V4ThemeColors::of(this).shadow, 0.35));
}

void AgentNicknameEditDialog::mousePressEvent(QMouseEvent* event) {
  if (!m_card->geometry().contains(event->position().toPoint())) cancel();
}

void AgentNicknameEditDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AgentNicknameEditDialog::layoutCard() {
  const int width = std::min(400, std::max(260, this->width() - 48));
  m_card->setFixedWidth(width);
  QLayout* layout = m_card->layout();
  m_card->setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                     : layout->totalSizeHint().height());
  m_card->move((this->width() - width) / 2, (height() - m_card->height()) / 2);
}

void AgentNicknameEditDialog::restyle() {
  const V4ThemeColors colors = V4ThemeColors::of(this);
  m_card->setStyleSheet(QStringLiteral("#agentNicknameEditDialog-card{background:%1;border:1px solid %2;"
                                       "border-radius:20px;}")
                            .arg(styleSheetColor(colors.surface), styleSheetColor(colors.border)));
  m_title->setFont(kitFont(18, QFont::DemiBold));
  m_title->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(styleSheetColor(colors.primaryText)));
}

QCoro::Task<std::optional<QString>> showAgentNicknameEditDialog(QWidget* context, QString nickname) {
  OverlayLayer* overlay = context ? OverlayLayer::of(context) : nullptr;
  if (!overlay) co_return std::nullopt;
  const OneShot<std::optional<QString>> answer;
  new AgentNicknameEditDialog(overlay, nickname, answer);
  std::optional<QString> result = co_await answer.wait();
  co_return result;
}

}  // namespace tovan
