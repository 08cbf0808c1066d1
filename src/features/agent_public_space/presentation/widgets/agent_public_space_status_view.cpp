/*
 * Builds one fixed status display: the kind selects the icon, its colour and size and the wording,
 * and a non-empty callback adds the retry button. Kind and message don't change after
 * construction, so the owner replaces the whole view to show another status.
 */
#include "features/agent_public_space/presentation/widgets/agent_public_space_status_view.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/app_dialog_actions.h"
#include "shared/widgets/app_status_message.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/kit_style.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

// Static so that a caller can work out the wording for a kind and compare it with message() before
// building a view. The message argument counts for loadError alone, where null or blank text gives
// the fallback.
QString AgentPublicSpaceStatusView::messageFor(AgentPublicSpaceStatusKind kind, const std::optional<QString>& message) {
  switch (kind) {
    case AgentPublicSpaceStatusKind::initialEmpty: return QStringLiteral("公开空间暂时没有智能体");
    case AgentPublicSpaceStatusKind::searchEmpty:
      return QStringLiteral("未找到相关 Agent\n换个 displayName 或昵称再试试");
    case AgentPublicSpaceStatusKind::searchError: return QStringLiteral("搜索失败\n稍后重试");
    case AgentPublicSpaceStatusKind::loadError:
      return message && !message->trimmed().isEmpty() ? *message : QStringLiteral("加载失败\n稍后重试");
  }
  return {};
}

AgentPublicSpaceStatusView::AgentPublicSpaceStatusView(AgentPublicSpaceStatusKind kind, std::optional<QString> message,
                                                       std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
  setObjectName(QStringLiteral("agentPublicSpaceStatusView"));
  const V4ThemeColors colors = V4ThemeColors::of(this);
  const bool error = kind == AgentPublicSpaceStatusKind::searchError || kind == AgentPublicSpaceStatusKind::loadError;
  const IconGlyph icon = kind == AgentPublicSpaceStatusKind::initialEmpty  ? glyphs::smartToy()
                         : kind == AgentPublicSpaceStatusKind::searchEmpty ? glyphs::search()
                                                                           : glyphs::errorOutline();
  m_message = new AppStatusMessage(icon, messageFor(kind, message), error ? colors.warning : colors.tertiaryText,
                                   kind == AgentPublicSpaceStatusKind::initialEmpty ? 36 : 32, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 24);
  layout->setSpacing(16);
  // Equal stretches above and below keep the message and button centred as a group.
  layout->addStretch(1);
  layout->addWidget(m_message);
  if (onRetry) {
    m_retry = new QPushButton(QStringLiteral("重试"), this);
    m_retry->setObjectName(QStringLiteral("agentPublicSpaceRetry"));
    m_retry->setFixedHeight(48);
    m_retry->setCursor(Qt::PointingHandCursor);
    // Captures the button and looks the colours up on each call, so the same lambda serves the
    // first styling and later appearance changes.
    const auto restyle = [button = m_retry] {
      const V4ThemeColors now = V4ThemeColors::of(button);
      AppDialogActions::buttonStyle(now.accent, now).applyTo(button);
    };
    restyle();
    followAppearance(m_retry, restyle);
    // The callback is moved into the connection, so onRetry must not be used after this.
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
    layout->addWidget(m_retry);
  }
  layout->addStretch(1);
}

QString AgentPublicSpaceStatusView::message() const { return m_message->message(); }

}  // namespace tovan
