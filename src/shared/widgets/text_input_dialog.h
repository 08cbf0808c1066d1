#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "shared/widgets/app_dialog_actions.h"

class QWidget;

namespace tovan {

// A one-field dialog in the window's overlay: a title, an outlined text field (label, hint, optional length
// limit with a counter) and the cancel and confirm row. Answers the field's text for the confirm button and for
// Enter in the field; cancel, a press on the dimming barrier, Escape and the window going away answer none.
// Keys: "<key>" for the barrier, "<key>-field", "<key>-cancel" and "<key>-confirm".
struct TextInputDialogSpec {
  QString key;
  QString title;
  QString label;
  QString hint;
  QString initialText;
  // In UTF-16 units; 0: no limit. Typing stops at the limit.
  int maxLength = 0;
  QString cancelLabel = QStringLiteral("取消");
  QString confirmLabel;
  AppDialogActionTone tone = AppDialogActionTone::primary;
};
QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget* context, TextInputDialogSpec spec);

}  // namespace tovan
