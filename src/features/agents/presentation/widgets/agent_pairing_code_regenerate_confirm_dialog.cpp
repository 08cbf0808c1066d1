/*
 * Fills in a confirmation spec with fixed texts and passes on the shared dialog's task; the caller
 * must co_await it and replace the code only on true.
 */
#include "features/agents/presentation/widgets/agent_pairing_code_regenerate_confirm_dialog.h"

#include "features/chat/presentation/page/chat_destructive_dialogs.h"

namespace tovan {

QCoro::Task<bool> showAgentPairingCodeRegenerateConfirmDialog(QWidget* context) {
  ConfirmationDialogSpec spec;
  spec.key = QStringLiteral("agentPairingCodeRegenerateDialog");
  spec.title = QStringLiteral("重新生成配对码？");
  spec.text =
      QStringLiteral("重新生成后，当前配对码会立即失效。正在使用旧配对码接入的智能体将无法完成配对，请确认是否继续。");
  spec.confirmLabel = QStringLiteral("重新生成");
  // The primary tone presents this as a normal action rather than a destructive one.
  spec.tone = AppDialogActionTone::primary;
  return showConfirmationDialog(context, spec);
}

}  // namespace tovan
