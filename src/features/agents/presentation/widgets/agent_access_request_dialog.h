#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

class QWidget;

namespace tovan {

// Asks for the note of an access request to someone else's agent ("添加智能体为好友", at most 20 characters).
// Answers the note (possibly empty) for "发送申请", none when the dialog was dismissed.
QCoro::Task<std::optional<QString>> showAgentAccessRequestDialog(QWidget* context);

}  // namespace tovan
