/*
 * Fills a dialog specification for the chosen action and returns the shared confirmation dialog's
 * answer. Taking down gets the danger tone and publishing the primary one.
 */
#include "features/agent_public_space/presentation/widgets/agent_publication_confirm_dialog.h"

#include "shared/widgets/confirmation_dialog.h"

namespace tovan {

QCoro::Task<bool> showAgentPublicationConfirmDialog(QWidget* context, AgentPublicationAction action) {
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("agentPublicationConfirmDialog");
  // Any action other than unpublish gets the publishing text, so callers settle
  // configurePermission before they ask here.
  if (action == AgentPublicationAction::unpublish) {
    spec.title = QStringLiteral("下架公开");
    spec.text = QStringLiteral("下架后，其他用户将不能在空间搜索到此 Agent。已有好友关系、群聊关系和权限不受影响。");
    spec.confirmLabel = QStringLiteral("确认下架");
    spec.tone = AppDialogActionTone::danger;
  } else {
    spec.title = QStringLiteral("公开 Agent");
    spec.text =
        QStringLiteral("公开后，其他用户可在空间搜索到此 Agent；添加好友和从群资料页选择该 Agent 入群时将直接通过。");
    spec.confirmLabel = QStringLiteral("确认公开");
    spec.tone = AppDialogActionTone::primary;
  }
  co_return co_await showConfirmationDialog(context, std::move(spec));
}

}  // namespace tovan
