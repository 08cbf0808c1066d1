#pragma once

#include <QColor>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/widgets/v4_theme_colors.h"

class QPushButton;

namespace tovan {

enum class AppDialogActionTone { primary, danger };

// The shared button look of dialogs and sheets: the panel role with a 1 px border, text and icons in the
// foreground colour, an 8 % foreground overlay when pressed or hovered. With the focus the border becomes a 2 px
// ring in the focus colour (the platform's dotted focus frame is not drawn).
struct AppButtonStyle {
  QColor background;
  QColor foreground;
  QColor overlay;
  QColor border;
  QColor focusRing;
  double radius = 18;
  int paddingH = 16;
  int paddingV = 12;
  QSize minimumSize{92, 44};

  // A style sheet for a QPushButton with this look (text size labelLarge × the text scale).
  QString styleSheet() const;
  void applyTo(QPushButton* button) const;
};

// The cancel and confirm row at the bottom of every dialog and confirmation sheet, aligned to the end with a
// 12 px gap. A button without an action is disabled.
class AppDialogActions : public QWidget {
  Q_OBJECT
 public:
  AppDialogActions(const QString& cancelLabel, const QString& confirmLabel, std::function<void()> onCancel,
                   std::function<void()> onConfirm, AppDialogActionTone tone = AppDialogActionTone::primary,
                   QWidget* parent = nullptr);

  // The style for a foreground colour on the given roles (the light palette when none are given).
  static AppButtonStyle buttonStyle(const QColor& foreground,
                                    const std::optional<V4ThemeColors>& colors = std::nullopt);

  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* confirmButton() const { return m_confirm; }
  AppDialogActionTone tone() const { return m_tone; }
  // The confirm text colour: the theme's primary colour, or its error colour for danger.
  QColor confirmForeground() const;

 private:
  void restyle();

  QPushButton* m_cancel;
  QPushButton* m_confirm;
  std::function<void()> m_onCancel;
  std::function<void()> m_onConfirm;
  AppDialogActionTone m_tone;
};

}  // namespace tovan
