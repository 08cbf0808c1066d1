/*
 * Fills a text-input dialog spec with the access request's wording and the domain's note length,
 * then returns the shared dialog's own task, so its answer reaches the caller unaltered.
 */
#include "features/agents/presentation/widgets/agent_access_request_dialog.h"

#include "features/agents/domain/agent_access_note.h"
#include "shared/widgets/text_input_dialog.h"

namespace tovan {

QCoro::Task<std::optional<QString>> showAgentAccessRequestDialog(QWidget* context) {
  TextInputDialogSpec spec;
  spec.key = QStringLiteral("agentAccessRequestDialog");
  spec.title = QStringLiteral("添加智能体为好友");
  // The 20 here is fixed text, so it has to change together with kMaxLength.
  spec.label = QStringLiteral("申请说明（最多 20 字）");
  spec.hint = QStringLiteral("例如：想聊聊");
  spec.maxLength = static_cast<int>(AgentAccessNote::kMaxLength);
  spec.confirmLabel = QStringLiteral("发送申请");
  return showTextInputDialog(context, spec);
}

}  // namespace tovan
