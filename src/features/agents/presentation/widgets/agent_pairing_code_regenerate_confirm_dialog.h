#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace tovan {

// "重新生成配对码？" before a shown pairing code is replaced: true only for "重新生成"; "取消", a press outside and
// Escape answer false. Key "agentPairingCodeRegenerateDialog" ("-cancel", "-confirm" for the buttons).
QCoro::Task<bool> showAgentPairingCodeRegenerateConfirmDialog(QWidget* context);

}  // namespace tovan
