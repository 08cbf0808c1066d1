#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "shared/widgets/app_dialog_actions.h"

class QWidget;

namespace tovan {

// A confirmation in the window's overlay: a title, a text and the cancel and confirm row. Answers true only
// for the confirm button; cancel, a press on the dimming barrier, Escape and the window going away answer
// false. Keys: "<key>" for the barrier, "<key>-cancel" and "<key>-confirm" for the buttons.
struct ConfirmationDialogSpec {
  QString key;
  QString title;
  QString text;
  QString cancelLabel = QStringLiteral("取消");
  QString confirmLabel;
  AppDialogActionTone tone = AppDialogActionTone::primary;
};
QCoro::Task<bool> showConfirmationDialog(QWidget* context, ConfirmationDialogSpec spec);

}  // namespace tovan
